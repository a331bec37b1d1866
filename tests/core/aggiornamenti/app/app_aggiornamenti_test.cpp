// The application state's update checks and installation against a release server on
// 127.0.0.1, and the command-line manifest tools. Runs inside scripts/con-portachiavi.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include "app/app_stato.h"
#include "banco_aggiornamenti.h"
#include "core/aggiornamenti/aggiornamenti.h"
#include "piattaforma/archivio_app.h"
#include "piattaforma/installa_aggiornamento.h"
#include "rilasci_prova.h"

using namespace olmavanti;
using namespace olmavanti::prova;

namespace {

// A background check contacts the server only when at least a day has passed since the stored
// "aggiornamenti_controllato" stamp. Passing true skips that gate. After each check that went out,
// the stamp and "manifest_visto" (the manifest's creato, here 1000) are written to the
// configuration.
TEST_F(AppAggiornamenti, AlPiuUnContattoAlGiornoSalvoRichiesta) {
    pubblica("0.5.0", 1000, rilascio());
    attendi(stato.controllaAggiornamenti());
    EXPECT_EQ(server.richieste, 1);
    ASSERT_TRUE(stato.controllo);
    EXPECT_EQ(stato.controllo->esito, Esito::cePiuNuova);
    EXPECT_EQ(configIntero("manifest_visto"), 1000);
    // The stored stamp is in seconds; up to 2 seconds of drift from now is tolerated.
    EXPECT_LE(std::abs(configIntero("aggiornamenti_controllato") - adesso()), 2);
    EXPECT_FALSE(stato.erroreAggiornamenti);

    attendi(stato.controllaAggiornamenti());  // within the day: no contact
    EXPECT_EQ(server.richieste, 1);
    attendi(stato.controllaAggiornamenti(true));  // asked by the person
    EXPECT_EQ(server.richieste, 2);
    // Setting the stamp to now minus 86401 puts it one second beyond a day, so the next background
    // check goes out without being forced.
    stato.config()["aggiornamenti_controllato"] = adesso() - 86401;
    attendi(stato.controllaAggiornamenti());
    EXPECT_EQ(server.richieste, 3);

    // What was learnt survives a restart: it is in the stored configuration.
    const Json salvata = Json::parse(attendi(stato.archivio().leggi(QStringLiteral("config")))->toStdString());
    // The stored configuration is read back through the archive, not the in-memory object, so
    // these values have really been written out.
    EXPECT_EQ(salvata["manifest_visto"], 1000);
    EXPECT_EQ(salvata["chiave_rilasci"], rilasci->pub());
}

// A refused manifest or a network failure leaves everything as it was: the same controllo pointer,
// the same seen creato, the same check stamp.
TEST_F(AppAggiornamenti, UnControlloFallitoNonToccaNulla) {
    pubblica("0.5.0", 1000, rilascio());
    attendi(stato.controllaAggiornamenti(true));
    const auto primo = stato.controllo;

    // An older manifest is refused and said so.
    server.pubblica(firmaManifest(datiManifest("0.6.0", 999), *rilasci));
    // The stamp of 5 seconds makes the background check due. Finding it still 5 afterwards shows
    // that a refused manifest does not refresh the stamp.
    stato.config()["aggiornamenti_controllato"] = 5;
    attendi(stato.controllaAggiornamenti());
    EXPECT_EQ(stato.erroreAggiornamenti,
              QStringLiteral("manifest più vecchio di quello già visto: non si torna indietro"));
    EXPECT_EQ(stato.controllo, primo);
    EXPECT_EQ(configIntero("manifest_visto"), 1000);
    EXPECT_EQ(configIntero("aggiornamenti_controllato"), 5);

    // The network failing: quiet in the background, explained when asked.
    QTcpServer chiuso;
    // Listening on port 0 gets a free local port. Closing it straight after leaves an address that
    // refuses connections.
    chiuso.listen(QHostAddress::LocalHost, 0);
    stato.config()["postino"] = QStringLiteral("http://127.0.0.1:%1").arg(chiuso.serverPort()).toStdString();
    chiuso.close();
    // In the background the network error is swallowed, so erroreAggiornamenti stays empty.
    attendi(stato.controllaAggiornamenti());
    EXPECT_FALSE(stato.erroreAggiornamenti);
    attendi(stato.controllaAggiornamenti(true));
    ASSERT_TRUE(stato.erroreAggiornamenti);
    EXPECT_TRUE(stato.erroreAggiornamenti->startsWith(QStringLiteral("non riesco a controllare: errore di rete (")))
        << stato.erroreAggiornamenti->toStdString();
    EXPECT_EQ(stato.controllo, primo);
}

TEST_F(AppAggiornamenti, SenzaChiaveNessunControllo) {
    pubblica("0.5.0", 1000, rilascio());
    // An empty key disables checks entirely, even forced ones and the periodic timer: no request
    // is made and no timer is created.
    stato.config()["chiave_rilasci"] = "";
    attendi(stato.controllaAggiornamenti(true));
    stato.avviaControlloAggiornamenti();
    EXPECT_EQ(stato.timerAggiornamenti, nullptr);
    EXPECT_EQ(server.richieste, 0);
    EXPECT_FALSE(stato.controllo);
    // Absent, the built-in key is used.
    stato.config().erase("chiave_rilasci");
    EXPECT_EQ(stato.chiaveRilasci(), QStringLiteral("aitBsu6dj9ZYU99LPpe9u1Us2FAeM6nZHv5SeuIah6w"));
    // SetUp stored postino with a trailing slash, and the expected page is the server URL without
    // it.
    EXPECT_EQ(stato.paginaDownload(), server.url());
}

// The first check fires after 50 ms and then every 400 ms. In 250 ms only the first one runs. Over
// the next second two or three ticks fire, but the once-a-day gate keeps the count at 1.
TEST_F(AppAggiornamenti, ControlliPeriodici) {
    pubblica("0.5.0", 1000, rilascio());
    tempiAggiornamenti().primoControllo = std::chrono::milliseconds(50);
    tempiAggiornamenti().periodo = std::chrono::milliseconds(400);
    stato.avviaControlloAggiornamenti();
    ASSERT_NE(stato.timerAggiornamenti, nullptr);
    gira(std::chrono::milliseconds(250));
    EXPECT_EQ(server.richieste, 1);  // the first one
    // The ticks go on, but contact the server only once a day.
    gira(std::chrono::milliseconds(1000));
    EXPECT_EQ(server.richieste, 1);
    // With no minimum interval, the new timer's ticks at about 50, 450 and 850 ms all reach the
    // server. That gives at least 3 requests, and the bounds of 3 to 5 allow for scheduling
    // jitter.
    tempiAggiornamenti().intervalloMinimoSecondi = 0;
    stato.avviaControlloAggiornamenti();  // replaces the timer
    gira(std::chrono::milliseconds(1000));
    EXPECT_GE(server.richieste, 3);
    EXPECT_LE(server.richieste, 5);
    // Stopping the timer keeps it from firing after the test, once TearDown has restored the
    // normal timings.
    stato.timerAggiornamenti->stop();
}

TEST_F(AppAggiornamenti, InstallazioneCompletaConProgresso) {
    // Both the old and the new fake executable append a line to this file, so its content shows
    // which version was started.
    qputenv("OLMAVANTI_PROVA_AVVII", QFile::encodeName(tmp.path() + QStringLiteral("/avvii.txt")));
    // Before any check there is no manifest, so installing fails straight away.
    EXPECT_EQ(installa(), "non c'è niente da installare");
    // 12 MiB of random filler makes the download long enough to produce many progress updates.
    pubblica("0.5.0", 1000, rilascio(true, 12 * 1024 * 1024));
    attendi(stato.controllaAggiornamenti(true));
    const QString cartella = tmp.path() + QStringLiteral("/app/olmavanti");
    installazioneDiProva(cartella);
    // The count is reset so that only the notifications caused by the installation are bounded
    // below.
    notifiche = 0;

    EXPECT_EQ(installa(), "");
    // terminazioni counts calls to the installer's termina callback; one call means the installer
    // asked this application to end.
    EXPECT_EQ(terminazioni, 1);
    EXPECT_FALSE(stato.installando);
    EXPECT_FALSE(stato.progressoScaricamento);
    EXPECT_FALSE(stato.erroreAggiornamenti);
    // About fifty redraws for some two hundred chunks, the last at completion.
    ASSERT_FALSE(progressi.empty());
    EXPECT_GE(progressi.size(), 10u);
    EXPECT_LE(progressi.size(), 53u);
    // At most 53 progress redraws, plus a few notifications for state changes with no download in
    // progress.
    EXPECT_LE(notifiche, 56);
    EXPECT_DOUBLE_EQ(progressi.back(), 1.0);

    inCorso.kill();
    ASSERT_TRUE(inCorso.waitForFinished(5000));
    QDeadlineTimer entro(std::chrono::seconds(15));
    while (!QFileInfo::exists(tmp.path() + QStringLiteral("/avvii.txt")) && !entro.hasExpired()) QThread::msleep(50);
    // The extra pause gives a second start time to append its line, so the exact match below also
    // proves that only the new version ran.
    QThread::msleep(300);
    QFile avvii(tmp.path() + QStringLiteral("/avvii.txt"));
    ASSERT_TRUE(avvii.open(QIODevice::ReadOnly));
    EXPECT_EQ(avvii.readAll(), "nuova\n");
    EXPECT_TRUE(QFileInfo::exists(cartella + QStringLiteral("/dati.bin")));
    // The previous installation is kept beside the new one as a ".prima" sibling folder, still
    // holding the old executable.
    EXPECT_TRUE(QFileInfo::exists(cartella + QStringLiteral(".prima/olmavanti")));
    attendi(stato.buttaVersionePrecedente());
    EXPECT_FALSE(QFileInfo::exists(cartella + QStringLiteral(".prima")));
}

TEST_F(AppAggiornamenti, ErroriDellInstallazioneNellaRiga) {
    // With false, the release puts the executable under dentro/, so the archive has no top-level
    // olmavanti and is refused.
    pubblica("0.5.0", 1000, rilascio(false));
    attendi(stato.controllaAggiornamenti(true));
    installazioneDiProva(tmp.path() + QStringLiteral("/app/olmavanti"));
    EXPECT_EQ(installa(), "nell'archivio non c'è olmavanti: non lo installo");
    EXPECT_EQ(stato.erroreAggiornamenti, QStringLiteral("nell'archivio non c'è olmavanti: non lo installo"));
    EXPECT_FALSE(stato.installando);
    EXPECT_FALSE(stato.progressoScaricamento);
    // A failed installation never asks the application to end.
    EXPECT_EQ(terminazioni, 0);

    // A higher creato (1001) is needed to get past the seen value. false publishes 64 zeros as the
    // digest, so the download is refused.
    pubblica("0.5.1", 1001, rilascio(), false);
    attendi(stato.controllaAggiornamenti(true));
    EXPECT_EQ(installa(), "l'impronta del file scaricato non è quella del manifest");
    EXPECT_EQ(stato.erroreAggiornamenti, QStringLiteral("l'impronta del file scaricato non è quella del manifest"));

    // A folder holding what the release did not put there, or the package manager's
    // installation: refused before anything is downloaded, with the reason in the row.
    pubblica("0.5.2", 1002, rilascio());
    attendi(stato.controllaAggiornamenti(true));
    const QString cartella = tmp.path() + QStringLiteral("/app/olmavanti");
    scriviFile(cartella + QStringLiteral("/appunti.txt"), "miei");
    // The request count is recorded to prove that the refusal comes before any download.
    const int richiestePrima = server.richieste;
    const std::string estranei = installa();
    // rfind with position 0 is a starts-with test; the message may carry more text after the list
    // of stray files.
    EXPECT_EQ(
        estranei.rfind(
            "nella cartella " + cartella.toStdString() + " ci sono file che non vengono dal rilascio (appunti.txt)", 0),
        0u)
        << estranei;
    EXPECT_EQ(stato.erroreAggiornamenti, QString::fromStdString(estranei));
    EXPECT_EQ(server.richieste, richiestePrima);
    EXPECT_TRUE(QFileInfo::exists(cartella + QStringLiteral("/appunti.txt")));
    EXPECT_FALSE(stato.installando);

    // A package list that contains the folder's executable path marks this installation as one
    // installed by the package manager.
    InstallazioneAggiornamento::Opzioni pacchetto;
    pacchetto.cartella = cartella;
    pacchetto.elenchiPacchetti = tmp.path() + QStringLiteral("/olmavanti.list");
    scriviFile(pacchetto.elenchiPacchetti, "/.\n" + QFile::encodeName(cartella) + "/olmavanti\n");
    stato.installazione = std::make_shared<InstallazioneAggiornamento>(pacchetto);
    EXPECT_TRUE(stato.dalGestorePacchetti());
    EXPECT_EQ(installa(),
              "questa installazione viene dal gestore dei pacchetti: si aggiorna con quello (per esempio apt)");
    EXPECT_EQ(terminazioni, 0);

    // Where the application cannot write, the person is asked for permission instead.
    InstallazioneAggiornamento::Opzioni o;
    // Its parent folder does not exist, so the application cannot write there.
    o.cartella = tmp.path() + QStringLiteral("/non-esiste/olmavanti");
    stato.installazione = std::make_shared<InstallazioneAggiornamento>(o);
    notifiche = 0;
    // This sentinel is thrown instead of a readable message. It causes no state notification and
    // leaves installando off.
    EXPECT_EQ(installa(), "permesso-installazione");
    EXPECT_EQ(notifiche, 0);
    EXPECT_FALSE(stato.installando);
}

// olmavanti-cli manifest firma / verifica, cross-checked with PyNaCl.
TEST(CliManifest, FirmaEVerifica) {
    QTemporaryDir tmp;
    const QString cli = QStringLiteral(OLMAVANTI_DIR_BIN "/olmavanti-cli");
    QProcess py;
    // The Python script prints a fresh Ed25519 seed and its public key, both in URL-safe base64
    // with no padding.
    py.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"), QStringLiteral("import nacl.signing,base64\n"
                                              "k=nacl.signing.SigningKey.generate()\n"
                                              "b=lambda x: base64.urlsafe_b64encode(bytes(x)).rstrip(b'=').decode()\n"
                                              "print(b(k._seed)); print(b(k.verify_key))")});
    ASSERT_TRUE(py.waitForFinished(20000));
    const QList<QByteArray> chiavi = py.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(chiavi.size(), 2);
    const QString dati = tmp.path() + QStringLiteral("/dati.json");
    // A payload the CLI accepts: a x.y.z version, a creato time and one file entry with a
    // 64-hex-character digest.
    scriviFile(dati,
               "{\"versione\":\"0.5.0\",\"creato\":1700000000,\"file\":{\"linux-x64\":{\"nome\":\"o.tar.gz\","
               "\"sha256\":\"" +
                   QByteArray(64, 'c') + "\",\"byte\":9}}}");

    // Runs the CLI with the given stdin, then closes the write channel so the tool sees end of
    // input. Returns the exit code, stdout and stderr.
    auto esegui = [&](const QStringList& argomenti, const QByteArray& ingresso = {}) {
        QProcess p;
        p.start(cli, argomenti);
        p.write(ingresso);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(20000));
        return std::make_tuple(p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError());
    };
    // The seed is read from stdin, not from the command line.
    const auto [codice, manifest, errori] = esegui({"manifest", "firma", dati}, chiavi[0] + "\n");
    ASSERT_EQ(codice, 0) << errori.toStdString();
    const QString file = tmp.path() + QStringLiteral("/versioni.json");
    scriviFile(file, manifest);

    // PyNaCl verifies the signature over the domain-separated payload.
    QProcess verifica;
    // The envelope must have tipo "versioni" and v 1. The signature must cover the prefix
    // "olmavanti/v1/versioni\n" plus the decoded dati, and must verify with the key embedded in
    // the envelope.
    verifica.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral(
             "import json,base64,sys,nacl.signing\n"
             "u=lambda s: base64.urlsafe_b64decode(s+'='*(-len(s)%4))\n"
             "b=json.load(open(sys.argv[1]))\n"
             "assert b['tipo']=='versioni' and b['v']==1\n"
             "nacl.signing.VerifyKey(u(b['chiave'])).verify(b'olmavanti/v1/versioni\\n'+u(b['dati']),u(b['firma']))\n"
             "assert json.loads(u(b['dati']))['creato']==1700000000\n"
             "print(b['chiave'])"),
         file});
    ASSERT_TRUE(verifica.waitForFinished(20000));
    EXPECT_EQ(verifica.exitCode(), 0) << verifica.readAllStandardError().toStdString();
    // The CLI embedded the public key that matches the seed it was given.
    EXPECT_EQ(verifica.readAllStandardOutput().trimmed(), chiavi[1]);

    const QString chiave = QString::fromLatin1(chiavi[1]);
    auto [c1, payload, e1] = esegui({"manifest", "verifica", file, "--chiave", chiave});
    EXPECT_EQ(c1, 0) << e1.toStdString();
    EXPECT_EQ(Json::parse(payload.toStdString())["versione"], "0.5.0");
    // --visto is one second after creato (1700000000), so the anti-rollback check fails: exit code
    // 1 and nothing on stdout.
    auto [c2, o2, e2] = esegui({"manifest", "verifica", file, "--chiave", chiave, "--visto", "1700000001"});
    EXPECT_EQ(c2, 1);
    EXPECT_TRUE(o2.isEmpty());
    EXPECT_EQ(e2.trimmed(), QByteArray("manifest più vecchio di quello già visto: non si torna indietro"));
    // A key other than the signer's is refused with the wrong-key message.
    auto [c3, o3, e3] =
        esegui({"manifest", "verifica", file, "--chiave", "aitBsu6dj9ZYU99LPpe9u1Us2FAeM6nZHv5SeuIah6w"});
    EXPECT_EQ(c3, 1);
    EXPECT_EQ(e3.trimmed(), QByteArray("il manifest è firmato da una chiave che non è quella dei rilasci"));
    // A payload a client would refuse is not signed; a bad seed is refused.
    scriviFile(dati, "{\"versione\":\"0.5\",\"creato\":1}");
    auto [c4, o4, e4] = esegui({"manifest", "firma", dati}, chiavi[0]);
    EXPECT_EQ(c4, 1);
    EXPECT_EQ(e4.trimmed(), QByteArray("versione non nella forma x.y.z"));
    scriviFile(dati, "{\"versione\":\"0.5.0\",\"creato\":1}");
    // A seed of the wrong length gives a non-zero exit code, and no manifest is written.
    auto [c5, o5, e5] = esegui({"manifest", "firma", dati}, "corto");
    EXPECT_NE(c5, 0);
    EXPECT_TRUE(o5.isEmpty());
}

}  // namespace
