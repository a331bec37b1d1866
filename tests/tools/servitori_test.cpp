// The stand-in relay, vault server and the agent's `chiave`, run as separate processes: what a
// newcomer meets first (a download page, a group founded on the first run, pairings that end,
// messages that say what to do).
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>

#include "archivio.h"
#include "core/motore/aiuti_motore.h"
#include "core/motore/aiuti_richieste.h"
#include "tools/esegui_programma.h"

namespace olmavanti {
namespace {

using namespace prova;

using Uscita = Esito;

// Starts a built program from the binary folder with empty standard input, bounded by `limiteMs`
// (30 s unless given).
Uscita lancia(const QString& programma, const QStringList& argomenti, int limiteMs = 30000) {
    return eseguiProgramma(QStringLiteral(OLMAVANTI_DIR_BIN "/") + programma, argomenti, {}, limiteMs);
}

// Sends a GET and spins the event loop through `attendi` until the reply finishes. It returns the
// HTTP status and the body, with status 0 when the reply has no status attribute, and deletes the
// reply itself.
std::pair<int, QByteArray> prendi(const std::string& url) {
    QNetworkAccessManager rete;
    QNetworkReply* r = rete.get(QNetworkRequest(QUrl(QString::fromStdString(url))));
    attendi([&] { return r->isFinished(); });
    const int stato = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray corpo = r->readAll();
    delete r;
    return {stato, corpo};
}

// Overwrites `percorso` with `testo`. The ASSERT only leaves this void helper, not the calling
// test, so a failed open still lets the test continue.
void scrivi(const QString& percorso, const QByteArray& testo) {
    QFile f(percorso);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(testo);
}

// The relay starts on an empty releases folder. The manifest is written afterwards and the same
// relay is asked again, so the page must reflect a manifest that appeared after start-up.
TEST(Postino, LaPaginaDiDownloadEIlSuoIndirizzoDiBase) {
    QTemporaryDir rilasci;
    // Without a manifest the page says so; with one it names the version and links the files.
    PostinoVero vuoto({QStringLiteral("--rilasci"), rilasci.path()});
    auto [stato, corpo] = prendi(vuoto.url() + "/");
    EXPECT_EQ(stato, 200);
    EXPECT_TRUE(corpo.contains("Nessun rilascio pubblicato")) << corpo.toStdString();

    Protocollo p(Sodio::contesto());
    // The manifest is signed with a fresh key under "versioni". The note deliberately contains
    // markup, so the test can check that it is escaped.
    const Json dati = Json::parse(R"({"versione":"0.5.0","creato":1000,"note":"<b>novità</b>",
        "file":{"linux-x64":{"nome":"olmavanti-0.5.0-linux-x64.tar.gz","sha256":"ab","byte":12}}})");
    scrivi(rilasci.filePath(QStringLiteral("versioni.json")),
           QByteArray::fromStdString(p.busta("versioni", dati, *nuovaChiave()).dump()));
    std::tie(stato, corpo) = prendi(vuoto.url());
    EXPECT_EQ(stato, 200);
    EXPECT_TRUE(corpo.contains("Olmavanti 0.5.0")) << corpo.toStdString();
    EXPECT_TRUE(corpo.contains("href=\"scarica/olmavanti-0.5.0-linux-x64.tar.gz\"")) << corpo.toStdString();
    EXPECT_TRUE(corpo.contains("&lt;b&gt;novit")) << "the notes are text, not markup";
}

// The relay is pointed at a founder-key file that does not exist yet, so it has to read the file
// when a group is founded, not only at launch.
TEST(Postino, LaGenesiFissataDaUnFileLettoQuandoServe) {
    QTemporaryDir casa;
    const QString file = casa.filePath(QStringLiteral("dispositivo_pub.json"));
    PostinoVero postino({QStringLiteral("--genesi-da"), file});
    prova::Dispositivo fondatore(postino.url());
    // The application has not made its key yet: founding is refused, naming the file.
    try {
        // `prova::esegui` runs the task to its end. The failure must come with a message naming
        // the missing file, not any generic error.
        prova::esegui(fondatore.motore->creaGruppo("Gruppo", "anna@gruppo.it", "Anna"));
        ADD_FAILURE() << "fondato senza chiave fissata";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("dispositivo_pub.json"), std::string::npos) << e.what();
    }
    // Another device's key in the file: the founder is refused by the ledger's rules.
    scrivi(file, QByteArray::fromStdString(Json{{"pub", nuovaChiave()->pub()}, {"codice", "x"}}.dump()));
    // A second relay reads the same file, now naming a random key's public part, so the founding
    // device's own key does not match it.
    PostinoVero altro({QStringLiteral("--genesi-da"), file});
    prova::Dispositivo intruso(altro.url());
    EXPECT_THROW(prova::esegui(intruso.motore->creaGruppo("G", "x@y.it", "X")), std::exception);

    // The file the application writes at its start: the same relay now lets the founder in.
    scrivi(file, QByteArray::fromStdString(Json{{"pub", fondatore.io->pub()}, {"codice", "x"}}.dump()));
    prova::esegui(fondatore.motore->creaGruppo("Gruppo", "anna@gruppo.it", "Anna"));
    ASSERT_TRUE(fondatore.motore->genesi.has_value());
    EXPECT_EQ(*fondatore.motore->genesi, fondatore.io->pub());
}

TEST(Postino, UnAbbinamentoNonConfermatoScade) {
    // `--durata-abbinamenti 1` makes pairings expire almost at once, so the agent's `abbina` ends
    // with exit code 4 and the expiry message.
    PostinoVero postino({QStringLiteral("--durata-abbinamenti"), QStringLiteral("1")});
    QTemporaryDir agente;
    Chiave abbina(postino.url(), agente.path(), {QStringLiteral("abbina"), QStringLiteral("--nome"), "pc"});
    EXPECT_EQ(abbina.fine(), 4);
    EXPECT_NE(abbina.errori().find("abbinamento scaduto senza conferma"), std::string::npos) << abbina.errori();
    // Forgotten for good: the relay keeps no expired pairing on disk.
    Chiave ancora(postino.url(), agente.path(), {QStringLiteral("abbina"), QStringLiteral("--nome"), "pc"});
    EXPECT_EQ(ancora.fine(), 4);
    EXPECT_LE(postino::Archivio(postino.dati()).raccolta(postino::Raccolta::Abbinamenti).size(), 1u);
}

TEST(Chiave, MessaggiCheDiconoCosaFare) {
    QTemporaryDir agente;
    // Nothing listens on a port that was free a moment ago: the message names the address.
    QTcpServer libero;
    // Port 0 lets the system pick a free port. Closing the listener right after leaves an address
    // on which nothing listens, which the error message must quote in full.
    ASSERT_TRUE(libero.listen(QHostAddress::LocalHost, 0));
    const std::string morto = "http://127.0.0.1:" + std::to_string(libero.serverPort());
    libero.close();
    const Uscita rifiutata =
        lancia(QStringLiteral("chiave"),
               {"abbina", "--nome", "pc", "--postino", QString::fromStdString(morto), "--cartella", agente.path()});
    EXPECT_EQ(rifiutata.codice, 1);
    EXPECT_NE(rifiutata.errori.find("postino " + morto + " non raggiungibile"), std::string::npos) << rifiutata.errori;

    // A computer that has a key but no confirmed pairing is told how to pair.
    PostinoVero postino({QStringLiteral("--durata-abbinamenti"), QStringLiteral("1")});
    Chiave abbina(postino.url(), agente.path(), {QStringLiteral("abbina"), QStringLiteral("--nome"), "pc"});
    abbina.fine();
    // `chiedi` from that folder must exit 1, and its message must both state the problem and show
    // the `chiave abbina --nome` command to run.
    const Uscita chiedi = lancia(QStringLiteral("chiave"),
                                 {"chiedi", "web/stripe", "--campi", "password", "--motivo", "prova", "--postino",
                                  QString::fromStdString(postino.url()), "--cartella", agente.path()});
    EXPECT_EQ(chiedi.codice, 1);
    EXPECT_NE(chiedi.errori.find("computer non abbinato"), std::string::npos) << chiedi.errori;
    EXPECT_NE(chiedi.errori.find("chiave abbina --nome"), std::string::npos) << chiedi.errori;

    // `--aiuto` prints the usage text on standard output, not standard error.
    const Uscita uso = lancia(QStringLiteral("chiave"), {"--aiuto"});
    EXPECT_NE(uso.uscita.find("chiave proponi FILE --motivo TESTO [--sessione FILE] [--etichetta TESTO]"),
              std::string::npos)
        << uso.uscita;
}

// Each case breaks the seed file in one way. The program must exit with 2 and the matching
// message. The same `dati` path is reused across cases, so a folder left behind by one case would
// fail every later check.
TEST(VaultProva, UnSemeSbagliatoNonLasciaNulla) {
    QTemporaryDir d;
    struct Caso {
        QByteArray seme;
        std::string errore;
    };
    for (const Caso& c :
         {Caso{R"({"account": {"email": "io@x.it", "password": "p"}})", "\"account\" deve essere una lista di oggetti"},
          Caso{R"({"account": ["io@x.it"]})", "\"account\" deve contenere oggetti"},
          Caso{R"({"voci": "web/stripe"})", "\"voci\" deve essere una lista di oggetti"},
          Caso{R"({"account": [{"password": "p"}]})", "\"email\" deve essere un testo non vuoto"}}) {
        scrivi(d.filePath(QStringLiteral("seme.json")), c.seme);
        const QString dati = d.filePath(QStringLiteral("dati"));
        const Uscita u = lancia(QStringLiteral("olmavanti-vault-prova"),
                                {"--dati", dati, "--seme", d.filePath(QStringLiteral("seme.json")), "--porta", "0"});
        EXPECT_EQ(u.codice, 2) << c.seme.toStdString();
        EXPECT_NE(u.errori.find(c.errore), std::string::npos) << u.errori;
        EXPECT_FALSE(QFileInfo::exists(dati)) << "a failed first start leaves no data folder";
    }
}

TEST(VaultProva, UnaPortaOccupataNonScriveNulla) {
    QTemporaryDir d;
    QTcpServer occupata;
    ASSERT_TRUE(occupata.listen(QHostAddress::LocalHost, 0));
    const QString dati = d.filePath(QStringLiteral("dati"));
    const Uscita u =
        lancia(QStringLiteral("olmavanti-vault-prova"),
               {"--dati", dati, "--seme", QStringLiteral(OLMAVANTI_DIR_PROVE "/../tools/vault_prova/seme-esempio.json"),
                "--porta", QString::number(occupata.serverPort())});
    EXPECT_EQ(u.codice, 1);
    EXPECT_NE(u.errori.find("impossibile ascoltare su 127.0.0.1:" + std::to_string(occupata.serverPort())),
              std::string::npos)
        << u.errori;
    EXPECT_FALSE(QFileInfo::exists(dati));
}

}  // namespace
}  // namespace olmavanti
