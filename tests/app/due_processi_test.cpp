// The real application, started as separate processes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

namespace {

using ::testing::HasSubstr;

const QString kApp = QStringLiteral(OLMAVANTI_DIR_BIN "/olmavanti");

class DueProcessi : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dati.isValid()); }
    void TearDown() override {
        for (QProcess* p : avviati) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();  // by its own handle: only what this test started
                p->waitForFinished(5000);
            }
            delete p;
        }
    }
    QProcess* avvia(const QStringList& argomenti, const QProcessEnvironment& extra = {}) {
        auto* p = new QProcess();
        avviati.push_back(p);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dati.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_LOGGING_RULES", "olmavanti.*.info=true");
        for (const QString& k : extra.keys()) env.insert(k, extra.value(k));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(kApp, argomenti);
        return p;
    }
    // Reads the process's output until it contains `testo` or the time runs out.
    bool attendi(QProcess* p, const QByteArray& testo, QByteArray& letto, int ms = 15000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            p->waitForReadyRead(100);
            letto += p->readAll();
            if (letto.contains(testo)) return true;
            if (p->state() == QProcess::NotRunning) return false;
        }
        return false;
    }
    QString cartella() const { return dati.path() + "/olmavanti"; }

    QTemporaryDir dati;
    std::vector<QProcess*> avviati;
};

TEST_F(DueProcessi, IlSecondoAvvioMostraIlPrimoEdEsceConZero) {
    QProcess* primo = avvia({"--nascosta"});
    QByteArray uscitaPrimo;
    ASSERT_TRUE(attendi(primo, "olmavanti avviato", uscitaPrimo)) << uscitaPrimo.toStdString();
    EXPECT_FALSE(uscitaPrimo.contains("finestra mostrata"));  // hidden start shows nothing

    QProcess* secondo = avvia({});
    ASSERT_TRUE(secondo->waitForFinished(15000));
    EXPECT_EQ(secondo->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(secondo->exitCode(), 0);
    EXPECT_THAT(secondo->readAll().toStdString(), ::testing::Not(HasSubstr("olmavanti avviato")));

    ASSERT_TRUE(attendi(primo, "finestra mostrata", uscitaPrimo)) << uscitaPrimo.toStdString();
    // The running instance removes the signal file once it has acted on it.
    QElapsedTimer t;
    t.start();
    while (QFile::exists(cartella() + "/mostra.richiesta") && t.elapsed() < 5000) QThread::msleep(20);
    EXPECT_FALSE(QFile::exists(cartella() + "/mostra.richiesta"));
    EXPECT_TRUE(QFile::exists(cartella() + "/istanza.blocco"));
    EXPECT_EQ(primo->state(), QProcess::Running);
}

TEST_F(DueProcessi, SenzaArchivioSicuroNienteInChiaro) {
    QProcessEnvironment env;
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dati.path() + "/nessun-bus");
    QProcess* p = avvia({"--nascosta"}, env);
    QByteArray uscita;
    ASSERT_TRUE(attendi(p, "olmavanti avviato", uscita)) << uscita.toStdString();
    EXPECT_THAT(uscita.toStdString(), HasSubstr("avvio: archivio sicuro del sistema non disponibile"));
    // Nothing but the single-instance lock was written: no seed, no key, no configuration.
    EXPECT_EQ(QDir(cartella()).entryList(QDir::Files), QStringList{"istanza.blocco"});
}

// The data folder is checked before anything is written into it, and its two files are never
// opened through a link: a link planted there would have the application create or overwrite a
// file of the attacker's choosing.
TEST_F(DueProcessi, IlBloccoPiantatoComeLinkNonVieneSeguito) {
    ASSERT_TRUE(QDir().mkpath(cartella()));
    const QString bersaglio = dati.path() + "/bersaglio";
    ASSERT_TRUE(QFile::link(bersaglio, cartella() + "/istanza.blocco"));
    QProcess* p = avvia({"--nascosta"});
    ASSERT_TRUE(p->waitForFinished(15000));
    EXPECT_EQ(p->exitCode(), 1);
    EXPECT_THAT(p->readAll().toStdString(), HasSubstr("impossibile aprire il file di blocco"));
    EXPECT_FALSE(QFileInfo::exists(bersaglio));
}

TEST_F(DueProcessi, LaRichiestaPiantataComeLinkNonVieneScritta) {
    QProcess* primo = avvia({"--nascosta"});
    QByteArray uscita;
    ASSERT_TRUE(attendi(primo, "olmavanti avviato", uscita)) << uscita.toStdString();
    const QString bersaglio = dati.path() + "/bersaglio";
    {
        QFile f(bersaglio);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("intatto");
    }
    ASSERT_TRUE(QFile::link(bersaglio, cartella() + "/mostra.richiesta"));
    QProcess* secondo = avvia({});
    ASSERT_TRUE(secondo->waitForFinished(15000));
    EXPECT_EQ(secondo->exitCode(), 0);
    QFile f(bersaglio);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "intatto");
}

TEST_F(DueProcessi, UnaCartellaDiUnAltroUtenteVieneRifiutata) {
    if (::geteuid() != 0) GTEST_SKIP() << "serve root per dare la cartella a un altro utente";
    ASSERT_TRUE(QDir().mkpath(cartella()));
    ASSERT_EQ(::chown(QFile::encodeName(cartella()).constData(), 65534, 65534), 0);
    QProcess* p = avvia({"--nascosta"});
    ASSERT_TRUE(p->waitForFinished(15000));
    EXPECT_EQ(p->exitCode(), 1);
    EXPECT_THAT(p->readAll().toStdString(), HasSubstr("appartiene a un altro utente"));
    EXPECT_TRUE(QDir(cartella()).isEmpty());
}

// The running program writes no core file and cannot be read by other processes of its user.
TEST_F(DueProcessi, IlProcessoNonLasciaCoreDump) {
    QProcess* p = avvia({"--nascosta"});
    QByteArray uscita;
    ASSERT_TRUE(attendi(p, "olmavanti avviato", uscita)) << uscita.toStdString();
    EXPECT_THAT(uscita.toStdString(), ::testing::Not(HasSubstr("non riesco a proteggere")));
    QFile limiti(QStringLiteral("/proc/%1/limits").arg(p->processId()));
    ASSERT_TRUE(limiti.open(QIODevice::ReadOnly));
    const QString testo = QString::fromLatin1(limiti.readAll());
    static const QRegularExpression core(QStringLiteral("Max core file size\\s+(\\S+)\\s+(\\S+)"));
    const auto m = core.match(testo);
    ASSERT_TRUE(m.hasMatch()) << testo.toStdString();
    EXPECT_EQ(m.captured(1), "0");
    EXPECT_EQ(m.captured(2), "0");
    // A process that is not dumpable has its /proc files owned by root.
    if (::geteuid() != 0) EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/mem").arg(p->processId())).ownerId(), 0u);
}

}  // namespace
