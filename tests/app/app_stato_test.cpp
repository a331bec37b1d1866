/*
 * Tests how AppStato starts from a folder: the first start creates a device key and id, a second
 * start reuses them unchanged, a bad config or seed leaves the state in phase avvio with an
 * "avvio: " error, and the getters fill in defaults from the config and the environment. The
 * fixture gives each test its own folder and secure-storage service, and its avvia() also checks
 * that each start, even a failing one, emits cambiato exactly once.
 */
#include "app/app_stato.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "core/proto/protocollo.h"
#include "piattaforma/archivio_app.h"

#ifndef Q_OS_WIN
#include <pwd.h>
#include <unistd.h>
#endif

namespace olmavanti {
namespace {

// Each test uses its own secure-storage service, so secrets of one never reach another.
class AvvioApp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cartella.isValid());
        // The test name plus the pid, so each test, and each run, has a secure-storage service of
        // its own.
        ArchivioApp::servizio =
            QStringLiteral("olmavanti-prova-") +
            QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            QString::number(QCoreApplication::applicationPid());
    }
    std::unique_ptr<AppStato> avvia() {
        auto s = std::make_unique<AppStato>();
        int notifiche = 0;
        QObject::connect(s.get(), &AppStato::cambiato, [&] { ++notifiche; });
        QCoro::waitFor(s->avvia(cartella.path()));
        EXPECT_EQ(notifiche, 1);
        return s;
    }
    Json leggiJson(const QString& file) {
        QFile f(cartella.filePath(file));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        return Json::parse(f.readAll().toStdString());
    }
    void scrivi(const QString& file, const QByteArray& testo) {
        QFile f(cartella.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(testo);
    }
    QTemporaryDir cartella;
};

TEST_F(AvvioApp, PrimoESecondoAvvio) {
    auto primo = avvia();
    ASSERT_FALSE(primo->errore) << primo->errore->toStdString();
    EXPECT_EQ(primo->fase, Fase::configurazione);
    const Json pub = leggiJson("dispositivo_pub.json");
    ASSERT_EQ(pub.size(), 2u);
    // Requires pub to be the first key in the file, not only present.
    EXPECT_EQ(pub.begin().key(), "pub");
    EXPECT_EQ(pub["pub"], primo->io().pub());
    EXPECT_EQ(pub["codice"], codiceAbbinamento(primo->io().pub()));
    const Json config = leggiJson("config.json");
    ASSERT_EQ(config.size(), 1u);
    // A lowercase version-4 UUID: the version digit is 4, and the variant digit is 8, 9, a or b.
    static const QRegularExpression uuid4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    EXPECT_TRUE(uuid4.match(QString::fromStdString(config["device_id"].get<std::string>())).hasMatch());
    // The seed is only in the secure storage; no file holds it.
    const auto seme = QCoro::waitFor(primo->archivio().leggi("dispositivo_seme", true));
    ASSERT_TRUE(seme);
    EXPECT_EQ(seme->size(), 43);
    // The default listing is sorted by name, and the seed must not appear in any file.
    EXPECT_EQ(QDir(cartella.path()).entryList(QDir::Files), (QStringList{"config.json", "dispositivo_pub.json"}));

    // Same folder and same service, so the second start must find and reuse what the first one
    // wrote.
    auto secondo = avvia();
    EXPECT_EQ(secondo->io().pub(), primo->io().pub());
    EXPECT_EQ(leggiJson("dispositivo_pub.json"), pub);
    EXPECT_EQ(leggiJson("config.json"), config);
}

TEST_F(AvvioApp, ConfigNonJsonLasciaInAvvio) {
    // One text is not JSON at all and the other is JSON but not an object; both must stop the
    // start.
    for (const QByteArray& cattiva : {QByteArray("{non json"), QByteArray("[1,2]")}) {
        scrivi("config.json", cattiva);
        auto s = avvia();
        EXPECT_EQ(s->fase, Fase::avvio);
        ASSERT_TRUE(s->errore);
        EXPECT_TRUE(s->errore->startsWith("avvio: ")) << s->errore->toStdString();
    }
}

TEST_F(AvvioApp, ConfigConservaLeChiaviEAggiungeDeviceId) {
    // A null device_id is replaced with a string while the other keys are kept.
    scrivi("config.json", R"({"lingua":"en","device_id":null,"email":"a@b.it"})");
    auto s = avvia();
    const Json c = leggiJson("config.json");
    EXPECT_EQ(c["lingua"], "en");
    EXPECT_EQ(c["email"], "a@b.it");
    EXPECT_TRUE(c["device_id"].is_string());
    EXPECT_EQ(s->emailVault(), "a@b.it");
}

TEST_F(AvvioApp, SemeMalformato) {
    // The changed name is used both to plant the short seed and by the start that follows.
    ArchivioApp::servizio += "-seme";
    auto archivio = QCoro::waitFor(ArchivioApp::apri(cartella.path()));
    QCoro::waitFor(archivio->scrivi("dispositivo_seme", "corto", true));
    auto s = avvia();
    EXPECT_EQ(s->fase, Fase::avvio);
    ASSERT_TRUE(s->errore);
    EXPECT_TRUE(s->errore->startsWith("avvio: "));
}

TEST_F(AvvioApp, NomePredefinito) {
    auto s = avvia();
    const QString host = QSysInfo::machineHostName();
    struct Caso {
        const char* username;
        const char* persona;
        QString atteso;
    };
    const QByteArray vecchio = qgetenv("USERNAME");
    for (const Caso& c : {Caso{"mario.rossi@esempio.it", nullptr, "PC di mario.rossi (" + host + ")"},
                          Caso{"mario", nullptr, "PC di mario (" + host + ")"},
                          Caso{"mario", "anna@gruppo.it", "PC di anna (" + host + ")"}}) {
        qputenv("USERNAME", c.username);
        if (c.persona)
            s->config()["persona"] = c.persona;
        else
            s->config().erase("persona");
        EXPECT_EQ(s->nomePredefinito(), c.atteso);
        EXPECT_EQ(s->nome(), c.atteso);
    }
    // Started without USERNAME and USER (a service, a bare shell): the account still has a name.
    const QByteArray user = qgetenv("USER");
    qunsetenv("USERNAME");
    qunsetenv("USER");
    s->config().erase("persona");
    const QString senzaVariabili = s->nomePredefinito();
    // An empty user name would leave a double space after "PC di".
    EXPECT_FALSE(senzaVariabili.startsWith("PC di  ")) << senzaVariabili.toStdString();
#ifndef Q_OS_WIN
    EXPECT_EQ(senzaVariabili, "PC di " + QString::fromLocal8Bit(getpwuid(getuid())->pw_name) + " (" + host + ")");
#endif
    // USER is put back only when it was set before.
    if (!user.isEmpty()) qputenv("USER", user);
    s->config()["nome"] = "Portatile";
    EXPECT_EQ(s->nome(), "Portatile");
    qputenv("USERNAME", vecchio);
    // qputenv with an empty value still defines the variable, so it is removed when it was absent
    // before.
    if (vecchio.isEmpty()) qunsetenv("USERNAME");
}

TEST_F(AvvioApp, GettersConPredefiniti) {
    auto s = avvia();
    // With no postino key the local default is used; collega stays empty until persona is set, and
    // emailVault then follows persona too.
    EXPECT_EQ(s->postino(), "http://127.0.0.1:47017");
    EXPECT_FALSE(s->collega());
    s->config()["postino"] = "http://altro:1";
    s->config()["persona"] = "x@y.z";
    EXPECT_EQ(s->postino(), "http://altro:1");
    EXPECT_EQ(s->collega(), "x@y.z");
    EXPECT_EQ(s->emailVault(), "x@y.z");
}

}  // namespace
}  // namespace olmavanti
