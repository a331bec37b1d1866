// A real update, end to end: an installation unpacked from the archive that scripts/rilascio made
// of this build, running; a newer release made by the same script and served by the stand-in
// relay; the check, download and swap; the newer program started from the installation folder,
// which reports its version and removes the older folder at its start.
//
// The application starts an installation only from the update dialog, so the check and the
// installation are driven through an application state in this process, configured as the
// running installation is; the swap waits for that running process and ends it, as the
// application would end itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "aiuto/bus_privato.h"
#include "app/app_stato.h"
#include "core/aggiornamenti/aggiornamenti.h"
#include "core/motore/aiuti_motore.h"
#include "piattaforma/archivio_app.h"
#include "piattaforma/installa_aggiornamento.h"

namespace olmavanti {
namespace {

using namespace prova;
using prove::BusPrivato;
using prove::PortachiaviPrivato;

constexpr const char* kVersioneNuova = "99.0.0";  // what the olmavanti-prova-nuova target reports

// The processes whose executable lies under `cartella` (the installation this test made).
std::vector<pid_t> processiDa(const QString& cartella) {
    std::vector<pid_t> out;
    for (const QFileInfo& p : QDir(QStringLiteral("/proc")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numero = false;
        const pid_t pid = p.fileName().toInt(&numero);
        if (!numero) continue;
        const QString eseguibile = QFileInfo(p.filePath() + QStringLiteral("/exe")).symLinkTarget();
        if (eseguibile.startsWith(cartella + QLatin1Char('/'))) out.push_back(pid);
    }
    return out;
}

std::pair<int, QByteArray> lancia(const QString& programma, const QStringList& argomenti,
                                  const QByteArray& ingresso = {}) {
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(programma, argomenti);
    if (!p.waitForStarted(5000)) return {-1, "non parte: " + programma.toUtf8()};
    p.write(ingresso);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) return {-1, "non finisce: " + programma.toUtf8()};
    return {p.exitCode(), p.readAllStandardOutput() + p.readAllStandardError()};
}

struct AggiornamentoReale : ::testing::Test {
    QTemporaryDir casa;
    std::unique_ptr<BusPrivato> bus;
    std::unique_ptr<PortachiaviPrivato> portachiavi;
    std::unique_ptr<PostinoVero> postino;
    std::string seme, chiave;
    QProcess vecchia;

    QString installazione() const { return casa.filePath(QStringLiteral("programmi/olmavanti")); }

    void SetUp() override {
        static int provePrima = 0;
        if (provePrima++ > 0) GTEST_SKIP() << "serve un processo per prova (ctest le esegue così)";
        bus = std::make_unique<BusPrivato>();
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus->indirizzo().toUtf8());
        portachiavi = std::make_unique<PortachiaviPrivato>(bus->indirizzo());
        // The swap starts the newer program with this process's environment: the same private
        // desktop as the running installation.
        qputenv("XDG_DATA_HOME", casa.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", casa.filePath(QStringLiteral("config")).toUtf8());
        qputenv("QT_QPA_PLATFORM", "offscreen");
        Bytes s(32);
        randombytes_buf(s.data(), s.size());
        seme = b64u(s);
        chiave = Firmatario::daSeme(Sodio::contesto(), s)->pub();
    }

    void TearDown() override {
        if (!bus) return;
        prove::fermaFiglio(vecchia);
        // Whatever the swap started from this test's installation ends with it.
        for (pid_t pid : processiDa(casa.path())) ::kill(pid, SIGTERM);
        attendi([&] { return processiDa(casa.path()).empty(); }, 5s);
        postino.reset();
    }

    // scripts/rilascio VERSION for `eseguibile`, into `uscita`.
    void rilascio(const QString& versione, const QString& eseguibile, const QString& uscita) {
        const auto [codice, testo] =
            lancia(QStringLiteral(OLMAVANTI_DIR_PROVE "/../scripts/rilascio"),
                   {versione, "--build", OLMAVANTI_DIR_BIN "/..", "--eseguibile", eseguibile, "--uscita", uscita},
                   QByteArray::fromStdString(seme + "\n"));
        ASSERT_EQ(codice, 0) << testo.toStdString();
    }
};

TEST_F(AggiornamentoReale, DallaVersioneInstallataAllaNuova) {
    // The installed version: this build, released and unpacked as a person would install it.
    const QString vecchioRilascio = casa.filePath(QStringLiteral("rilascio-vecchio"));
    rilascio(QString::fromLatin1(kVersioneInCorso), QStringLiteral(OLMAVANTI_DIR_BIN "/olmavanti"), vecchioRilascio);
    // The archive carries its own folder: unpacked into a folder of programs, it adds that one.
    const QString programmi = casa.filePath(QStringLiteral("programmi"));
    ASSERT_TRUE(QDir().mkpath(programmi));
    const QString archivioVecchio = vecchioRilascio + QStringLiteral("/olmavanti-") +
                                    QString::fromLatin1(kVersioneInCorso) + QStringLiteral("-linux-x64.tar.gz");
    ASSERT_EQ(lancia(QStringLiteral("tar"), {"-xzf", archivioVecchio, "-C", programmi}).first, 0);
    ASSERT_EQ(QDir(programmi).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("olmavanti")});
    ASSERT_TRUE(QFileInfo::exists(installazione() + QStringLiteral("/.olmavanti-cartella")));

    // The newer release, served by the relay.
    const QString rilasci = casa.filePath(QStringLiteral("rilasci"));
    rilascio(QString::fromLatin1(kVersioneNuova), QStringLiteral(OLMAVANTI_DIR_BIN "/olmavanti-prova-nuova"), rilasci);
    postino = std::make_unique<PostinoVero>(QStringList{QStringLiteral("--rilasci"), rilasci});

    // The installation runs, trusting the test's release key and asking this relay.
    const Json config{{"postino", postino->url()}, {"chiave_rilasci", chiave}};
    const QString dati = casa.filePath(QStringLiteral("data/olmavanti"));
    ASSERT_TRUE(QDir().mkpath(dati));
    {
        QFile f(dati + QStringLiteral("/config.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(config.dump()));
    }
    vecchia.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    vecchia.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    vecchia.start(installazione() + QStringLiteral("/olmavanti"), {QStringLiteral("--nascosta")});
    ASSERT_TRUE(vecchia.waitForStarted(5000));
    ASSERT_TRUE(attendi([&] { return QFile::exists(dati + QStringLiteral("/dispositivo_pub.json")); }, 30s))
        << "the installed version did not start";
    const auto [codiceVecchia, versioneVecchia] =
        lancia(installazione() + QStringLiteral("/olmavanti"), {QStringLiteral("--versione")});
    EXPECT_EQ(versioneVecchia.trimmed().toStdString(), std::string("olmavanti ") + kVersioneInCorso);

    // Check, download and swap, for the running installation.
    ArchivioApp::servizio = QStringLiteral("olmavanti-prova-aggiorna-%1").arg(QCoreApplication::applicationPid());
    AppStato stato;
    esegui(stato.avvia(casa.filePath(QStringLiteral("stato"))));
    for (auto& [k, v] : config.items()) stato.config()[k] = v;
    stato.cartellaTemporanea = casa.filePath(QStringLiteral("temp"));
    InstallazioneAggiornamento::Opzioni o;
    o.cartella = installazione();
    o.pid = vecchia.processId();
    o.termina = [this] { vecchia.terminate(); };
    stato.installazione = std::make_shared<InstallazioneAggiornamento>(o);
    esegui(stato.controllaAggiornamenti(true));
    ASSERT_TRUE(stato.controllo) << stato.erroreAggiornamenti.value_or("").toStdString();
    ASSERT_EQ(stato.controllo->esito, Esito::cePiuNuova);
    EXPECT_EQ(stato.controllo->manifest->versione, kVersioneNuova);
    esegui(stato.installaAggiornamento(), 60s);
    EXPECT_FALSE(stato.erroreAggiornamenti) << stato.erroreAggiornamenti->toStdString();

    // The older process ends; the script swaps and starts the newer one from the same folder.
    ASSERT_TRUE(vecchia.waitForFinished(10000));
    std::vector<pid_t> nuove;
    ASSERT_TRUE(attendi(
        [&] {
            nuove = processiDa(installazione());
            return !nuove.empty();
        },
        20s))
        << "no program started from " << installazione().toStdString();
    ASSERT_EQ(nuove.size(), 1u);
    // The running image reports its version.
    const auto [codice, versione] =
        lancia(QStringLiteral("/proc/%1/exe").arg(nuove[0]), {QStringLiteral("--versione")});
    EXPECT_EQ(codice, 0);
    EXPECT_EQ(versione.trimmed().toStdString(), std::string("olmavanti ") + kVersioneNuova);
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(nuove[0])).symLinkTarget(),
              installazione() + QStringLiteral("/olmavanti"));
    EXPECT_FALSE(QFileInfo::exists(installazione() + QStringLiteral(".nuova")));

    // The older folder is removed by the newer version at its start.
    EXPECT_TRUE(attendi([&] { return !QFileInfo::exists(installazione() + QStringLiteral(".prima")); }, 30s))
        << "the previous version's folder is still there";
    EXPECT_EQ(::kill(nuove[0], 0), 0) << "the newer version did not keep running";
}

}  // namespace
}  // namespace olmavanti
