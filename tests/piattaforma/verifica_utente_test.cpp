// The system's user verification: polkit answered by a stand-in authority that the test starts
// on a private bus (the process's system bus through DBUS_SYSTEM_BUS_ADDRESS); the policy file;
// the meaning of Windows Hello's results.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <memory>

#include <QCoro/QCoroTimer>

#include "aiuto/attendi.h"
#include "piattaforma/verifica_hello.h"
#include "piattaforma/verifica_polkit.h"

namespace olmavanti {
namespace {

using prove::attendi;

class VerificaPolkitProva : public ::testing::Test {
protected:
    // One private bus for the whole suite: the process connects to its system bus once.
    static void SetUpTestSuite() {
        bus_ = new QProcess;
        bus_->start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(bus_->waitForStarted(10000));
        ASSERT_TRUE(bus_->waitForReadyRead(10000));
        indirizzo_ = QString::fromUtf8(bus_->readLine()).trimmed();
        ASSERT_FALSE(indirizzo_.isEmpty());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", indirizzo_.toUtf8());
    }
    static void TearDownTestSuite() {
        bus_->kill();
        bus_->waitForFinished(5000);
        delete bus_;
        bus_ = nullptr;
    }

    void TearDown() override {
        if (finto_) {
            finto_->kill();
            finto_->waitForFinished(5000);
        }
    }

    // Starts the stand-in authority answering `modo` and waits until it owns the name.
    void avviaFinto(const QString& modo) {
        finto_ = std::make_unique<QProcess>();
        finto_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        finto_->start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(OLMAVANTI_DIR_PROVE "/piattaforma/polkit_finto.py"), modo, registro()});
        ASSERT_TRUE(finto_->waitForStarted(10000));
        ASSERT_TRUE(finto_->waitForReadyRead(15000));
        ASSERT_EQ(finto_->readLine().trimmed(), "pronto");
    }

    QString registro() const { return cartella_.filePath(QStringLiteral("chiamata.json")); }
    QJsonObject chiamata() const {
        QFile f(registro());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    static inline QProcess* bus_ = nullptr;
    static inline QString indirizzo_;
    QTemporaryDir cartella_;
    std::unique_ptr<QProcess> finto_;
};

TEST_F(VerificaPolkitProva, OgniRispostaDellAutorita) {
    const struct {
        const char* modo;
        EsitoVerifica atteso;
    } casi[] = {
        {"autorizzato", EsitoVerifica::verificato},
        {"negato", EsitoVerifica::negato},
        {"annullato", EsitoVerifica::negato},
        // polkit answers a D-Bus error for an action whose policy file is not installed.
        {"azione_sconosciuta", EsitoVerifica::impossibile},
        // Not authorized, challenge possible: no authentication agent could ask the person.
        {"senza_agente", EsitoVerifica::impossibile},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.modo);
        avviaFinto(QString::fromLatin1(c.modo));
        VerificaPolkit verifica;
        EXPECT_EQ(attendi(verifica.verifica(QStringLiteral("Approvi «db/prod» (Una volta)?"))), c.atteso);
        EXPECT_EQ(chiamata().value("azione").toString(), QString::fromLatin1(kAzionePolkit));
        TearDown();
        finto_.reset();
        QFile::remove(registro());
    }
}

TEST_F(VerificaPolkitProva, ChiedeDiQuestoProcessoConInterazione) {
    avviaFinto(QStringLiteral("autorizzato"));
    VerificaPolkit verifica;
    ASSERT_EQ(attendi(verifica.verifica(QStringLiteral("Approvi l'elenco dei nomi (Una volta)?"))),
              EsitoVerifica::verificato);
    const QJsonObject c = chiamata();
    EXPECT_EQ(c.value("tipo").toString(), QStringLiteral("unix-process"));
    const QJsonObject s = c.value("soggetto").toObject();
    EXPECT_EQ(s.keys(), QStringList({"pid", "start-time", "uid"}));
    EXPECT_EQ(s.value("pid").toArray()[0].toString(), QStringLiteral("UInt32"));
    EXPECT_EQ(s.value("pid").toArray()[1].toInteger(), ::getpid());
    // The authority read the start time of the pid it was given: the pair names this process.
    EXPECT_EQ(s.value("start-time").toArray()[0].toString(), QStringLiteral("UInt64"));
    EXPECT_EQ(s.value("start-time").toArray()[1].toInteger(), c.value("inizio_letto").toInteger());
    EXPECT_EQ(s.value("uid").toArray()[0].toString(), QStringLiteral("Int32"));
    EXPECT_EQ(s.value("uid").toArray()[1].toInteger(), ::getuid());
    EXPECT_EQ(c.value("azione").toString(), QStringLiteral("org.olmavanti.approva"));
    // polkit refuses any detail from an unprivileged caller: none are sent.
    EXPECT_TRUE(c.value("dettagli").toObject().isEmpty());
    EXPECT_EQ(c.value("flag").toInt(), 1);
    EXPECT_TRUE(c.value("annullamento").toString().startsWith(QStringLiteral("olmavanti-")));
}

TEST_F(VerificaPolkitProva, SenzaServizioOSenzaBus) {
    // Nothing owns the name on the bus.
    EXPECT_EQ(attendi(VerificaPolkit().verifica(QStringLiteral("x"))), EsitoVerifica::impossibile);

    const QDBusConnection assente = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=") + cartella_.filePath(QStringLiteral("nessun-bus")), QStringLiteral("assente"));
    EXPECT_EQ(attendi(VerificaPolkit(assente).verifica(QStringLiteral("x"))), EsitoVerifica::impossibile);
}

TEST_F(VerificaPolkitProva, DialogoSenzaRispostaInTempo) {
    avviaFinto(QStringLiteral("lento"));
    VerificaPolkit verifica;
    verifica.attesa = std::chrono::milliseconds(300);
    QElapsedTimer t;
    t.start();
    // Nobody passed the dialog: not "cannot verify", which would let an optional one through.
    EXPECT_EQ(attendi(verifica.verifica(QStringLiteral("x"))), EsitoVerifica::negato);
    EXPECT_LT(t.elapsed(), 5000);

    // The dialog is withdrawn under the id the check was made with.
    const QString id = chiamata().value("annullamento").toString();
    EXPECT_FALSE(id.isEmpty());
    const auto annullate = [this] {
        QFile f(registro() + QStringLiteral(".annullate"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    for (int i = 0; i < 100 && !annullate().endsWith(u'\n'); ++i)
        QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(50)));
    EXPECT_EQ(annullate(), id + u'\n');
}

TEST(VerificaPolkit, InizioDelProcessoDaStat) {
    const QByteArray coda = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 987654321 20 21";
    EXPECT_EQ(inizioProcesso("42 (olmavanti)" + coda), 987654321u);
    // The command name may hold spaces, parentheses and digits.
    EXPECT_EQ(inizioProcesso("42 (a) b (7) 8)" + coda), 987654321u);
    EXPECT_EQ(inizioProcesso("42 olmavanti S 1 2 3"), std::nullopt);
    EXPECT_EQ(inizioProcesso("42 (x) S 1 2 3"), std::nullopt);
}

TEST(VerificaPolkit, FileDellePolitiche) {
    QFile f(QStringLiteral(OLMAVANTI_DIR_PROVE "/../assets/linux/org.olmavanti.policy"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&f);
    QStringList azioni;
    QMap<QString, QString> predefiniti;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == QLatin1String("action")) azioni << xml.attributes().value("id").toString();
        if (xml.name() == QLatin1String("allow_any") || xml.name() == QLatin1String("allow_inactive") ||
            xml.name() == QLatin1String("allow_active")) {
            const QString nome = xml.name().toString();
            predefiniti[nome] = xml.readElementText();
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(azioni, QStringList{QString::fromLatin1(kAzionePolkit)});
    EXPECT_EQ(predefiniti,
              (QMap<QString, QString>{{"allow_any", "no"}, {"allow_inactive", "no"}, {"allow_active", "auth_self"}}));
}

TEST(VerificaHello, RisultatiDiWindows) {
    const struct {
        int risultato;
        EsitoVerifica atteso;
    } casi[] = {
        {0, EsitoVerifica::verificato},   // Verified
        {1, EsitoVerifica::impossibile},  // DeviceNotPresent
        {2, EsitoVerifica::impossibile},  // NotConfiguredForUser
        {3, EsitoVerifica::impossibile},  // DisabledByPolicy
        {4, EsitoVerifica::negato},       // DeviceBusy: nobody verified, so no optional pass
        {5, EsitoVerifica::negato},       // RetriesExhausted
        {6, EsitoVerifica::negato},       // Canceled
        {7, EsitoVerifica::negato},      {-1, EsitoVerifica::negato},
    };
    for (const auto& c : casi) EXPECT_EQ(esitoHello(c.risultato), c.atteso) << c.risultato;
}

}  // namespace
}  // namespace olmavanti
