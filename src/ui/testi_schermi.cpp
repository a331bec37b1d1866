// Every text of the screens in Italian and English, by id. A text with a value carries "%1"
// (and "%2", …) where the value goes.
#include <QHash>
#include <QLoggingCategory>

#include "core/stato/permessi.h"
#include "ui/testi.h"

namespace olmavanti {

// Logging category "olmavanti.ui.testi". Its only use here is the warning in tx when an id has no
// entry. Because it is a named Qt category, that warning can be switched on or off through Qt's
// logging rules without touching the rest of the application's output.
Q_LOGGING_CATEGORY(logTesti, "olmavanti.ui.testi")

namespace {

// The table of every screen text. Each entry holds an id plus its Italian and English strings,
// which tx reads as `it` and `en`. Lookups by id go through indice, and testiSchermi and
// tuttiITesti walk the table in declaration order. The array is constexpr with static storage, so
// the pointers that indice keeps into it stay valid for the whole run. Ids should be unique: with
// a repeated id, both indice and testiSchermi keep whichever entry comes later. Placeholders are
// filled by QString::arg. In "avvisoScarico", arg(42) gives "Scarico l'aggiornamento: 42%",
// because the final "%" is not followed by a digit and stays literal.
constexpr CoppiaTesti kTesti[] = {
    // Shared.
    {"annulla", "Annulla", "Cancel"},
    {"conferma", "Conferma", "Confirm"},
    {"ok", "OK", "OK"},
    {"sblocca", "Sblocca", "Unlock"},
    {"copia", "Copia", "Copy"},
    {"crea", "Crea", "Create"},
    {"titolare", "titolare", "owner"},
    {"collega", "collega", "colleague"},
    {"nessuno", "nessuno", "none"},
    {"qualcuno", "Qualcuno", "Someone"},
    {"diPersona", "di %1", "for %1"},
    {"ignora", "Ignora", "Ignore"},
    {"indietro", "Indietro", "Back"},
    {"cerca", "Cerca", "Search"},
    {"siApprova", "Sì, approva", "Yes, approve"},
    {"no", "No", "No"},
    {"chAzioniPer", "Azioni per", "Actions for"},
    {"chNuovoNome", "Nuovo nome", "New name"},
    {"imCopiaChiave", "Copia la chiave", "Copy the key"},
    {"peLimitePer", "Limite per", "Limit for"},

    // Home: sections and status bar.
    {"sezRichieste", "Richieste", "Requests"},
    {"sezPermessi", "Permessi", "Permissions"},
    {"sezStorico", "Storico", "History"},
    {"sezGruppo", "Gruppo", "Group"},
    {"sezChiavi", "Chiavi", "Keys"},
    {"sezImpostazioni", "Impostazioni", "Settings"},
    {"avvisoScollegato", "Non collegato al postino: riprovo da solo.",
     "Not connected to the relay: retrying by itself."},
    {"avvisoPersonaScaduta", "La tua persona è scaduta o è stata tolta dal gruppo: non ricevi più richieste.",
     "Your person has expired or was removed from the group: you no longer receive requests."},
    {"avvisoVaultBloccato", "Vault bloccato: senza sbloccarlo puoi solo rifiutare.",
     "Vault locked: until you unlock it you can only deny."},
    {"avvisoVersione", "C'è la versione %1 (questa è %2).", "Version %1 is out (this is %2)."},
    {"aggiorna", "Aggiorna", "Update"},
    {"avvisoScarico", "Scarico l'aggiornamento: %1%", "Downloading the update: %1%"},
    {"richiesteVuote",
     "Nessuna richiesta in attesa.\nQuando un agente chiede una chiave che puoi approvare, arriva qui e come "
     "notifica.",
     "No requests waiting.\nWhen an agent asks for a key you can approve, it arrives here and as a notification."},
    {"richiesteSoloProgetti", "\nTi arrivano solo le richieste dei tuoi progetti.",
     "\nYou only receive the requests of your projects."},
    {"storicoVuoto", "Ancora niente.", "Nothing yet."},

    // Home: pending items.
    {"propostaUna", "Claude propone: una modifica al gruppo", "Claude proposes: one change to the group"},
    {"propostaMolte", "Claude propone: %1 modifiche al gruppo", "Claude proposes: %1 changes to the group"},
    {"nuovoComputer", "Nuovo computer: %1", "New computer: %1"},
    {"nuovoDispositivo", "Nuovo dispositivo: %1", "New device: %1"},
    {"diChiConferma", "di chi conferma", "for whoever confirms"},
    {"personaNonNelGruppo", " (persona non ancora nel gruppo!)", " (person not in the group yet!)"},
    {"codiceAbbinamento", "\nCodice %1 — conferma solo se coincide con quello mostrato là",
     "\nCode %1 — confirm only if it matches the one shown there"},
    {"abbinamentoScaduto", "Scaduto: nessuno l'ha confermato in tempo. Va chiesto di nuovo.",
     "Expired: nobody confirmed it in time. It has to be asked for again."},
    {"nomeGiaComputer", "Attenzione: nel gruppo c'è già un computer di nome «%1» (codice %2).",
     "Careful: the group already has a computer named «%1» (code %2)."},
    {"nomeGiaDispositivo", "Attenzione: nel gruppo c'è già un dispositivo di nome «%1» (codice %2).",
     "Careful: the group already has a device named «%1» (code %2)."},
    {"richiestaNomi", "Elenco dei nomi delle voci per %1", "List of item names for %1"},
    {"richiestaVoce", "«%1» per %2", "«%1» for %2"},
    {"conProgetto", " · progetto %1", " · project %1"},
    {"codiceSessioneRiga", "Codice di sessione %1", "Session code %1"},
    {"codiceSessioneBreve", "Codice %1", "Code %1"},

    // History.
    {"stChiede", "%1 chiede «%2»: %3", "%1 asks for «%2»: %3"},
    {"stApprovata", "%1 ha approvato «%2» per %3", "%1 approved «%2» for %3"},
    {"stRifiutata", "%1 ha rifiutato «%2» per %3", "%1 denied «%2» for %3"},
    {"stRisposta", "%1 ha risposto su «%2» per %3: %4", "%1 answered on «%2» for %3: %4"},
    {"stPrelievo", "%1 usa «%2» con un permesso già dato (%3)", "%1 uses «%2» through a permission already given (%3)"},
    {"stAbbinaComputer", "Il computer «%1» chiede di abbinarsi (codice %2)",
     "The computer «%1» asks to be paired (code %2)"},
    {"stAbbinaComputerDi", "Il computer «%1» di %2 chiede di abbinarsi (codice %3)",
     "The computer «%1» of %2 asks to be paired (code %3)"},
    {"stAbbinaDispositivo", "Il dispositivo «%1» chiede di entrare nel gruppo (codice %2)",
     "The device «%1» asks to join the group (code %2)"},
    {"stAbbinaDispositivoDi", "Il dispositivo «%1» di %2 chiede di entrare nel gruppo (codice %3)",
     "The device «%1» of %2 asks to join the group (code %3)"},
    {"stProposta", "Claude su %1 propone di %2 — %3", "Claude on %1 proposes to %2 — %3"},
    {"stPropostaApprovata", "%1 ha approvato la proposta di Claude", "%1 approved Claude's proposal"},
    {"stPropostaRifiutata", "%1 ha rifiutato la proposta di Claude", "%1 denied Claude's proposal"},
    {"stPropostaEsito", "%1 ha deciso la proposta di Claude: %2", "%1 decided on Claude's proposal: %2"},
    {"stGenesi", "%1 ha creato il gruppo %2", "%1 created the group %2"},
    {"stPersonaPiu", "%1 ha aggiunto o cambiato la persona %2", "%1 added or changed the person %2"},
    {"stPersonaMeno", "%1 ha tolto %2 dal gruppo", "%1 removed %2 from the group"},
    {"stAmbitoPiu", "%1 ha creato o cambiato il progetto %2", "%1 created or changed the project %2"},
    {"stAmbitoMeno", "%1 ha tolto il progetto %2", "%1 removed the project %2"},
    {"stDispositivoPiu", "%1 ha aggiunto il dispositivo %2", "%1 added the device %2"},
    {"stDispositivoMeno", "%1 ha tolto il dispositivo %2", "%1 removed the device %2"},
    {"stHostPiu", "%1 ha aggiunto il computer %2", "%1 added the computer %2"},
    {"stHostMeno", "%1 ha scollegato il computer %2", "%1 unpaired the computer %2"},
    {"stPermessoPiu", "%1 ha dato un permesso sulla voce «%2»", "%1 granted a permission on the item «%2»"},
    {"stPermessoMeno", "%1 ha revocato un permesso", "%1 revoked a permission"},
    {"stLimite", "%1 ha cambiato il limite della voce «%2»", "%1 changed the limit of the item «%2»"},
    {"stAltro", "%1: %2 %3", "%1: %2 %3"},
    // What a proposed action does, after "propone di".
    {"azGenesi", "creare il gruppo %1", "create the group %1"},
    {"azPersonaPiu", "aggiungere o cambiare la persona %1", "add or change the person %1"},
    {"azPersonaMeno", "togliere %1 dal gruppo", "remove %1 from the group"},
    {"azAmbitoPiu", "creare o cambiare il progetto %1", "create or change the project %1"},
    {"azAmbitoMeno", "togliere il progetto %1", "remove the project %1"},
    {"azDispositivoPiu", "aggiungere il dispositivo %1", "add the device %1"},
    {"azDispositivoMeno", "togliere il dispositivo %1", "remove the device %1"},
    {"azHostPiu", "aggiungere il computer %1", "add the computer %1"},
    {"azHostMeno", "scollegare il computer %1", "unpair the computer %1"},
    {"azPermessoPiu", "dare un permesso sulla voce «%1»", "grant a permission on the item «%1»"},
    {"azPermessoMeno", "revocare un permesso", "revoke a permission"},
    {"azLimite", "cambiare il limite della voce «%1»", "change the limit of the item «%1»"},
    // How an answer was given.
    {"modoUnaVolta", "una volta", "once"},
    {"modoSessioneMinuti", "per la sessione, a tempo", "for the session, for a time"},
    {"modoSessioneSempre", "per la sessione, sempre", "for the session, always"},
    {"modoTokenMinuti", "con token, a tempo", "with a token, for a time"},
    {"modoTokenSempre", "con token, sempre", "with a token, always"},

    // Group section.
    {"grTu", "Tu: %1", "You: %1"},
    {"grNonNelRegistro", "persona non ancora nel registro", "person not in the ledger yet"},
    {"grDescriviTitolare", "titolare: approva tutte le chiavi", "owner: approves every key"},
    {"grDescriviCollega", "collega · progetti: %1", "colleague · projects: %1"},
    {"grFinoAl", " · fino al %1", " · until %1"},
    {"grScaduto", " · SCADUTO", " · EXPIRED"},
    {"grProgettoSotto", "voci %1/… · raccolta «%2»\ncolleghi: %3", "items %1/… · collection «%2»\ncolleagues: %3"},
    {"grTuSuffisso", " (tu)", " (you)"},
    {"grPersonaSotto", "%1\n%2 · dispositivi: %3", "%1\n%2 · devices: %3"},
    {"grQuesto", " (questo)", " (this one)"},
    {"grDispositivoSotto", "di %1 · %2 · codice %3", "belongs to %1 · %2 · code %3"},
    {"grComputerTutte", "di %1 · può chiedere tutte le chiavi · codice %2", "belongs to %1 · may ask for every key · code %2"},
    {"grComputerProgetti", "di %1 · solo i suoi progetti · codice %2", "belongs to %1 · only their projects · code %2"},
    {"grProgetti", "Progetti", "Projects"},
    {"grNuovo", "Nuovo", "New"},
    {"grSpiegaProgetti",
     "Un progetto raccoglie le voci «progetto/NOME» (nel vault: la raccolta «Progetto …» della Cassaforte). I "
     "colleghi di un progetto ricevono e approvano solo le sue richieste.",
     "A project gathers the items «project/NAME» (in the vault: the collection «Progetto …» of the vault's "
     "organisation). A project's colleagues receive and approve only its requests."},
    {"grNessunProgetto", "Nessun progetto.", "No projects."},
    {"grTogliProgetto", "Togli il progetto", "Remove the project"},
    {"grPersone", "Persone", "People"},
    {"grCollega", "Collega", "Colleague"},
    {"grTogliPersona", "Togli dal gruppo", "Remove from the group"},
    {"grSpiegaCollega",
     "Per un collega nuovo: crealo qui (o chiedilo a Claude), poi lui installa Olmavanti, sceglie «Sono un "
     "collega» e tu confermi il codice del suo dispositivo.",
     "For a new colleague: create them here (or ask Claude), then they install the app, choose «I'm a "
     "colleague» and you confirm their device's code."},
    {"grDispositivi", "Dispositivi che approvano", "Devices that approve"},
    {"grTogliDispositivo", "Togli (i permessi che ha dato decadono)", "Remove (the permissions it gave lapse)"},
    {"grSpiegaDispositivi",
     "Per aggiungerne uno: installa l'app sul nuovo dispositivo, scegli «Aggiungi un mio dispositivo» (o «Sono un "
     "collega») e conferma qui il codice.",
     "To add one: install the app on the new device, choose «Add one of my devices» (or «I'm a colleague») and "
     "confirm the code here."},
    {"grComputer", "Computer degli agenti", "Agents' computers"},
    {"grTogliComputer", "Scollega (le sue richieste verranno rifiutate)", "Unpair (its requests will be denied)"},
    {"grSpiegaComputer",
     "Per aggiungerne uno: sul computer l'agente lancia  chiave abbina --nome \"<nome>\"  (per un collega anche "
     "--persona <email>) e qui si conferma il codice.",
     "To add one: on the computer the agent runs  chiave abbina --nome \"<name>\"  (for a colleague also "
     "--persona <email>) and the code is confirmed here."},
    {"grTitoloProgetto", "Nuovo progetto", "New project"},
    {"grNomeProgetto", "Nome (per esempio yz)", "Name (for example yz)"},
    {"grNotaNomeProgetto", "Le voci si chiameranno nome/CHIAVE", "Items will be named name/KEY"},
    {"grRaccolta", "Raccolta del vault (facoltativa)", "Vault collection (optional)"},
    {"grTogliereProgetto", "Togliere il progetto «%1»?", "Remove the project «%1»?"},
    {"grTogliereProgettoTesto",
     "I colleghi perdono l'accesso alle sue richieste e i permessi che hanno dato decadono. Le voci restano nel "
     "vault.",
     "Colleagues lose access to its requests and the permissions they gave lapse. The items stay in the vault."},
    {"grMotivoTogliProgetto", "Togliere il progetto %1?", "Remove the project %1?"},
    {"grTogliere", "Togliere %1?", "Remove %1?"},
    {"grTogliereConCodice", "Togliere %1 (codice %2)?", "Remove %1 (code %2)?"},
    {"grToglierePersonaTesto",
     "Da subito: i suoi dispositivi e i suoi computer non contano più, e i permessi che ha dato decadono. Ricorda "
     "di toglierlo anche dalla raccolta del vault, e di cambiare le chiavi che ha visto.",
     "Right away: their devices and computers no longer count, and the permissions they gave lapse. Remember to "
     "remove them from the vault collection too, and to change the keys they have seen."},
    {"grMotivoTogliPersona", "Togliere %1 dal gruppo?", "Remove %1 from the group?"},
    {"grTogliereDispositivoTesto", "Non riceverà più richieste e i permessi che ha concesso decadono.",
     "It will no longer receive requests and the permissions it granted lapse."},
    {"grScollegare", "Scollegare %1?", "Unpair %1?"},
    {"grScollegareConCodice", "Scollegare %1 (codice %2)?", "Unpair %1 (code %2)?"},
    {"grScollegareTesto", "Non potrà più chiedere chiavi, e i suoi permessi decadono.",
     "It will no longer be able to ask for keys, and its permissions lapse."},
    {"grMotivoCreaProgetto", "Creare il progetto %1?", "Create the project %1?"},
    {"grMotivoSalvaTitolare", "Salvare il titolare %1?", "Save the owner %1?"},
    {"grMotivoSalvaCollega", "Salvare il collega %1?", "Save the colleague %1?"},
    {"piattLinux", "Linux", "Linux"},
    {"piattWindows", "Windows", "Windows"},
    {"piattAndroid", "Android", "Android"},
    {"piattMac", "macOS", "macOS"},
    {"piattIgnota", "sistema non indicato", "system not given"},

    // Person editor and date picker.
    {"epModifica", "Modifica %1", "Edit %1"},
    {"epNuovo", "Nuovo collega", "New colleague"},
    {"epEmail", "Email (quella del suo account del vault)", "E-mail (the one of their vault account)"},
    {"epNome", "Nome", "Name"},
    {"epCollega", "Collega", "Colleague"},
    {"epTitolare", "Titolare", "Owner"},
    {"epAvvisoTitolare", "Un titolare approva TUTTE le chiavi, anche quelle d'infrastruttura, e gestisce il gruppo.",
     "An owner approves ALL keys, infrastructure ones included, and manages the group."},
    {"epProgetti", "Progetti di cui approva le chiavi", "Projects whose keys they approve"},
    {"epNessunProgetto", "(prima crea un progetto)", "(create a project first)"},
    {"epScadenza", "Scadenza", "Expiry"},
    {"epTogli", "Togli", "Remove"},
    {"epSalva", "Salva", "Save"},
    {"epFinoAl", "Fino al %1", "Until %1"},
    {"epSenzaScadenza", "Senza scadenza", "No expiry"},
    {"emailNonValida", "email non valida", "invalid e-mail"},
    {"nomeNonValido", "nome non valido", "invalid name"},
    {"sdScegli", "Scegli", "Choose"},
    {"sdPrecedente", "Mese precedente", "Previous month"},
    {"sdSuccessivo", "Mese successivo", "Next month"},

    // Setup screen.
    {"cfIntroduzione",
     "Da qui approvi le chiavi che chiedono gli agenti. Ricevi solo le richieste che puoi approvare: un titolare "
     "tutte, un collega quelle dei suoi progetti.",
     "From here you approve the keys that agents ask for. You only receive the requests you may approve: an owner "
     "all of them, a colleague those of their projects."},
    {"cfNome", "Nome di questo dispositivo", "Name of this device"},
    {"cfCodice", "Codice di questo dispositivo", "Code of this device"},
    {"codiceGruppoLa", "\nLà va scritto il codice del gruppo: %1", "\nThe group's code to type there: %1"},
    {"cfCodiceGruppo", "Codice del gruppo", "Group code"},
    {"cfScriviCodice", "Usa questo codice", "Use this code"},
    {"cfAvanti", "Avanti", "Next"},
    {"cfAggiungi", "Aggiungi un mio dispositivo", "Add one of my devices"},
    {"cfCollega", "Sono un collega", "I'm a colleague"},
    {"cfCrea", "Crea il gruppo (primissimo dispositivo)", "Create the group (very first device)"},
    {"cfSezioneChiave", "Chiave di questo dispositivo", "Key of this device"},
    {"cfAttesaMio", "Su un dispositivo già nel gruppo arriva la richiesta con questo codice: confermala lì.",
     "A device already in the group receives the request with this code: confirm it there."},
    {"cfAttesaCollega",
     "Chi ti ha aggiunto (o un tuo dispositivo già nel gruppo) riceve la richiesta con questo codice: "
     "confrontatelo, per telefono o di persona, prima che la confermi.",
     "Whoever added you (or one of your devices already in the group) receives the request with this code: "
     "compare it, by phone or in person, before they confirm it."},
    {"cfCodiceChiave", "%1\ncodice %2", "%1\ncode %2"},
    {"cfTitoloCollega", "Sono un collega", "I'm a colleague"},
    {"cfTestoCollega",
     "Scrivi la tua email: è quella con cui ti hanno aggiunto al gruppo, e quella del tuo account del vault.",
     "Write your e-mail: the one you were added to the group with, and the one of your vault account."},
    {"cfLaTuaEmail", "La tua email", "Your e-mail"},
    {"cfIlTuoNome", "Il tuo nome", "Your name"},
    {"cfTitoloCrea", "Crea il gruppo", "Create the group"},
    {"cfTestoCrea",
     "Solo per il primissimo dispositivo. Questa email ti identifica come titolare: approverai tutte le chiavi.",
     "Only for the very first device. This e-mail identifies you as an owner: you will approve every key."},

    // Vault unlock dialog.
    {"sbTitolo", "Sblocca il vault di %1", "Unlock the vault of %1"},
    {"sbTitoloTuo", "Sblocca il tuo vault", "Unlock your vault"},
    {"sbSpiegaTitolare", "Serve a leggere le chiavi da consegnare. La master password non viene salvata.",
     "It is needed to read the keys to hand over. The master password is not saved."},
    {"sbSpiegaCollega",
     "Il tuo account di %1: serve a consegnare le chiavi dei tuoi progetti. La master password non viene salvata e "
     "resta solo tua.",
     "Your account on %1: it is needed to hand over the keys of your projects. The master password is not saved "
     "and stays yours alone."},
    {"sbEmail", "Email", "E-mail"},
    {"sbPassword", "Master password", "Master password"},
    {"sbCodice", "Codice 2FA (app di autenticazione)", "2FA code (authenticator app)"},
    {"sbPasswordSbagliata", "Email o master password sbagliate: riprova.",
     "Wrong e-mail or master password: try again."},
    {"sbCodiceSbagliato", "Il codice 2FA non è giusto o è scaduto: riprova con quello nuovo.",
     "The 2FA code is wrong or has expired: try again with the new one."},
    {"sbRifiutato", "Il vault ha rifiutato l'accesso: %1", "The vault refused the login: %1"},
    {"sbRifiutatoSenzaMotivo", "Il vault ha rifiutato l'accesso.", "The vault refused the login."},

    // Settings.
    {"imVaultBloccato", "Vault bloccato", "Vault locked"},
    {"imVaultSbloccato1", "Vault sbloccato (%1 voce)", "Vault unlocked (%1 item)"},
    {"imVaultSbloccatoN", "Vault sbloccato (%1 voci)", "Vault unlocked (%1 items)"},
    {"imSincronizza", "Sincronizza", "Sync"},
    {"imBlocca", "Blocca", "Lock"},
    {"imConfermaSempre", "Conferma con impronta o Windows Hello le scelte \"sempre\" e le modifiche al gruppo",
     "Confirm \"always\" choices and group changes with a fingerprint or the system's verification"},
    {"imImpronta", "Impronta per ogni approvazione", "Fingerprint for every approval"},
    {"imImprontaTesto",
     "Anche \"una volta\" e a tempo: dalla notifica si apre l'app e chiede l'impronta. Rifiutare resta un tocco.",
     "\"Once\" and timed ones too: from the notification the app opens and asks for the fingerprint. Denying stays "
     "one tap."},
    {"imAvvio", "Avvia con il computer", "Start with the computer"},
    {"imAvvioTesto", "Parte nascosta nell'area di notifica, così le richieste arrivano anche dopo un riavvio",
     "Starts hidden in the notification area, so requests arrive even after a restart"},
    {"imCodiceGruppo", "Codice del gruppo: ", "Group code: "},
    {"imConfermaGruppo", "Conferma il gruppo", "Confirm the group"},
    {"chiudi", "Chiudi", "Close"},
    {"imNotificaProva", "Notifica di prova", "Test notification"},
    {"imPostino", "Postino", "Relay"},
    {"imLingua", "Lingua", "Language"},
    {"imLinguaSistema", "Come il sistema", "As the system"},
    {"imInformazioni", "Informazioni", "About"},
    {"imQuestoDispositivo", "Questo dispositivo: %1", "This device: %1"},
    {"imDispositivoTesto", "di %1 (%2)\ncodice %3\n%4", "belongs to %1 (%2)\ncode %3\n%4"},
    {"imInformazioniTesto",
     "Approva le chiavi che chiedono gli agenti. Le chiavi restano nel vault; il postino vede solo buste sigillate "
     "e ognuno riceve solo le richieste che può approvare.",
     "Approve the keys that agents ask for. The keys stay in the vault; the relay sees only sealed envelopes and "
     "everyone receives only the requests they may approve."},

    // Permissions.
    {"pePermessiAttivi", "Permessi attivi", "Active permissions"},
    {"peNessuno", "Nessuno: ogni richiesta ti arriva come notifica.",
     "None: every request reaches you as a notification."},
    {"peRevoca", "Revoca", "Revoke"},
    {"peLimitePerChiave", "Limite per chiave", "Limit per key"},
    {"peSpiegaTitolare",
     "Il massimo che si può concedere, anche per errore. Abbassarlo vale subito anche per i permessi già dati.",
     "The most that can be granted, even by mistake. Lowering it applies at once to permissions already given."},
    {"peSpiegaCollega", "Il massimo che si può concedere: lo decide un titolare.",
     "The most that can be granted: an owner decides it."},
    {"peChiHaToken", "chi ha il token", "whoever has the token"},
    {"peUnaSessione", "una sessione", "a session"},
    {"peSempre", "%1, sempre", "%1, always"},
    {"peFinoAlle", "%1, fino alle %2 del %3", "%1, until %2 on %3"},
    {"peQualunque", "qualunque computer", "any computer"},
    {"peSotto", "%1 · %2 · dato da %3\n%4", "%1 · %2 · given by %3\n%4"},
    {"peRevocare", "Revocare il permesso?", "Revoke the permission?"},
    {"peRevocaToken",
     "Da subito chi ha il token dovrà chiedere di nuovo. Per esserne certi al 100% si cambia anche la chiave.",
     "From now on whoever has the token will have to ask again. To be 100% sure, change the key too."},
    {"peRevocaSessione",
     "Da subito quella sessione dovrà chiedere di nuovo. Per esserne certi al 100% si cambia anche la chiave.",
     "From now on that session will have to ask again. To be 100% sure, change the key too."},

    // Update row and dialogs.
    {"agVersione", "Versione", "Version"},
    {"agQuesta", "Questa è la %1.", "This is %1."},
    {"agSenzaFirma",
     "Questa installazione non firma i rilasci: gli aggiornamenti si fanno a mano dalla pagina di download.",
     "This installation does not sign releases: updates are done by hand from the download page."},
    {"agScarico", "Sto scaricando: %1%", "Downloading: %1%"},
    {"agMaiControllato", "Non ho ancora controllato.", "Not checked yet."},
    {"agCeLa", "C'è la %1.", "Version %1 is out."},
    {"agAMano", "Da questo sistema si aggiorna a mano.", "On this system updates are done by hand."},
    {"agUltima", "È l'ultima.", "It is the latest."},
    {"agGestorePacchetti", "Installata dal gestore dei pacchetti: si aggiorna con quello (per esempio apt).",
     "Installed by the package manager: update it with that (for example apt)."},
    {"agScaricoFile", "Scarico il file%1 e ne controllo l'impronta, che è firmata insieme al resto del rilascio.",
     "I download the file%1 and check its digest, which is signed with the rest of the release."},
    {"agPoi",
     "Poi l'app si chiude e riparte aggiornata. La versione di adesso resta sul disco accanto, finché la nuova non è "
     "partita bene.",
     "Then the app closes and restarts updated. The current version stays on disk beside it until the new one has "
     "started well."},
    {"agApro", "Apro la pagina di download: il file da prendere è quello della %1.",
     "I'll open the download page: the file to take is the one of %1."},
    {"agVersioneNuova", "versione nuova", "the new version"},
    {"agControllo", "Controllo…", "Checking…"},
    {"agControlla", "Controlla", "Check"},
    {"agAggiornoAlla", "Aggiorno alla %1?", "Update to %1?"},
    {"agNo", "No", "No"},
    {"agNonTrovata", "Non ho trovato quella schermata su questo telefono.",
     "I could not find that screen on this phone."},
    {"agDaFare", "Da fare a mano", "To do by hand"},
    {"agPiuTardi", "Più tardi", "Later"},
    {"agApriPagina", "Apri la pagina", "Open the page"},
    {"agAndroid", "Android deve permetterlo", "Android has to allow it"},
    {"agAndroidTesto",
     "Per installare un aggiornamento da sé, questa app ha bisogno dell'interruttore «Installa app sconosciute». Lo "
     "giri tu, una volta: te lo apro io nelle impostazioni di Android.\n\nSe preferisci non darglielo, "
     "l'aggiornamento si scarica dalla pagina come prima.",
     "To install an update by itself, this app needs the «Install unknown apps» switch. You turn it on, once: I'll "
     "open it for you in Android's settings.\n\nIf you'd rather not, the update is downloaded from the page as "
     "before."},
    {"agAproPagina", "Apro la pagina", "Open the page instead"},
    {"agVaiImpostazioni", "Vai alle impostazioni", "Go to settings"},

    // Keys section and new item page.
    {"chServeVault", "Per gestire le chiavi serve il vault sbloccato.", "Managing keys needs the vault unlocked."},
    {"chSiSblocca", "Si sblocca in Impostazioni, con la master password del tuo account del vault.",
     "It is unlocked in Settings, with the master password of your vault account."},
    {"chCerca", "Cerca fra i nomi, le raccolte e i nomi dei campi", "Search names, collections and field names"},
    {"chAggiungi", "Aggiungi", "Add"},
    {"chConteggio1", "%1 voce dei progetti. I valori non si vedono da qui, di proposito.",
     "%1 project item. Values are not shown here, on purpose."},
    {"chConteggioN", "%1 voci dei progetti. I valori non si vedono da qui, di proposito.",
     "%1 project items. Values are not shown here, on purpose."},
    {"chCampi1", "%1 campo: ", "%1 field: "},
    {"chCampiN", "%1 campi: ", "%1 fields: "},
    {"chRinomina", "Rinomina", "Rename"},
    {"chCestina", "Metti nel cestino", "Move to the trash"},
    {"chSpiegaRinomina",
     "L'handle (la parte prima del «·») lo usano i comandi e il codice: cambiarlo vuol dire cercarlo nei progetti. "
     "Le parole chiave dopo si allungano quando vuoi.",
     "The handle (the part before the «·») is used by commands and code: changing it means hunting for it in the "
     "projects. The keywords after it can grow whenever you like."},
    {"chNelCestinoTitolo", "Nel cestino «%1»?", "Move «%1» to the trash?"},
    {"chNelCestinoTesto",
     "Si recupera dal cestino dell'app Bitwarden.\n\nAttenzione: se questa chiave è stata usata, toglierla non "
     "basta. Chi l'ha vista la conosce ancora: va prima cambiata alla fonte.",
     "It can be recovered from the Bitwarden app's trash.\n\nCareful: if this key has been used, removing it is not "
     "enough. Whoever saw it still knows it: change it at the source first."},
    {"chNelCestino", "Nel cestino", "Move to trash"},
    {"chFattoAggiunta", "Fatto: «%1» aggiunta in %2.", "Done: «%1» added to %2."},
    {"chFattoRinominata", "Fatto: ora si chiama «%1».", "Done: it is now called «%1»."},
    {"chFattoCestino", "Fatto: «%1» è nel cestino.", "Done: «%1» is in the trash."},
    {"nvTitolo", "Aggiungi una chiave", "Add a key"},
    {"nvSiChiamera", "Si chiamerà", "It will be called"},
    {"nvRaccolta", "Raccolta (il progetto)", "Collection (the project)"},
    {"nvTipo", "Tipo", "Kind"},
    {"nvSalva", "Aggiungi al vault", "Add to the vault"},
    {"nvServizio", "Servizio", "Service"},
    {"nvServizioAiuto", "come si scrive il marchio: OpenRouter, Stripe. Per un sito: il dominio",
     "as the brand is written: OpenRouter, Stripe. For a site: the domain"},
    {"nvUso", "Uso", "Use"},
    {"nvUsoAiuto", "chi o cosa la usa: «del server di produzione», «per Codemagic»",
     "who or what uses it: «production server», «for Codemagic»"},
    {"nvDoveGira", "Dove gira", "Where it runs"},
    {"nvDoveGiraAiuto", "facoltativo: «server build-01», «produzione»", "optional: «server build-01», «production»"},
    {"nvParole", "Parole chiave", "Keywords"},
    {"nvParoleAiuto", "facoltativo: servizi contenuti, domini, piattaforme",
     "optional: services inside, domains, platforms"},
    {"nvACosaServe", "A cosa serve", "What it is for"},
    {"nvACosaServeAiuto", "lo legge chi approva, la prima volta che la chiave viene chiesta",
     "read by whoever approves, the first time the key is asked for"},
    {"nvDoveSiCambia", "Dove si cambia", "Where it is changed"},
    {"nvDoveSiCambiaAiuto", "l'indirizzo della pagina dove si ruota", "the address of the page where it is rotated"},
    {"nvCopie", "Copie fuori dal vault", "Copies outside the vault"},
    {"nvCopieAiuto", "dove vive anche questa chiave, da aggiornare ruotandola",
     "where else this key lives, to update when rotating it"},
    {"nvUtente", "Utente", "User"},
    {"nvFacoltativo", "facoltativo", "optional"},
    {"nvValore", "Valore (password o token)", "Value (password or token)"},
    {"nvValoreAiuto", "resta nel vault: non viene mostrato di nuovo", "stays in the vault: it is not shown again"},
    {"nvScriviServizio", "scrivi il servizio", "write the service"},
    {"nvScriviACosaServe", "scrivi a cosa serve: chi approva lo legge nella notifica",
     "write what it is for: whoever approves reads it in the notification"},

    // Proposal card.
    {"ppTitolo", "Proposta di Claude", "Claude's proposal"},
    {"ppIntestazione", "Modifiche al gruppo", "Changes to the group"},
    {"ppProposteDa", "proposte da Claude su %1", "proposed by Claude on %1"},
    {"hostNomePostino", "il postino lo chiama «%1»", "the relay calls it «%1»"},
    {"ppMotivo", "Motivo", "Reason"},
    {"ppSessione", "Sessione", "Session"},
    {"ppValida",
     "Valida fino alle %1 del %2. Approvando, questo dispositivo firma le modifiche nel registro: valgono subito su "
     "tutti i dispositivi.",
     "Valid until %1 on %2. By approving, this device signs the changes into the ledger: they apply at once on "
     "every device."},
    {"ppApprova", "Approva", "Approve"},
    {"ppRifiuta", "Rifiuta", "Deny"},
};

// Lookup from id to table entry, built once on first use. Every later call returns the same hash,
// so tx's lookup is a hash probe instead of a scan over the few hundred entries. The
// function-local static is initialised exactly once even under concurrent first calls, as the
// language guarantees. Each key is a QByteArray copy of the id, and each value is a pointer into
// kTesti, not a copy of the strings.
const QHash<QByteArray, const CoppiaTesti*>& indice() {
    // The immediately invoked lambda fills a local hash and returns it, so the static can be const
    // and is never touched after construction.
    static const QHash<QByteArray, const CoppiaTesti*> i = [] {
        // A local hash is filled here and then moved into the static when the lambda returns.
        // Nothing can see the index half-built.
        QHash<QByteArray, const CoppiaTesti*> h;
        // The loop binds by reference, so `&c` is the address of the array element itself and not
        // of a temporary. QHash::insert replaces an existing key. If an id appeared twice, the
        // later entry would silently win in tx.
        for (const CoppiaTesti& c : kTesti) h.insert(QByteArray(c.id), &c);
        return h;
    }();
    // A const reference is returned, so callers share the single static hash and nothing is copied
    // per lookup.
    return i;
}

// The language the screens are currently shown in, shared by every caller in the process. It is a
// function-local static, so it starts as "it" on first use regardless of initialisation order
// between files. It returns a mutable reference, and impostaLinguaSchermi assigns straight through
// it. tx without a language, testiSchermi and linguaSchermi all read it. After a change, texts
// already built keep the old language until they are fetched again.
QString& linguaCorrente() {
    // Italian is the default until impostaLinguaSchermi is called. Callers that never set a
    // language get Italian texts.
    static QString l = QStringLiteral("it");
    // The reference is to the static itself, so an assignment through it changes what every later
    // call sees.
    return l;
}

}  // namespace

// Returns a copy of the current language. It can only be "it" or "en": the default is "it", and
// the setter never stores anything else.
QString linguaSchermi() {
    // The result is a copy, so callers cannot change the shared language through it. Only
    // impostaLinguaSchermi does that.
    return linguaCorrente();
}

// Sets the language for tx, txn and testiSchermi. Only the exact string "en" selects English. The
// comparison is case-sensitive and whole-string, so "EN", "en_US", "english" or an empty string
// all fall back to Italian.
void impostaLinguaSchermi(const QString& lingua) {
    // Normalising here keeps the stored value to exactly two possibilities. That is why the
    // readers below can test for "en" and treat everything else as Italian without another check.
    linguaCorrente() = lingua == QStringLiteral("en") ? QStringLiteral("en") : QStringLiteral("it");
}

// Returns the text for an id in the given language. The id is looked up in indice, and the English
// string is taken only when `lingua` is exactly "en". Any other value, such as "fr" or "", gives
// Italian, which matches the setter's rule. The id is read as a NUL-terminated C string and copied
// into a QByteArray for the lookup.
QString tx(const char* id, const QString& lingua) {
    // Looking up a QByteArray built from the id matches how indice stores its keys. The copy is
    // needed because the hash compares byte arrays, not raw pointers.
    const auto it = indice().constFind(QByteArray(id));
    // An id missing from the table is not a hard error here. It takes the warning path below so
    // the screen still gets a string.
    if (it == indice().constEnd()) {
        // The warning names the missing id, so an id with no table entry shows up in the log under
        // the logTesti category.
        qCWarning(logTesti) << "testo sconosciuto:" << id;
        // The unknown id is shown between "⟦" and "⟧", so a missing text appears on screen as, for
        // example, "⟦foo⟧" instead of an empty label. The id is decoded as Latin-1 because it is
        // the raw key, not translated text.
        return QStringLiteral("⟦") + QString::fromLatin1(id) + QStringLiteral("⟧");
    }
    // The table strings are UTF-8 literals with characters such as "ì", "«" and "—", so they are
    // decoded with fromUtf8. Each call builds a new QString that the caller can pass to arg
    // without affecting the table.
    return QString::fromUtf8(lingua == QStringLiteral("en") ? (*it)->en : (*it)->it);
}

// The same lookup in whatever language was last set with impostaLinguaSchermi, or Italian if none
// was set.
QString tx(const char* id) {
    // The current language is read on every call, so a language change applies to the next tx
    // without any cache to clear.
    return tx(id, linguaCorrente());
}

QString txn(long long n, const char* uno, const char* molti) {
    // The choice of id comes before the lookup, so an unknown singular or plural id is reported by
    // tx like any other. arg then replaces the lowest-numbered placeholder, "%1", with n written
    // in decimal.
    return tx(n == 1 ? uno : molti).arg(n);
}

// Builds a map from every id to its text in the current language, in one pass over the table. The
// result is a snapshot: after impostaLinguaSchermi it still holds the old language, so it has to
// be built again to follow a change. If an id were repeated, QVariantMap::insert would keep the
// later entry, the same as indice.
QVariantMap testiSchermi() {
    // A fresh map is built on each call, so callers can hold or change it without affecting later
    // calls.
    QVariantMap out;
    // The language is tested once before the loop, not once per entry. Every value in the map
    // therefore comes from the same language, even if another thread changed it in the meantime.
    const bool en = linguaCorrente() == QStringLiteral("en");
    // Ids become Latin-1 QString keys and texts are decoded from UTF-8, the same conversions tx
    // uses. A given id gives identical text through tx and through this map for the same language.
    for (const CoppiaTesti& c : kTesti) out.insert(QString::fromLatin1(c.id), QString::fromUtf8(en ? c.en : c.it));
    // The map is returned by value; QVariantMap is implicitly shared, so this costs no deep copy
    // of the entries.
    return out;
}

// Exposes the whole table read-only, in declaration order and with any repeated ids kept. Unlike
// indice, it shows every entry exactly as written, including both languages. The span points into
// the static array, so it stays valid for the life of the program and costs nothing to return.
std::span<const CoppiaTesti> tuttiITesti() {
    // The array converts to a span of its full, compile-time length, so callers see every entry
    // without a separate count.
    return kTesti;
}

// Qt-facing wrapper around the std::string overload of limiteInParole in the core namespace. It
// only converts types and turns the language string into a flag; the wording of the limit comes
// from that overload. Only the exact value "en" asks for English, matching tx.
QString limiteInParole(const QString& limite, const QString& lingua) {
    // The limit goes out through toStdString, which encodes as UTF-8, and comes back through
    // fromStdString, which decodes UTF-8, so non-ASCII characters survive the round trip. The
    // explicit `olmavanti::` qualification together with the std::string argument selects the core
    // overload, not this function itself.
    return QString::fromStdString(olmavanti::limiteInParole(limite.toStdString(), lingua == QStringLiteral("en")));
}

}  // namespace olmavanti
