/*
 * Renders the key, settings and permission screens of the home window as named shots for one
 * colour scheme and width. A file-local routine first fills the shared vault items and permission
 * records, once. schermateChiavi then saves the error and connection flags, clears the error and
 * forces a connected state, and drives each section through its list, filter, error, rename,
 * trash, new-item, locked, unlock, update and revoke states. Each direct change to the state is
 * followed by notifica so the window redraws before the next shot, and the flags are restored at
 * the end.
 */
#include <QQuickItem>

#include "core/aggiornamenti/aggiornamenti.h"
#include "scatti.h"
#include "ui/home.h"
#include "ui/radice.h"
#include "ui/sezione_chiavi.h"
#include "ui/sezione_impostazioni.h"
#include "ui/sezione_permessi.h"

namespace olmavanti::schermate {

namespace {

// The vault items and the lasting permissions the pictures show; the state is shared by
// every scheme and width, so it is filled once.
void prepara(banco::Banco& b) {
    // Returns at once when the db-produzione limit applied near the end of this routine already
    // exists, so a second scheme or width does not push the same items and records again.
    if (b.motore->stato->limiti().trova("infra/db-produzione")) return;
    using banco::voceDiProgetto;
    b.stato.vault->voci = {
        voceDiProgetto("v1", "infra/postgres chiave API · fatture, server build-01", {"Progetto Infra"},
                       {"PGHOST", "PGPORT", "PGUSER", "PGSSLMODE"}),
        voceDiProgetto("v2", "infra/stripe chiave API · pagamenti", {"Progetto Infra", "Clienti"}, {},
                       "https://dashboard.stripe.com/apikeys"),
        voceDiProgetto("v3", "web/openrouter token del server di produzione", {"Progetto Web Shop"}),
        voceDiProgetto("v4", "infra/db-produzione", {"Progetto Infra"}, {"porta", "schema"}),
    };
    // v5 has its organisation cleared after construction, which makes it the one item in the list
    // that belongs to no organisation.
    Voce personale = voceDiProgetto("v5", "Posta personale", {});
    personale.organizzazione.reset();
    b.stato.vault->voci.push_back(personale);
    const std::int64_t ora = adesso();
    // The pa permission ends 2400 seconds (40 minutes) after now; pb below has host "*" and no end
    // time.
    b.applica(b.registro.permesso(
        "t1", b.registro.datiPermesso("pa", "infra/db-produzione", "h1", "sessione-minuti", ora + 2400)));
    b.applica(b.registro.permesso(
        "t1", b.registro.datiPermesso("pb", "infra/stripe chiave API · pagamenti", "*", "token-sempre")));
    b.applica(b.registro.limite("t1", "infra/db-produzione", "minuti:60"));
    b.applica(b.registro.limite("t1", "infra/postgres chiave API · fatture, server build-01", "minuti:90"));
}

}  // namespace

void schermateChiavi(Scatti& s, bool scuro, int larghezza) {
    prepara(s.b);
    Home* home = s.finestra.radice().home();
    // Saved here and put back at the end, so shots made with a cleared error and a forced
    // connection leave the state as the caller had it.
    const auto errore = s.b.stato.errore;
    const bool collegato = s.b.motore->collegato;
    s.b.stato.errore.reset();
    s.b.motore->collegato = true;
    s.b.stato.notifica();
    // The status bar above the sections shrinks first.
    s.assesta();

    // Keys: the list with a success message, a failure, then locked.
    SezioneChiavi* chiavi = home->chiavi();
    home->scegliSezione(4);
    // An empty filter shows the whole list; it is emptied again after the filtered shot so that
    // later shots are unfiltered.
    chiavi->impostaFiltro(QString());
    s.scatta(QStringLiteral("chiavi"), scuro, larghezza, 640);
    chiavi->impostaFiltro(QStringLiteral("stripe"));
    s.scatta(QStringLiteral("chiavi-filtro"), scuro, larghezza, 480);
    chiavi->impostaFiltro(QString());
    // A refused write: the message card in the error colours.
    QCoro::waitFor(chiavi->_fai(
        [](Vault&) -> QCoro::Task<void> {
            // The unreachable co_return makes the lambda a coroutine, so the ErroreVault is
            // carried by the task that _fai awaits instead of escaping from the call itself.
            throw ErroreVault("il vault non lascia scrivere qui: serve il permesso di scrittura sulla raccolta");
            co_return;
        },
        QStringLiteral("Fatto.")));
    s.scatta(QStringLiteral("chiavi-errore"), scuro, larghezza, 640);
    chiavi->rinomina(QStringLiteral("v2"));
    s.scatta(QStringLiteral("chiavi-rinomina"), scuro, larghezza, 640);
    chiavi->confermaRinomina(QStringLiteral("infra/db-produzione · copia"));
    s.scatta(QStringLiteral("chiavi-rinomina-errore"), scuro, larghezza, 640);
    // Cancelling the rename, declining the trash and later declining the revoke keep v2, v3 and pb
    // as prepara left them, which matters because prepara does not refill them on the next run.
    chiavi->annullaRinomina();
    chiavi->cestina(QStringLiteral("v3"));
    s.scatta(QStringLiteral("chiavi-cestino"), scuro, larghezza, 640);
    chiavi->rispondiCestino(false);
    chiavi->aggiungi();
    // nuova() can be null, and then both new-item shots are skipped.
    if (SchedaNuova* n = chiavi->nuova()) {
        s.scatta(QStringLiteral("chiavi-nuova-vuota"), scuro, larghezza, 1300);
        n->scegliRaccolta(QStringLiteral("Progetto Web Shop"));
        n->servizio = QStringLiteral("Stripe");
        n->uso = QStringLiteral("del server di produzione");
        n->doveGira = QStringLiteral("server build-01");
        n->aCosaServe.clear();
        // The fields are written directly, so cambiata is emitted by hand for the form to pick
        // them up.
        Q_EMIT n->cambiata();
        s.scatta(QStringLiteral("chiavi-nuova"), scuro, larghezza, 1300);
        chiavi->chiudiNuova();
    }
    // Clearing the credentials gives the locked shots; an empty Credenziali is assigned further
    // down to unlock again.
    s.b.stato.vault->credenziali.reset();
    s.b.stato.notifica();
    s.scatta(QStringLiteral("chiavi-bloccate"), scuro, larghezza, 500);

    // Settings, locked then unlocked, with the unlock dialog in both shapes.
    home->scegliSezione(5);
    SezioneImpostazioni* imp = home->impostazioni();
    s.scatta(QStringLiteral("impostazioni-bloccato"), scuro, larghezza, 1000);
    imp->mostraSblocco();
    s.scatta(QStringLiteral("sblocco"), scuro, larghezza, 700);
    if (Sblocco* sb = imp->sblocco()) {
        // The second-factor field as it shows after the server asked for it.
        sb->_fallito(true, std::nullopt);
        s.scatta(QStringLiteral("sblocco-2fa"), scuro, larghezza, 700);
    }
    imp->chiudiSblocco();
    s.b.stato.vault->credenziali = Credenziali{};
    // A finished check reporting a newer release, with a manifest of one file for kPiattaforma, so
    // the settings shot has an update to offer.
    auto controllo = std::make_shared<Controllo>();
    controllo->esito = Esito::cePiuNuova;
    Manifest m;
    m.versione = "0.5.0";
    m.note = "Le richieste arrivano anche con il vault bloccato; notifiche più brevi.";
    m.file.push_back({kPiattaforma, FileRilascio{"olmavanti.tar.gz", std::string(64, 'a'), 12345678}});
    controllo->manifest = m;
    s.b.stato.controllo = controllo;
    s.b.stato.notifica();
    s.scatta(QStringLiteral("impostazioni"), scuro, larghezza, 1000);
    imp->aggiornamenti()->aggiornaOra();
    s.scatta(QStringLiteral("aggiorna-conferma"), scuro, larghezza, 700);
    // Declines the confirmation; _apriPagina then opens the manual-update page with the mismatch
    // message, and the second rispondi(false) closes it.
    imp->aggiornamenti()->rispondi(false);
    imp->aggiornamenti()->_apriPagina(QStringLiteral("l'impronta del file scaricato non è quella del manifest"));
    s.scatta(QStringLiteral("aggiorna-a-mano"), scuro, larghezza, 700);
    imp->aggiornamenti()->rispondi(false);
    // Progress and a network error are shown together; all three update fields are cleared
    // afterwards and assesta runs once more.
    s.b.stato.progressoScaricamento = 0.42;
    s.b.stato.erroreAggiornamenti = QStringLiteral("errore di rete (timeout)");
    s.b.stato.notifica();
    s.scatta(QStringLiteral("impostazioni-scarica"), scuro, larghezza, 1000);
    s.b.stato.progressoScaricamento.reset();
    s.b.stato.erroreAggiornamenti.reset();
    s.b.stato.controllo.reset();
    s.b.stato.notifica();
    s.assesta();

    // Permissions, with the revoke confirmation.
    home->scegliSezione(1);
    s.scatta(QStringLiteral("permessi"), scuro, larghezza, 800);
    // pb is the permission without an end time applied in prepara.
    home->permessi()->chiediRevoca(QStringLiteral("pb"));
    s.scatta(QStringLiteral("permessi-revoca"), scuro, larghezza, 800);
    home->permessi()->rispondiRevoca(false);

    s.b.stato.errore = errore;
    s.b.motore->collegato = collegato;
    s.b.stato.notifica();
}

}  // namespace olmavanti::schermate
