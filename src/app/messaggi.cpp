// The messages of the core, of the application state and of the relay in the language of the
// application. They are thrown in Italian (logs, tests and the command line read them as they
// are); a person reads them in the language chosen.
#include "app/messaggi.h"

#include <QRegularExpression>
#include <vector>

namespace olmavanti {

namespace {

// Every message that can reach a person, Italian as it is thrown and English: "%1"… where it
// carries a value. A message is found by its Italian shape, so the rows are tried in this order
// and a more specific one comes first.
constexpr FormaMessaggio kMessaggi[] = {
    // What failed, followed by why; the application's own decisions.
    {"avvio: %1", "start-up: %1"},
    {"vault: %1", "vault: %1"},
    {"creazione del gruppo: %1", "creating the group: %1"},
    {"ingresso nel gruppo: %1", "joining the group: %1"},
    {"risposta: %1", "answer: %1"},
    {"proposta: %1", "proposal: %1"},
    {"avvio automatico: %1", "start at login: %1"},
    {"collegamento al postino: %1", "connection to the relay: %1"},
    {"postino: %1", "relay: %1"},
    {"postino %1: %2", "relay %1: %2"},
    {"revoca del permesso %1: %2", "revoking the permission %1: %2"},
    {"non riesco a controllare: %1", "cannot check: %1"},
    {"errore di rete (%1)", "network error (%1)"},
    {"vault non raggiungibile (%1): %2", "vault unreachable (%1): %2"},
    {"vault non sbloccato", "vault not unlocked"},
    {"vault bloccato", "vault locked"},
    {"rinnovo del token rifiutato: serve di nuovo la master password",
     "token renewal refused: the master password is needed again"},
    {"sincronizzazione non riuscita (%1)", "sync failed (%1)"},
    {"il vault ha risposto %1", "the vault answered %1"},
    {"il vault usa Argon2: non ancora gestito da questa app", "the vault uses Argon2: not supported by this app yet"},
    {"il vault non lascia scrivere qui: serve il permesso di scrittura sulla raccolta",
     "the vault does not allow writing here: write permission on the collection is needed"},
    {"raccolta «%1» non trovata nel vault", "collection «%1» not found in the vault"},
    {"questa app cambia solo le voci di un progetto", "this app only changes items of a project"},
    {"MAC non valido: chiave sbagliata o dato alterato", "invalid MAC: wrong key or altered data"},
    {"testo non UTF-8 in un valore da sigillare", "text that is not UTF-8 in a value to seal"},
    {"testo JSON di lunghezza diversa tra conteggio e scrittura",
     "JSON text of a different length when counted and when written"},
    {"testo JSON più lungo del previsto", "JSON text longer than expected"},
    {"sessione salvata non leggibile", "stored session unreadable"},
    {"risposta non JSON dal vault (%1)", "answer from the vault not in JSON (%1)"},
    {"WebSocket non aperto", "WebSocket not opened"},
    {"un altro dispositivo aveva già risposto", "another device had already answered"},
    {"un altro dispositivo aveva già deciso", "another device had already decided"},
    {"questo dispositivo non fa ancora parte di un gruppo", "this device is not in a group yet"},
    {"codice del gruppo non valido: sono 8 caratteri, come ABCD-EFGH",
     "invalid group code: it is 8 characters, like ABCD-EFGH"},
    {"nessuna conferma in 10 minuti: riprova", "no confirmation in 10 minutes: try again"},
    {"approvazione non fatta: serve l'impronta", "not approved: the fingerprint is needed"},
    {"impronta non disponibile o non riuscita su questo dispositivo: opzione non attivata",
     "fingerprint unavailable or failed on this device: option not turned on"},
    {"approvazione non fatta: questo sistema non sa verificare chi sei, conferma la scelta \"sempre\" dalla scheda "
     "della richiesta",
     "not approved: this system cannot verify who you are, confirm the \"always\" choice on the request card"},
    {"abbinamento scaduto: nessuno l'ha confermato in tempo, va chiesto di nuovo",
     "pairing expired: nobody confirmed it in time, it has to be asked for again"},
    {"Il postino non conosce ancora questo dispositivo come primo del gruppo. Chiedi a Claude di fissare la genesi "
     "con la chiave %1 (codice %2), poi riprova.",
     "The relay does not know this device yet as the first of the group. Ask Claude to fix the genesis with the "
     "key %1 (code %2), then try again."},
    {"la vista del registro non torna con il postino", "the view of the ledger does not match the relay's"},
    {"manifest non raggiungibile (%1)", "manifest unreachable (%1)"},
    {"file non scaricabile (%1)", "file cannot be downloaded (%1)"},
    {"l'impronta del file scaricato non è quella del manifest",
     "the fingerprint of the downloaded file is not the manifest's"},
    {"il rilascio non ha il file di questo sistema", "the release has no file for this system"},
    {"non c'è niente da installare", "there is nothing to install"},
    {"il manifest è firmato da una chiave che non è quella dei rilasci",
     "the manifest is signed by a key that is not the releases' key"},
    {"manifest più vecchio di quello già visto: non si torna indietro",
     "manifest older than the one already seen: no going back"},
    {"archivio sicuro del sistema non disponibile (%1): i segreti non vengono mai scritti in chiaro",
     "the system's secure storage is not available (%1): secrets are never written in the clear"},
    {"archivio sicuro: %1", "secure storage: %1"},
    {"questa installazione viene dal gestore dei pacchetti: si aggiorna con quello (per esempio apt)",
     "this installation comes from the package manager: update it with that (apt, for example)"},
    {"la cartella %1 non è una cartella di Olmavanti (manca %2), non la sostituisco: scarica e sostituisci a mano",
     "the folder %1 is not a Brightwade folder (%2 is missing), so it is not replaced: download and replace it by "
     "hand"},
    {"nella cartella %1 ci sono file che non vengono dal rilascio (%2), non la sostituisco: scarica e sostituisci a "
     "mano",
     "the folder %1 holds files that are not from the release (%2), so it is not replaced: download and replace it "
     "by hand"},
    {"c'è già %1 e non è una versione precedente di Olmavanti: scarica e sostituisci a mano",
     "%1 already exists and is not an earlier version of Brightwade: download and replace it by hand"},
    {"non posso scrivere in %1: scarica e sostituisci a mano", "cannot write in %1: download and replace it by hand"},
    {"la richiesta è scaduta: l'agente deve chiedere di nuovo", "the request has expired: the agent must ask again"},
    {"scelta non ammessa per questa voce", "choice not allowed for this item"},
    {"raccolta o descrizione non valide", "invalid collection or description"},
    {"JSON non valido", "invalid JSON"},
    {"tipo sbagliato", "wrong type"},
    // Encodings, envelopes, seals and tokens.
    {"base64url non valido", "invalid base64url"},
    {"base64 non valido", "invalid base64"},
    {"libsodium non si inizializza", "libsodium does not initialise"},
    {"libsodium non disponibile", "libsodium unavailable"},
    {"%1JSON annidato oltre %2 livelli", "%1JSON nested deeper than %2 levels"},
    {"seme di lunghezza sbagliata: servono 32 byte", "seed of the wrong length: 32 bytes are needed"},
    {"busta non valida o versione sconosciuta", "invalid envelope or unknown version"},
    {"tipo atteso %1, arrivato %2", "expected type %1, got %2"},
    {"chiave o firma di lunghezza sbagliata", "key or signature of the wrong length"},
    {"firma non valida", "invalid signature"},
    {"dati non oggetto", "payload is not an object"},
    {"testo JSON più lungo del previsto", "JSON text longer than expected"},
    {"testo JSON più corto del previsto", "JSON text shorter than expected"},
    {"chiave pubblica del destinatario di lunghezza sbagliata", "recipient's public key of the wrong length"},
    {"crypto_box_seal non riuscito", "crypto_box_seal failed"},
    {"token di lunghezza sbagliata", "token of the wrong length"},
    {"chiave o firma del token di lunghezza sbagliata", "token key or signature of the wrong length"},
    {"prova del token non valida", "invalid token proof"},
    {"chiave pubblica di lunghezza sbagliata", "public key of the wrong length"},
    {"email non valida", "invalid e-mail"},
    {"nome di progetto non valido (lettere, cifre, - _ .)", "invalid project name (letters, digits, - _ .)"},

    // Ledger entries and their rules.
    {"permesso incompleto", "incomplete permission"},
    {"modo del permesso non valido", "invalid permission mode"},
    {"soggetto del permesso non coerente col modo", "the permission's subject does not match its mode"},
    {"un permesso a tempo deve avere la scadenza", "a timed permission must have an expiry"},
    {"un permesso 'sempre' non ha scadenza", "an 'always' permission has no expiry"},
    {"voce del registro malformata: \"%1\" %2", "malformed ledger entry: \"%1\" %2"},
    {"deve essere un oggetto", "must be an object"},
    {"deve essere testo", "must be text"},
    {"il registro deve iniziare con la genesi", "the ledger must start with the genesis"},
    {"genesi già presente", "genesis already present"},
    {"tipo sconosciuto nel registro: %1", "unknown type in the ledger: %1"},
    {"firmata da un dispositivo che non fa parte del gruppo", "signed by a device that is not in the group"},
    {"firmata da un dispositivo di una persona tolta o scaduta",
     "signed by a device of a person who was removed or has expired"},
    {"solo un dispositivo del titolare può farlo", "only an owner's device may do this"},
    {"un collega aggiunge dispositivi e computer solo per sé",
     "a colleague adds devices and computers only for themselves"},
    {"persona sconosciuta o scaduta: %1", "unknown or expired person: %1"},
    {"questa chiave era già di %1: per un'altra persona o un altro uso serve una chiave nuova",
     "this key already belonged to %1: another person or another use needs a new key"},
    {"la genesi va firmata dal suo dispositivo", "the genesis must be signed by its own device"},
    {"genesi diversa da quella fissata", "genesis different from the one set"},
    {"ruolo non valido", "invalid role"},
    {"progetti non validi", "invalid projects"},
    {"non si toglie l'ultimo titolare", "the last owner cannot be removed"},
    {"scadenza non valida", "invalid expiry"},
    {"un titolare non scade", "an owner does not expire"},
    {"persona sconosciuta", "unknown person"},
    {"un dispositivo non toglie la sua stessa persona", "a device cannot remove its own person"},
    {"il prefisso di un progetto è il suo nome: %1", "a project's prefix is its name: %1"},
    {"progetto sconosciuto", "unknown project"},
    {"chiave già nel gruppo", "key already in the group"},
    {"dispositivo sconosciuto", "unknown device"},
    {"un collega toglie solo i suoi dispositivi", "a colleague removes only their own devices"},
    {"non si toglie l'ultimo dispositivo del titolare", "the owner's last device cannot be removed"},
    {"quel computer è già abbinato a un'altra persona", "that computer is already paired to another person"},
    {"computer sconosciuto", "unknown computer"},
    {"un collega scollega solo i suoi computer", "a colleague unpairs only their own computers"},
    {"permesso già esistente", "permission already exists"},
    {"questa persona non può dare permessi su questa voce", "this person may not grant permissions on this item"},
    {"solo il titolare dà permessi validi per qualunque computer",
     "only an owner grants permissions valid for any computer"},
    {"permesso per un computer non abbinato", "permission for a computer that is not paired"},
    {"quel computer non può chiedere questa voce", "that computer may not ask for this item"},
    {"permesso oltre il limite della voce", "permission beyond the item's limit"},
    {"permesso sconosciuto", "unknown permission"},
    {"questa persona non può revocare permessi su questa voce", "this person may not revoke permissions on this item"},
    {"limite non valido", "invalid limit"},
    {"nome non valido", "invalid name"},
    {"nota non valida", "invalid note"},

    // The relay's messages and answers, as the engine reads them.
    {"messaggio del postino non valido: serve un oggetto JSON", "invalid relay message: a JSON object is needed"},
    {"messaggio «%1» del postino non valido: «%2» deve essere %3", "invalid relay message «%1»: «%2» must be %3"},
    {"risposta del postino troppo grande (oltre %1 byte)", "relay answer too large (over %1 bytes)"},
    {"risposta del postino non valida: serve un oggetto JSON", "invalid relay answer: a JSON object is needed"},
    {"risposta del postino non valida: mancano «id» o «codice»", "invalid relay answer: «id» or «codice» missing"},
    {"risposta del postino non valida: «genesi» deve essere un testo", "invalid relay answer: «genesi» must be a text"},
    {"risposta del postino non valida: «genesi» non è una chiave", "invalid relay answer: «genesi» is not a key"},
    {"registro salvato non valido: serve una lista", "invalid stored ledger: a list is needed"},
    {"registro non valido: serve una lista di voci", "invalid ledger: a list of entries is needed"},
    {"voce del registro senza \"seq\" intero", "ledger entry without an integer \"seq\""},
    {"voce del registro non valida: «seq» deve essere un intero", "invalid ledger entry: «seq» must be an integer"},
    {"voce del registro non valida: «busta» deve essere un oggetto", "invalid ledger entry: «busta» must be an object"},
    {"risposta del registro non valida: «voci» deve essere una lista", "invalid ledger answer: «voci» must be a list"},
    {"risposta del registro non valida: «impronta» deve essere un testo",
     "invalid ledger answer: «impronta» must be a text"},
    {"il codice del gruppo non coincide: il postino propone un gruppo diverso da quello del codice scritto (o il "
     "codice è sbagliato). Ingresso annullato, nulla è stato salvato.",
     "the group code does not match: the relay offers a group other than the one of the code typed (or the code is "
     "wrong). Joining cancelled, nothing was saved."},
    {"il postino dice approvato, ma il registro non contiene questo dispositivo",
     "the relay says approved, but the ledger does not hold this device"},
    {"il codice non coincide con quello del gruppo di questo dispositivo: controlla su un altro dispositivo del "
     "gruppo",
     "the code does not match this device's group: check on another device of the group"},
    {"questo abbinamento lo conferma un titolare o %1", "this pairing is confirmed by an owner or %1"},
    {"sessione non firmata dal suo host", "session not signed by its computer"},
    {"sessione non firmata dal suo computer", "session not signed by its computer"},
    {"proposta con azioni non ammesse", "proposal with actions that are not allowed"},
    {"un testo o assente", "a text or absent"},
    {"un testo", "a text"},
    {"un intero", "an integer"},
    {"un numero intero", "a whole number"},
    {"un oggetto", "an object"},
    {"una lista di testi", "a list of texts"},
    {"una lista", "a list"},
    {"impronta del certificato non valida: servono le 64 cifre esadecimali dello SHA-256 del certificato "
     "(openssl x509 -noout -fingerprint -sha256)",
     "invalid certificate fingerprint: the 64 hexadecimal digits of the certificate's SHA-256 are needed "
     "(openssl x509 -noout -fingerprint -sha256)"},

    // What the relay answers, after "postino <status>: ".
    {"accesso rifiutato: %1", "access refused: %1"},
    {"sfida già usata", "challenge already used"},
    {"mancano pub o firma", "pub or signature missing"},
    {"firma della sfida non valida", "invalid challenge signature"},
    {"dispositivo non nel gruppo", "device not in the group"},
    {"la persona di questo dispositivo non è attiva", "this device's person is not active"},
    {"qui si parla solo WebSocket", "only WebSocket is spoken here"},
    {"abbinamento non firmato dalla chiave da abbinare", "pairing not signed by the key to be paired"},
    {"abbinamento scaduto: nessuno ha confermato il codice in tempo",
     "pairing expired: nobody confirmed the code in time"},
    {"abbinamento sconosciuto", "unknown pairing"},
    {"tipo di abbinamento non valido: \"dispositivo\" o \"host\"", "invalid pairing type: \"dispositivo\" or \"host\""},
    {"persona non in forma normalizzata: manda \"%1\"", "person not in normalised form: send \"%1\""},
    {"proposta di un altro computer", "proposal from another computer"},
    {"proposta sconosciuta", "unknown proposal"},
    {"le proposte le decide un titolare", "proposals are decided by an owner"},
    {"esito non valido: «busta» deve essere un oggetto", "invalid outcome: «busta» must be an object"},
    {"esito non valido: servono «proposta» e «esito» (approvata o negata)",
     "invalid outcome: «proposta» and «esito» are needed (approvata or negata)"},
    {"proposta già decisa da un altro dispositivo", "proposal already decided by another device"},
    {"computer non abbinato", "computer not paired"},
    {"solo il computer di un titolare può proporre", "only an owner's computer may propose"},
    {"proposta non valida: manca «id»", "invalid proposal: «id» missing"},
    {"proposta troppo vecchia o nel futuro: controlla l'orologio",
     "proposal too old or in the future: check the clock"},
    {"proposta già ricevuta", "proposal already received"},
    {"manca X-Olmavanti-Firma", "X-Olmavanti-Firma missing"},
    {"X-Olmavanti-Firma non valida", "invalid X-Olmavanti-Firma"},
    {"X-Olmavanti-Firma scaduta: controlla l'orologio", "X-Olmavanti-Firma expired: check the clock"},
    {"parametro da non valido", "invalid parameter da"},
    {"genesi non ancora fissata: avvia il postino con --genesi e la chiave del dispositivo che fonda il gruppo",
     "genesis not set yet: start the relay with --genesi and the key of the device that founds the group"},
    {"genesi non ancora fissata: %1 non si legge (%2)", "genesis not set yet: %1 cannot be read (%2)"},
    {"genesi non ancora fissata: %1 non contiene una chiave pubblica",
     "genesis not set yet: %1 does not hold a public key"},
    {"non è di 32 byte", "is not 32 bytes long"},
    {"richiesta troppo vecchia o nel futuro: controlla l'orologio",
     "request too old or in the future: check the clock"},
    {"questo computer non può chiedere «%1»", "this computer may not ask for «%1»"},
    {"richiesta già ricevuta", "request already received"},
    {"richiesta di un altro computer", "request from another computer"},
    {"richiesta sconosciuta", "unknown request"},
    {"risposta non valida: «esito» deve essere approvata o negata",
     "invalid answer: «esito» must be approvata or negata"},
    {"richiesta già gestita da un altro dispositivo", "request already handled by another device"},
    {"questa voce non la approva %1", "this item is not approved by %1"},
    {"richiesta scaduta", "request expired"},
    {"deposito non valido: «creato» deve essere un intero", "invalid deposit: «creato» must be an integer"},
    {"permesso sconosciuto o non più valido", "unknown permission or no longer valid"},
    {"il deposito non corrisponde al suo permesso", "the deposit does not match its permission"},
    {"c'è già un deposito più recente per questo permesso", "a more recent deposit for this permission already exists"},
    {"archivio non disponibile, nulla è stato registrato: %1", "storage unavailable, nothing was recorded: %1"},
    {"archivio non disponibile", "storage unavailable"},
    {"corpo troppo grande (oltre %1 byte)", "body too large (over %1 bytes)"},
    {"corpo non valido: serve un oggetto JSON (%1)", "invalid body: a JSON object is needed (%1)"},
    {"corpo non valido: serve un oggetto JSON", "invalid body: a JSON object is needed"},
    {"percorso sconosciuto: %1", "unknown path: %1"},
    {"troppe richieste: riprova tra %1 secondi", "too many requests: try again in %1 seconds"},
    {"non trovato", "not found"},
    {"nessun manifest", "no manifest"},
    {"file non leggibile", "file not readable"},

    // Vault.
    {"testo non UTF-8 in un valore del vault", "text that is not UTF-8 in a vault value"},
    {"chiave della voce di lunghezza inattesa", "item key of unexpected length"},
    {"chiave del vault di lunghezza inattesa", "vault key of unexpected length"},
    {"EncString di tipo %1 non gestito", "EncString of type %1 not supported"},
    {"EncString RSA di tipo %1 non gestito", "RSA EncString of type %1 not supported"},
    {"EncString malformata", "malformed EncString"},
    {"la chiave deve essere di 64 byte", "the key must be 64 bytes long"},
    {"IV non valido", "invalid IV"},
    {"testo cifrato non valido", "invalid ciphertext"},
    {"decifratura AES non riuscita", "AES decryption failed"},
    {"cifratura AES non riuscita", "AES encryption failed"},
    {"riempimento non valido nel testo cifrato", "invalid padding in the ciphertext"},
    {"generatore casuale non disponibile", "random generator unavailable"},
    {"HMAC non disponibile", "HMAC unavailable"},
    {"HMAC non riuscito", "HMAC failed"},
    {"AES-256-CBC non disponibile", "AES-256-CBC unavailable"},
    {"HMAC-SHA256 non disponibile", "HMAC-SHA256 unavailable"},
    {"HMAC-SHA256 non riuscito", "HMAC-SHA256 failed"},
    {"numero di iterazioni del vault non valido", "invalid number of vault iterations"},
    {"PBKDF2 non riuscito", "PBKDF2 failed"},
    {"segreto TOTP non valido", "invalid TOTP secret"},
    {"URI otpauth non valido", "invalid otpauth URI"},
    {"numero di cifre TOTP fuori dall'intervallo 0-8", "number of TOTP digits outside 0-8"},
    {"periodo TOTP nullo", "zero TOTP period"},
    {"metodo HTTP non previsto: %1", "unexpected HTTP method: %1"},
    {"metodo non previsto: %1", "unexpected method: %1"},
    {"risposta del vault troppo grande (oltre %1 byte)", "vault answer too large (over %1 bytes)"},
    {"il vault chiede solo %1 iterazioni PBKDF2 (ne servono almeno %2): accesso rifiutato",
     "the vault asks for only %1 PBKDF2 iterations (at least %2 are needed): login refused"},
    {"risposta del vault incompleta: mancano la chiave o i token",
     "incomplete vault answer: the key or the tokens are missing"},
    {"risposta del vault incompleta: manca access_token", "incomplete vault answer: access_token missing"},
    {"risposta del vault incompleta: expires_in non è un numero",
     "incomplete vault answer: expires_in is not a number"},
    {"risposta del vault non valida: expires_in fuori intervallo", "invalid vault answer: expires_in out of range"},
    {"chiave dell'organizzazione non disponibile", "the organisation's key is unavailable"},
    {"non capisco a quale organizzazione appartiene la raccolta",
     "cannot tell which organisation the collection belongs to"},
    {"campo standard sconosciuto: %1", "unknown standard field: %1"},

    // Updates and installation.
    {"manifest troppo grande (oltre %1 byte)", "manifest too large (over %1 bytes)"},
    {"non riesco a cancellare %1", "cannot delete %1"},
    {"non riesco a scrivere %1: %2", "cannot write %1: %2"},
    {"il file scaricato è di %1 byte invece di %2", "the downloaded file is %1 bytes instead of %2"},
    {"non riesco a creare %1", "cannot create %1"},
    {"la cartella degli scaricamenti non è una cartella: %1", "the downloads folder is not a folder: %1"},
    {"la cartella degli scaricamenti appartiene a un altro utente: %1",
     "the downloads folder belongs to another user: %1"},
    {"non riesco a rendere privata %1", "cannot make %1 private"},
    {"nome di file non valido nel manifest", "invalid file name in the manifest"},
    {"impronta non valida nel manifest", "invalid fingerprint in the manifest"},
    {"lunghezza non credibile nel manifest", "implausible length in the manifest"},
    {"versione non nella forma x.y.z", "version not in the form x.y.z"},
    {"questa installazione non ha una chiave dei rilasci", "this installation has no releases key"},
    {"manifest non leggibile (JSON non valido)", "manifest unreadable (invalid JSON)"},
    {"manifest non leggibile (non è un oggetto JSON)", "manifest unreadable (not a JSON object)"},
    {"firma del manifest non valida: %1", "invalid manifest signature: %1"},
    {"tipo sbagliato nel manifest: \"%1\" non è %2", "wrong type in the manifest: \"%1\" is not %2"},
    {"non riesco a scompattare l'aggiornamento: %1", "cannot unpack the update: %1"},
    {"nell'archivio non c'è %1: non lo installo", "the archive has no %1: not installing it"},
    {"nell'archivio manca %1: non lo installo", "the archive lacks %1: not installing it"},
    {"l'archivio contiene file che il suo elenco non nomina: non lo installo",
     "the archive holds files that its list does not name: not installing it"},
    {"non riesco ad avviare lo scambio delle cartelle: scarica e sostituisci a mano",
     "cannot start swapping the folders: download and replace it by hand"},

    // The application's own files, start at login, the single instance.
    {"la configurazione non è un oggetto JSON", "the configuration is not a JSON object"},
    {"impossibile creare la cartella %1", "cannot create the folder %1"},
    {"impossibile creare %1", "cannot create %1"},
    {"impossibile aprire il file di blocco", "cannot open the lock file"},
    {"la cartella %1 appartiene a un altro utente: non la uso", "the folder %1 belongs to another user: not using it"},
    {"la cartella %1 appartiene a un altro utente", "the folder %1 belongs to another user"},
    {"non è un file: %1", "not a file: %1"},
    {"non è una cartella: %1", "not a folder: %1"},
    {"impossibile leggere %1: %2", "cannot read %1: %2"},
    {"impossibile rendere privata la cartella %1", "cannot make the folder %1 private"},
    {"impossibile rendere privato %1", "cannot make %1 private"},
    {"avvio automatico non impostato: %1", "start at login not set: %1"},
    {"messaggio non valido: serve un oggetto JSON con \"tipo\"",
     "invalid message: a JSON object with \"tipo\" is needed"},
    {"una notifica di Windows ha al massimo 5 pulsanti", "a Windows notification has at most 5 buttons"},

    // Item names.
    {"il nome è vuoto", "the name is empty"},
    {"«:» nel nome: le ricerche con i due punti non trovano niente",
     "«:» in the name: searches with a colon find nothing"},
    {"prefisso «%1/» non valido: lo slug del progetto è minuscolo, senza spazi",
     "invalid prefix «%1/»: the project's slug is lower case, without spaces"},
    {"«/» nell'handle fuori dal prefisso del progetto", "«/» in the handle outside the project's prefix"},
    {"dopo «%1/» non c'è niente", "nothing after «%1/»"},
    {"«%1» esiste già", "«%1» already exists"},
    {"«%1» e «%2» si contengono: le ricerche diventerebbero ambigue",
     "«%1» and «%2» contain each other: searches would become ambiguous"},

    // Why a request can only be denied (the engine's problems), also met as failures.
    {"vault bloccato su questo dispositivo", "the vault is locked on this device"},
    {"la voce «%1» non ha: %2", "the item «%1» lacks: %2"},
    {"campi personalizzati", "custom fields"},
    {"la voce trovata «%1» è fuori dai progetti di chi chiede o di chi approva",
     "the item found, «%1», is outside the projects of whoever asks or approves"},
    {"«%1» è ambiguo: %2", "«%1» is ambiguous: %2"},
    {"nessuna voce «%1» fra le voci del progetto «%2»", "no item «%1» among the items of the project «%2»"},
    {"nessuna voce «%1» nel vault", "no item «%1» in the vault"},

    // Shapes that many messages share; after every specific one.
    {"proposta non valida: «%1» deve essere %2", "invalid proposal: «%1» must be %2"},
    {"richiesta non valida: «%1» deve essere %2", "invalid request: «%1» must be %2"},
    {"sessione non valida: «%1» deve essere %2", "invalid session: «%1» must be %2"},
    {"risposta non valida: «%1» deve essere %2", "invalid answer: «%1» must be %2"},
    {"richiesta non valida: manca «%1»", "invalid request: «%1» missing"},
    {"risposta non valida: manca «%1»", "invalid answer: «%1» missing"},
    {"deposito non valida: manca «%1»", "invalid deposit: «%1» missing"},
    {"sessione non valida: manca «%1»", "invalid session: «%1» missing"},
    {"%1 non valida: «%2» deve essere %3", "invalid %1: «%2» must be %3"},
    {"%1 non valida: manca «%2»", "invalid %1: «%2» missing"},
    {"%1 non valido", "invalid %1"},
};

// One row of the table made ready for matching: both texts converted from UTF-8, and the Italian
// shape compiled into an anchored expression.
struct Forma {
    QString it;
    QString en;
    // Matches a whole message against the exact Italian shape. Each %N placeholder becomes a lazy
    // capture group, and groups are numbered in the order the placeholders appear in the text, not
    // by their digit.
    QRegularExpression schema;
};

// Builds the prepared rows once, on the first call, as a function-local static; C++ runs its
// initialisation only once even with several threads. Later calls return the same vector. The rows
// keep the order of kMessaggi, which is the order messaggioInParole tries them in.
const std::vector<Forma>& forme() {
    static const std::vector<Forma> f = [] {
        // QRegularExpression::escape puts a backslash before every character other than letters,
        // digits and underscore. A placeholder such as %1 therefore reaches this point as
        // backslash, percent, digit, and this expression matches exactly that three-character
        // sequence. Only one digit is read, so placeholders go from %0 to %9.
        static const QRegularExpression segnaposto(QStringLiteral(R"(\\%[0-9])"));
        std::vector<Forma> out;
        // Every row is compiled here, so compiling is paid once per process rather than for each
        // message translated.
        for (const FormaMessaggio& m : kMessaggi) {
            const QString it = QString::fromUtf8(m.it);
            // Escaping makes the literal parts match only themselves. In "errore di rete (%1)" the
            // parentheses are ordinary characters rather than a group, and the same holds for the
            // colon and space of "avvio: %1".
            QString schema = QRegularExpression::escape(it);
            schema.replace(segnaposto, QStringLiteral("(.*?)"));
            // The anchors make a shape match only the entire message, never a part of a longer
            // one. DotMatchesEverythingOption lets a captured value run across line breaks, where
            // a plain dot would stop.
            out.push_back({it, QString::fromUtf8(m.en),
                           QRegularExpression(QStringLiteral("^") + schema + QStringLiteral("$"),
                                              QRegularExpression::DotMatchesEverythingOption)});
        }
        return out;
    }();
    return f;
}

}  // namespace

// Exposes the raw table, in its order, as a view over the static array. The span stays valid for
// the whole run because the array has static storage.
std::span<const FormaMessaggio> tuttiIMessaggi() {
    return kMessaggi;
}

// Tries every prepared shape in table order and uses the first one that matches the whole text. If
// none matches, it falls back to treating the message as a comma-separated list, and otherwise
// returns it unchanged. The value filling a shape's final placeholder goes through the same
// translation, through rileggi when one is given.
QString messaggioInParole(const QString& messaggio, const QString& lingua, const Rilettura& rileggi) {
    // A message from the relay may nest prefixes without end: a few levels are said again, the
    // rest stays as it came (`rileggi` calls back here, so the depth is counted here).
    thread_local int profondita = 0;
    // Worked example of the limit: the first call sees 0 and raises it to 1, and the sixth sees 5
    // and raises it to 6. So six nested levels are translated, and a seventh gets its text back
    // unchanged. Because the counter is thread_local, each thread keeps its own count, and
    // translations on different threads do not cut each other short.
    if (profondita >= 6) return messaggio;
    // An RAII guard, so the depth goes back down on every way out of the call, including early
    // returns and exceptions thrown from rileggi. Copying is deleted, so no second object can
    // decrement the counter twice.
    struct Livello {
        Livello() { ++profondita; }
        ~Livello() { --profondita; }
        Livello(const Livello&) = delete;
        Livello& operator=(const Livello&) = delete;
    } livello;
    // Only the exact value "en" selects English. Any other value rebuilds the Italian text, still
    // with its last value reread in that same language.
    const bool en = lingua == QStringLiteral("en");
    // The first match wins, which is why the specific rows come before the general ones at the end
    // of the table. Worked example: "base64 non valido" stops at its own row and becomes "invalid
    // base64". By contrast, "xyz non valido" finds no specific row, reaches "%1 non valido", and
    // gives "invalid xyz".
    for (const Forma& f : forme()) {
        // The anchored schema matches the whole message or nothing; a failed match moves on to the
        // next row.
        const QRegularExpressionMatch m = f.schema.match(messaggio);
        if (!m.hasMatch()) continue;
        // mid(1) drops the whole-match capture, leaving one value per placeholder in the order
        // they appear. The last value is reread only when the Italian shape ends with the
        // placeholder numbered like the count of values. "vault: %1" ends with %1 and has one
        // value, so "vault: sessione salvata non leggibile" becomes "vault: stored session
        // unreadable". "errore di rete (%1)" ends with a parenthesis, so its value stays as it
        // came.
        QStringList valori = m.capturedTexts().mid(1);
        // The value that ends the message is often a message itself (why something failed).
        if (!valori.isEmpty() && f.it.endsWith(QStringLiteral("%") + QString::number(valori.size())))
            valori.last() = rileggi ? rileggi(valori.last()) : messaggioInParole(valori.last(), lingua);
        // In one go: a value that came from outside may hold "%2" itself.
        const QString& testo = en ? f.en : f.it;
        // A single value fills %1 of the chosen text: "avvio: %1" with value "x" gives "start-up:
        // x" in English.
        if (valori.size() == 1) return testo.arg(valori[0]);
        // QString::arg with several strings puts the first value in the lowest-numbered
        // placeholder, the second in the next, and so on. Capture order comes from the Italian
        // text, so value one is what stood at the placeholder written first there.
        if (valori.size() == 2) return testo.arg(valori[0], valori[1]);
        // Three values cover the longest shapes, such as "messaggio «%1» del postino non valido:
        // «%2» deve essere %3". There only the third value, ending the text, has been reread, so
        // "un oggetto" becomes "an object".
        if (valori.size() == 3) return testo.arg(valori[0], valori[1], valori[2]);
        // Reached by rows with no placeholder, whose text in the chosen language is returned as it
        // stands: "vault bloccato" becomes "vault locked".
        return testo;
    }
    // A list of reasons ("totp, campi personalizzati"): each one said again; what is not known
    // stays as it came.
    if (messaggio.contains(QStringLiteral(", "))) {
        // Reached only when no row matched the whole message. A comma inside a matched shape, such
        // as the list after "«%1» è ambiguo: ", is handled by that row and never split here. The
        // split is on comma followed by space only, so "a,b" stays one part.
        QStringList parti = messaggio.split(QStringLiteral(", "));
        bool cambiata = false;
        for (QString& p : parti) {
            // Each part goes through the full lookup of shapes with the same rileggi. These calls
            // nest inside the current level, so they count toward the depth limit too.
            const QString detta = messaggioInParole(p, lingua, rileggi);
            // Worked example: for "totp, campi personalizzati" in English, "totp" comes back
            // unchanged and "campi personalizzati" becomes "custom fields". So cambiata turns
            // true, and the join gives "totp, custom fields".
            cambiata = cambiata || detta != p;
            p = detta;
        }
        // When no part changed, the joined text would equal the input, so the original is returned
        // below instead.
        if (cambiata) return parti.join(QStringLiteral(", "));
    }
    // Messages outside the table come back unchanged, so the person still reads them, only
    // untranslated.
    return messaggio;
}

}  // namespace olmavanti
