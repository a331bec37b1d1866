// The permissions and settings sections, the update row and the unlock dialog's texts, without
// QML.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>

#include "banco.h"
#include "core/aggiornamenti/aggiornamenti.h"
#include "core/stato/permessi.h"
#include "piattaforma/installa_aggiornamento.h"
#include "ui/riga_aggiornamenti.h"
#include "ui/sblocco.h"
#include "ui/sezione_impostazioni.h"
#include "ui/sezione_permessi.h"

namespace olmavanti {
namespace {

using banco::Banco;
using banco::voceDiProgetto;

QString u(const char* s) {
    return QString::fromUtf8(s);
}

// Gathers one column of a model, row by row in the model's order; a row without the key gives an
// empty string, because an absent QVariant converts to an empty QString.
QStringList colonna(ModelloRighe& m, const char* chiave) {
    QStringList out;
    for (const QVariantMap& r : m.righe()) out << r.value(QString::fromLatin1(chiave)).toString();
    return out;
}

// Tina's group with permissions on an item of Carlo's project, on one of no project of his, and a
// few limits and vault items.
void permessiDiProva(Banco& b) {
    b.gruppo();
    b.sblocca();
    const std::int64_t ora = adesso();
    // Three permissions granted by t1: p1 only for host h1, as a session that ends 1800 seconds
    // (30 minutes) from now; p2 and p3 for any host ("*"), as a token and as a session with no
    // end.
    b.applica(
        b.registro.permesso("t1", b.registro.datiPermesso("p1", "infra/db", "h1", "sessione-minuti", ora + 1800)));
    b.applica(b.registro.permesso("t1", b.registro.datiPermesso("p2", "infra/api", "*", "token-sempre")));
    b.applica(b.registro.permesso("t1", b.registro.datiPermesso("p3", "web/sito", "*", "sessione-sempre")));
    // Limits on three keys: infra/cache once, web/cdn 15 minutes, and infra/db 90 minutes, a value
    // that is not among the offered choices.
    b.applica(b.registro.limite("t1", "infra/cache", "una-volta"));
    b.applica(b.registro.limite("t1", "web/cdn", "minuti:15"));
    b.applica(b.registro.limite("t1", "infra/db", "minuti:90"));
    // The vault's items add infra/zeta and web/zeta, which appear nowhere else; infra/api already
    // has a permission, so the limits list has to list it only once.
    b.stato.vault->voci = {voceDiProgetto("1", "infra/zeta", {"Progetto Infra"}),
                           voceDiProgetto("2", "web/zeta", {"Progetto Web"}),
                           voceDiProgetto("3", "infra/api", {"Progetto Infra"})};
}

TEST(Permessi, DescrizioneENomiDeiComputer) {
    Banco b;
    b.gruppo();
    Permesso p;
    p.tipo = "token";
    // Without an end time, the wording depends only on the kind: token or session.
    EXPECT_EQ(descriviModo(p), u("chi ha il token, sempre"));
    p.tipo = "sessione";
    EXPECT_EQ(descriviModo(p), u("una sessione, sempre"));
    // QDateTime built from a date and a time is in local time. The expected text shows hour and
    // minute with leading zeros, but day and month without them (3/7).
    const QDateTime fine(QDate(2026, 7, 3), QTime(9, 5));
    p.scade = fine.toSecsSinceEpoch();
    EXPECT_EQ(descriviModo(p), u("una sessione, fino alle 09:05 del 3/7"));

    const Stato& s = *b.motore->stato;
    EXPECT_EQ(nomeHost(s, "*"), u("qualunque computer"));
    EXPECT_EQ(nomeHost(s, b.registro.pub("h1")), u("build-01"));
    // A computer no longer paired: the start of its key.
    const std::string altro = b.registro.pub("h-tolto");
    EXPECT_EQ(nomeHost(s, altro), QString::fromStdString(altro.substr(0, 8)));

    EXPECT_EQ(etichettaLimite(u("sempre")), u("tutto"));
    // 240 minutes is a whole number of hours and reads as 4 hours; 90 is not, so it stays in
    // minutes.
    EXPECT_EQ(etichettaLimite(u("minuti:240")), u("fino a 4 ore"));
    EXPECT_EQ(etichettaLimite(u("minuti:90")), u("fino a 90 min"));
    // Six fixed choices. The tests below use index 0 for "una-volta", 1 for 15 minutes and 5 for
    // "tutto".
    EXPECT_EQ(scelteLimite().size(), 6u);
}

TEST(Permessi, IlTitolareVedeTuttoEDecideILimiti) {
    Banco b;
    permessiDiProva(b);
    // The default Banco is Tina, so the section reports her as an owner.
    SezionePermessi s(b.stato, b.azioni());
    EXPECT_TRUE(s.titolare());
    // There are permissions, so there is no empty-list text.
    EXPECT_EQ(s.testoVuoto(), u(""));
    EXPECT_EQ(colonna(*s.permessi(), "titolo"), (QStringList{u("infra/api"), u("infra/db"), u("web/sito")}));
    // The token permission gets the key icon; both session permissions get the terminal icon.
    EXPECT_EQ(colonna(*s.permessi(), "icona"), (QStringList{u("key"), u("terminal"), u("terminal")}));
    const QStringList sotto = colonna(*s.permessi(), "sottotitolo");
    // The subtitle joins the host name, the mode and the granter with " · ", and puts the
    // permission's reason on a line of its own.
    EXPECT_EQ(sotto[0], u("qualunque computer · chi ha il token, sempre · dato da Tina\nserve per il deploy"));
    EXPECT_TRUE(sotto[1].startsWith(u("build-01 · una sessione, fino alle "))) << sotto[1].toStdString();
    EXPECT_EQ(s.spiegazioneLimiti(), u("Il massimo che si può concedere, anche per errore. Abbassarlo vale subito "
                                       "anche per i permessi già dati."));
    // Permissions, then limits, then vault items; once each, sorted.
    EXPECT_EQ(colonna(*s.limiti(), "chiave"),
              (QStringList{u("infra/api"), u("infra/cache"), u("infra/db"), u("infra/zeta"), u("web/cdn"),
                           u("web/sito"), u("web/zeta")}));
    const QList<QVariantMap>& righe = s.limiti()->righe();
    // infra/api has no limit, so its index is 5 ("tutto"); infra/cache ("una-volta") has index 0;
    // web/cdn (15 minutes) has index 1.
    EXPECT_EQ(righe[0].value(QStringLiteral("indice")).toInt(), 5);  // no limit: "tutto"
    EXPECT_EQ(righe[1].value(QStringLiteral("indice")).toInt(), 0);
    EXPECT_EQ(righe[4].value(QStringLiteral("indice")).toInt(), 1);
    // A number of minutes the choices do not name shows as itself, after them.
    const QStringList scelte = righe[2].value(QStringLiteral("scelte")).toStringList();
    // For infra/db's 90 minutes, none of the six choices matches. A seventh entry is appended with
    // its own label, and the row selects it as index 6.
    EXPECT_EQ(scelte.size(), 7);
    EXPECT_EQ(scelte.last(), u("fino a 90 min"));
    EXPECT_EQ(righe[2].value(QStringLiteral("indice")).toInt(), 6);

    // b.eseguite counts the actions actually run. Picking the index the key already has runs none.
    s.scegliLimite(u("infra/api"), 5);  // already so: nothing to write
    EXPECT_EQ(b.eseguite, 0);
    // Index 2 differs from the current 5, so exactly one action runs.
    s.scegliLimite(u("infra/api"), 2);
    EXPECT_EQ(b.eseguite, 1);

    // Revoking asks first; cancelling changes nothing.
    s.chiediRevoca(u("p2"));
    // The confirmation text depends on the permission's kind; p2 is a token permission.
    EXPECT_EQ(s.testoRevoca(), u("Da subito chi ha il token dovrà chiedere di nuovo. Per esserne certi al 100% si "
                                 "cambia anche la chiave."));
    // Refusing clears the pending id and leaves the action count unchanged.
    s.rispondiRevoca(false);
    EXPECT_EQ(s.revocaId(), u(""));
    EXPECT_EQ(b.eseguite, 1);
    s.chiediRevoca(u("p1"));
    // p1 is a session permission, so the wording differs from the token case above.
    EXPECT_TRUE(s.testoRevoca().startsWith(u("Da subito quella sessione dovrà")));
    s.rispondiRevoca(true);
    EXPECT_EQ(b.eseguite, 2);
    // An id that matches no permission never becomes pending, so no question is open.
    s.chiediRevoca(u("non-esiste"));
    EXPECT_EQ(s.revocaId(), u(""));
}

TEST(Permessi, IlCollegaVedeSoloIlSuoENonDecide) {
    // Banco("c1") is Carlo, a colleague rather than an owner.
    Banco b("c1");
    permessiDiProva(b);
    SezionePermessi s(b.stato, b.azioni());
    EXPECT_FALSE(s.titolare());
    // A colleague sees only the infra/ permissions and limits; web/sito, web/cdn and web/zeta are
    // filtered out of both lists.
    EXPECT_EQ(colonna(*s.permessi(), "titolo"), (QStringList{u("infra/api"), u("infra/db")}));
    EXPECT_EQ(colonna(*s.limiti(), "chiave"),
              (QStringList{u("infra/api"), u("infra/cache"), u("infra/db"), u("infra/zeta")}));
    EXPECT_EQ(s.spiegazioneLimiti(), u("Il massimo che si può concedere: lo decide un titolare."));
    // For a colleague, choosing a limit writes nothing, even with an index different from the
    // current one.
    s.scegliLimite(u("infra/api"), 0);
    EXPECT_EQ(b.eseguite, 0);

    Banco vuoto("c1");
    vuoto.gruppo();
    SezionePermessi nessuno(vuoto.stato, vuoto.azioni());
    // With no permissions at all, the empty-list text explains that every request comes as a
    // notification.
    EXPECT_EQ(nessuno.testoVuoto(), u("Nessuno: ogni richiesta ti arriva come notifica."));
}

TEST(Impostazioni, VaultDispositivoECopia) {
    Banco b;
    b.gruppo();
    SezioneImpostazioni s(b.stato, b.azioni());
    EXPECT_EQ(s.vaultTitolo(), u("Vault bloccato"));
    EXPECT_EQ(s.vaultIcona(), u("lock"));
    EXPECT_FALSE(s.sbloccato());
    b.sblocca();
    b.stato.vault->voci = {voceDiProgetto("1", "a", {"A"}), voceDiProgetto("2", "b", {"A"})};
    // The items are written straight into the vault, then notifica() is raised so the section
    // reads the new count, as it would after a real change.
    b.stato.notifica();
    EXPECT_EQ(s.vaultTitolo(), u("Vault sbloccato (2 voci)"));
    EXPECT_EQ(s.vaultIcona(), u("lock_open"));

    const QString pub = s.chiavePubblica();
    EXPECT_EQ(pub, QString::fromStdString(b.registro.pub("t1")));
    // The pairing code's hyphens become U+2011, a non-breaking hyphen, so the code never wraps at
    // a hyphen. The full key follows on the last line.
    EXPECT_EQ(s.dispositivoTesto(), u("di Tina (titolare)\ncodice ") +
                                        QString::fromStdString(codiceAbbinamento(pub.toStdString())).replace(u'-', QChar(0x2011)) +
                                        u("\n") + pub);
    // This writes to the system clipboard, which needs the QGuiApplication that the test binary
    // runs with.
    s.copiaChiave();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), pub);
    // The key is 43 characters long.
    EXPECT_EQ(pub.size(), 43);

    Banco carlo("c1");
    carlo.gruppo();
    SezioneImpostazioni c(carlo.stato, carlo.azioni());
    EXPECT_TRUE(c.dispositivoTesto().startsWith(u("di Carlo (collega)\ncodice ")))
        << c.dispositivoTesto().toStdString();
}

// Polls the condition while processing Qt events in slices of up to 20 ms, stopping once it holds
// or 5000 ms have passed. The result is the condition evaluated once more, so a change that lands
// on the last pass still counts.
bool finche(const std::function<bool()>& condizione) {
    QElapsedTimer t;
    t.start();
    while (!condizione() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condizione();
}

// The group's code, for a device to join; a device that joined without typing it confirms it here.
TEST(Impostazioni, CodiceDelGruppoEConferma) {
    Banco tina;
    tina.gruppo();
    // The genesis key is t1's, so the group code comes from the founder's key.
    tina.motore->genesi = tina.registro.pub("t1");
    SezioneImpostazioni t(tina.stato, tina.azioni());
    const QString codice = QString::fromStdString(codiceAbbinamento(tina.registro.pub("t1")));
    EXPECT_EQ(t.codiceGruppo(), codice);
    // Tina's own key is the genesis, so her group counts as confirmed without her typing the code.
    EXPECT_TRUE(t.gruppoConfermato());  // the founder

    Banco carlo("c1");
    carlo.gruppo();
    // Carlo's genesis is the same key, so he is shown the same code but is not confirmed yet.
    carlo.motore->genesi = carlo.registro.pub("t1");
    SezioneImpostazioni c(carlo.stato, carlo.azioni());
    EXPECT_EQ(c.codiceGruppo(), codice);
    EXPECT_FALSE(c.gruppoConfermato());
    EXPECT_TRUE(c.testoGruppo().contains(u("entrato senza scrivere il codice del gruppo")));
    // Carlo's own device code is not the group's. The refusal arrives asynchronously as an error
    // in the state, which is why the test waits with finche.
    c.confermaGruppo(QString::fromStdString(codiceAbbinamento(carlo.registro.pub("c1"))));
    EXPECT_TRUE(finche([&] { return carlo.stato.errore.has_value(); }));
    EXPECT_TRUE(carlo.stato.errore->contains(u("non coincide")));
    EXPECT_FALSE(c.gruppoConfermato());
    // The comparison accepts the code in lower case and without hyphens.
    c.confermaGruppo(codice.toLower().remove(u'-'));
    EXPECT_TRUE(finche([&] { return c.gruppoConfermato(); }));
    // A successful confirmation leaves no error in the state.
    EXPECT_FALSE(carlo.stato.errore);

    // When the system cannot verify, the settings say so.
    EXPECT_FALSE(c.verificaImpossibile());
    EXPECT_TRUE(c.testoVerifica().isEmpty());
    // The section reads the flag straight from the state; no notification is needed for it.
    carlo.stato.verificaImpossibile = true;
    EXPECT_TRUE(c.verificaImpossibile());
    EXPECT_TRUE(c.testoVerifica().contains(u("non sa verificare chi sei")));
}

TEST(Sblocco, TestiDelTitolareEDelCollega) {
    Banco b;
    b.gruppo();
    EXPECT_EQ(nomeVaultCondiviso(), u("io"));
    EXPECT_EQ(hostVaultPredefinito(), u("127.0.0.1"));
    Sblocco t(b.stato);
    // The owner's title names the shared vault account ("io") at olmavanti.test.
    EXPECT_EQ(t.titolo(), u("Sblocca il vault di io@olmavanti.test"));
    EXPECT_EQ(t.spiegazione(), u("Serve a leggere le chiavi da consegnare. La master password non viene salvata."));
    EXPECT_EQ(t.testoPulsante(), u("Sblocca"));
    EXPECT_FALSE(t.chiediCodice());
    // After _fallito(true, std::nullopt), the button reads "Conferma". The error stays empty
    // because no message was passed.
    t._fallito(true, std::nullopt);
    EXPECT_EQ(t.testoPulsante(), u("Conferma"));
    EXPECT_EQ(t.errore(), u(""));

    Banco c("c1");
    c.gruppo();
    Sblocco s(c.stato);
    EXPECT_EQ(s.titolo(), u("Sblocca il tuo vault"));
    EXPECT_EQ(s.spiegazione(), u("Il tuo account di 127.0.0.1: serve a consegnare le chiavi dei tuoi progetti. La "
                                 "master password non viene salvata e resta solo tua."));

    // Without an engine: an owner unless a colleague's e-mail is configured.
    AppStato senzaMotore;
    // With no engine, whether this is the owner depends only on the "persona" setting: absent
    // means owner, and a colleague's e-mail means not.
    EXPECT_TRUE(titolareQui(senzaMotore));
    senzaMotore.config()["persona"] = "carlo@gruppo.it";
    EXPECT_FALSE(titolareQui(senzaMotore));
    EXPECT_EQ(Sblocco(senzaMotore).titolo(), u("Sblocca il tuo vault"));

    // The home screen's notice opens a fresh dialog each time.
    SezioneImpostazioni imp(b.stato, b.azioni());
    // Each mostraSblocco builds a new dialog. The code request set on the first one does not carry
    // over once it is closed and shown again.
    imp.mostraSblocco();
    Sblocco* primo = imp.sblocco();
    ASSERT_NE(primo, nullptr);
    primo->_fallito(true, std::nullopt);
    imp.chiudiSblocco();
    EXPECT_EQ(imp.sblocco(), nullptr);
    imp.mostraSblocco();
    EXPECT_FALSE(imp.sblocco()->chiediCodice());
}

// Builds a check result for version 0.5.0 with optional notes. When byte > 0 it carries one file
// for kPiattaforma, with a 64-character hash of that size; otherwise the file list stays empty.
std::shared_ptr<Controllo> controllo(Esito esito, std::optional<std::string> note = std::nullopt,
                                     std::int64_t byte = 12345678) {
    auto c = std::make_shared<Controllo>();
    c->esito = esito;
    Manifest m;
    m.versione = "0.5.0";
    m.note = std::move(note);
    if (byte > 0) m.file.push_back({kPiattaforma, FileRilascio{"olmavanti.tar.gz", std::string(64, 'a'), byte}});
    c->manifest = m;
    return c;
}

TEST(RigaAggiornamenti, TestoEPulsante) {
    Banco b;
    b.gruppo();
    // The same row is reused for every case, and each prepara builds on the state the previous
    // case left, so the order of cases matters.
    RigaAggiornamenti r(b.stato);
    struct Caso {
        std::function<void()> prepara;
        QString testo;
        QString pulsante;
        QString testoPulsante;
        bool abilitato;
        QString icona;
    };
    // Every text starts with the running version and a newline.
    const QString prima = u("Questa è la ") + QString::fromLatin1(kVersioneInCorso) + u(".\n");
    const Caso casi[] = {
        {[] {}, prima + u("Non ho ancora controllato."), u("controlla"), u("Controlla"), true, u("verified")},
        {[&] { b.stato.controllo = controllo(Esito::cePiuNuova, "Più veloce."); },
         prima + u("C'è la 0.5.0. Più veloce."), u("aggiorna"), u("Aggiorna"), true, u("system_update")},
        {[&] { b.stato.progressoScaricamento = 0.426; }, prima + u("Sto scaricando: 43%"), u("aggiorna"), u("Aggiorna"),
         false, u("system_update")},
        {[&] {
             // Clearing the download progress re-enables the button.
             b.stato.progressoScaricamento.reset();
             b.stato.controllo = controllo(Esito::aggiornata);
         },
         prima + u("È l'ultima."), u("controlla"), u("Controlla"), true, u("verified")},
        {[&] { b.stato.controllo = controllo(Esito::nonSupportata); },
         prima + u("Da questo sistema si aggiorna a mano."), u("controlla"), u("Controlla"), true, u("verified")},
        {[&] {
             // This changes the check left by the nonSupportata case, adding its reason. The
             // update error is added too, and each appears on a line of its own.
             b.stato.controllo->motivo = "solo per linux-arm64";
             b.stato.erroreAggiornamenti = u("errore di rete (timeout)");
         },
         prima + u("solo per linux-arm64\nerrore di rete (timeout)"), u("controlla"), u("Controlla"), true,
         u("verified")},
        {[&] { b.stato.config()["chiave_rilasci"] = ""; },
         prima + u("Questa installazione non firma i rilasci: gli aggiornamenti si fanno a mano dalla pagina di "
                   "download.\nerrore di rete (timeout)"),
         u(""), u(""), false, u("verified")},
    };
    // In the download case, progress 0.426 reads as 43%, rounded rather than truncated.
    for (const Caso& c : casi) {
        c.prepara();
        SCOPED_TRACE(c.testo.toStdString());
        EXPECT_EQ(r.testo(), c.testo);
        EXPECT_EQ(r.pulsante(), c.pulsante);
        EXPECT_EQ(r.testoPulsante(), c.testoPulsante);
        EXPECT_EQ(r.pulsanteAbilitato(), c.abilitato);
        EXPECT_EQ(r.icona(), c.icona);
        // treRighe holds when the text has at least two newlines, i.e. three lines. The last two
        // cases have exactly that.
        EXPECT_EQ(r.treRighe(), c.testo.count(QLatin1Char('\n')) >= 2);
    }
}

// The package manager's installation says so and never offers to replace itself.
TEST(RigaAggiornamenti, DalGestoreDeiPacchettiNonSiAggiornaDaSe) {
    Banco b;
    b.gruppo();
    b.stato.controllo = controllo(Esito::cePiuNuova);
    InstallazioneAggiornamento::Opzioni o;
    // With the installation folder at /usr/bin, the row adds the package-manager line, and its
    // button stays on "controlla" even though a newer version exists.
    o.cartella = u("/usr/bin");
    b.stato.installazione = std::make_shared<InstallazioneAggiornamento>(o);
    RigaAggiornamenti r(b.stato);
    EXPECT_EQ(r.testo(), u("Questa è la ") + QString::fromLatin1(kVersioneInCorso) +
                             u(".\nC'è la 0.5.0.\nInstallata dal gestore dei pacchetti: si aggiorna con quello (per "
                               "esempio apt)."));
    EXPECT_EQ(r.pulsante(), u("controlla"));
}

TEST(RigaAggiornamenti, DialoghiDiConfermaEAMano) {
    Banco b;
    b.gruppo();
    RigaAggiornamenti r(b.stato);
    // With no check done, aggiornaOra opens no dialog.
    r.aggiornaOra();  // nothing checked: nothing to confirm
    EXPECT_EQ(r.dialogo(), u(""));

    // 12345678 bytes divided by 1048576 is about 11.77, shown as 11.8 MB. With a size of 0 there
    // is no file, so there is no size text.
    EXPECT_EQ(testoDimensione(*controllo(Esito::cePiuNuova)->manifest), u(" (11.8 MB)"));
    EXPECT_EQ(testoDimensione(*controllo(Esito::cePiuNuova, std::nullopt, 0)->manifest), u(""));

    b.stato.controllo = controllo(Esito::cePiuNuova);
    r.aggiornaOra();
    EXPECT_EQ(r.dialogo(), u("conferma"));
    EXPECT_EQ(r.dialogoTitolo(), u("Aggiorno alla 0.5.0?"));
    // Without notes: two paragraphs.
    EXPECT_EQ(r.dialogoTesto(),
              u("Scarico il file (11.8 MB) e ne controllo l'impronta, che è firmata insieme al resto del rilascio.\n\n"
                "Poi l'app si chiude e riparte aggiornata. La versione di adesso resta sul disco accanto, finché la "
                "nuova non è partita bene."));
    EXPECT_EQ(r.dialogoNo(), u("No"));
    EXPECT_EQ(r.dialogoSi(), u("Aggiorna"));
    // Answering no closes the dialog.
    r.rispondi(false);
    EXPECT_EQ(r.dialogo(), u(""));
    b.stato.controllo = controllo(Esito::cePiuNuova, "Novità.");
    // The notes come first, followed by a blank line before the usual paragraphs.
    EXPECT_TRUE(testoConfermaAggiornamento(*b.stato.controllo->manifest).startsWith(u("Novità.\n\nScarico il file")));

    // testoAMano puts the reason, a blank line, then names the version from the current check.
    // Without a check and without a reason, it says "the new version" and nothing else.
    EXPECT_EQ(testoAMano(u("l'impronta del file scaricato non è quella del manifest"), b.stato),
              u("l'impronta del file scaricato non è quella del manifest\n\nApro la pagina di download: il file da "
                "prendere è quello della 0.5.0."));
    b.stato.controllo.reset();
    EXPECT_EQ(testoAMano(std::nullopt, b.stato),
              u("Apro la pagina di download: il file da prendere è quello della versione nuova."));

    // "Apri la pagina" opens the download page.
    QStringList aperte;
    // apri is replaced by a coroutine that only records the address, so the test opens nothing.
    r.apri = [&](QString indirizzo) -> QCoro::Task<bool> {
        aperte << indirizzo;
        co_return true;
    };
    // _apriPagina opens the "Da fare a mano" dialog. Refusing opens nothing; accepting opens
    // paginaDownload() once.
    r._apriPagina(std::nullopt);
    EXPECT_EQ(r.dialogoTitolo(), u("Da fare a mano"));
    EXPECT_EQ(r.dialogoNo(), u("Più tardi"));
    r.rispondi(false);
    EXPECT_TRUE(aperte.isEmpty());
    r._apriPagina(std::nullopt);
    r.rispondi(true);
    EXPECT_EQ(aperte, QStringList{b.stato.paginaDownload()});
}

TEST(RigaAggiornamenti, CartellaNonScrivibileApreSubitoLaPagina) {
    Banco b;
    b.gruppo();
    // The relay is set to a local address. The test expects the page opened to be that address
    // without the trailing slash.
    b.stato.config()["postino"] = "http://127.0.0.1:47999/";
    b.stato.controllo = controllo(Esito::cePiuNuova);
    InstallazioneAggiornamento::Opzioni o;
    // This folder does not exist. Confirming the update then opens the page at once, closes the
    // dialog and records no update error.
    o.cartella = b.cartella.path() + u("/non-esiste/olmavanti");
    b.stato.installazione = std::make_shared<InstallazioneAggiornamento>(o);
    RigaAggiornamenti r(b.stato);
    QStringList aperte;
    r.apri = [&](QString indirizzo) -> QCoro::Task<bool> {
        aperte << indirizzo;
        co_return true;
    };
    r.aggiornaOra();
    r.rispondi(true);
    EXPECT_EQ(aperte, QStringList{u("http://127.0.0.1:47999")});
    EXPECT_EQ(r.dialogo(), u(""));
    EXPECT_FALSE(b.stato.erroreAggiornamenti);
}

}  // namespace
}  // namespace olmavanti
