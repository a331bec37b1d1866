// The application's vault session against the stand-in vault server and a real Secret Service:
// unlock, restore at start-up, refused refresh, lock, second factor.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <nlohmann/json.hpp>

#include "aiuto/attendi.h"
#include "app/app_stato.h"
#include "core/vault/vault.h"
#include "piattaforma/archivio_app.h"

namespace olmavanti {
namespace {

const char* const kSeme = R"({
  "account": [
    {"email": "io@prova.test", "password": "pw di io", "iterazioni": 5000},
    {"email": "anna@prova.test", "password": "pw di anna", "iterazioni": 5000, "totp": "JBSWY3DPEHPK3PXP"}
  ],
  "organizzazioni": [{"nome": "Gruppo", "membri": ["io@prova.test"]}],
  "raccolte": [{"nome": "web", "organizzazione": "Gruppo", "scrittura": ["io@prova.test"]}],
  "voci": [{"nome": "web/stripe", "raccolte": ["web"], "password": "sk_1"}]
})";

class VaultApp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cartella.isValid() && dati.isValid());
        ArchivioApp::servizio =
            QStringLiteral("olmavanti-prova-vault-") +
            QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            QString::number(QCoreApplication::applicationPid());
        QFile seme(dati.filePath(QStringLiteral("seme.json")));
        ASSERT_TRUE(seme.open(QIODevice::WriteOnly));
        seme.write(kSeme);
        seme.close();
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        server.start(QStringLiteral(OLMAVANTI_DIR_BIN "/olmavanti-vault-prova"),
                     {QStringLiteral("--dati"), dati.filePath(QStringLiteral("stato")), QStringLiteral("--seme"),
                      seme.fileName(), QStringLiteral("--porta"), QStringLiteral("0")});
        ASSERT_TRUE(server.waitForStarted(10000));
        QByteArray riga;
        while (!riga.contains('\n')) {
            ASSERT_TRUE(server.waitForReadyRead(60000)) << "il server di prova non dice la porta";
            riga += server.readAllStandardOutput();
        }
        const QByteArray porta = riga.trimmed().split(' ').value(1);
        QFile config(cartella.filePath(QStringLiteral("config.json")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QByteArray(R"({"vault":"http://127.0.0.1:)") + porta + "\"}");
    }
    void TearDown() override {
        if (server.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
            if (!server.waitForFinished(5000)) server.kill();
        }
    }
    std::unique_ptr<AppStato> avvia() {
        auto s = std::make_unique<AppStato>();
        prove::attendi(s->avvia(cartella.path()));
        return s;
    }
    std::optional<Json> voceVault(AppStato& s) {
        auto t = prove::attendi(s.archivio().leggi(QStringLiteral("vault"), true));
        if (!t) return std::nullopt;
        return Json::parse(t->toStdString());
    }

    QTemporaryDir cartella, dati;
    QProcess server;
};

TEST_F(VaultApp, SbloccoRipristinoEBlocco) {
    auto a = avvia();
    ASSERT_FALSE(a->errore) << a->errore->toStdString();
    EXPECT_FALSE(a->vaultSbloccato());
    EXPECT_EQ(a->vault->deviceName, "Olmavanti \xC2\xB7 " + a->nome().toStdString());
    prove::attendi(a->sbloccaVault(QStringLiteral("io@prova.test"), QStringLiteral("pw di io"), std::nullopt));
    EXPECT_TRUE(a->vaultSbloccato());
    EXPECT_EQ(a->vault->voci.size(), 1u);
    EXPECT_EQ(a->config()["email"], "io@prova.test");
    EXPECT_EQ(a->emailVault(), QStringLiteral("io@prova.test"));
    const auto salvata = voceVault(*a);
    ASSERT_TRUE(salvata);
    std::vector<std::string> chiavi;
    for (const auto& [k, _] : salvata->items()) chiavi.push_back(k);
    EXPECT_EQ(chiavi, (std::vector<std::string>{"refresh", "chiave", "ricorda"}));
    EXPECT_EQ((*salvata)["chiave"], base64(a->vault->credenziali->chiave->vista()));
    EXPECT_TRUE((*salvata)["ricorda"].is_null());

    // The next start restores the session: refresh first, then a sync.
    auto b = avvia();
    ASSERT_FALSE(b->errore) << b->errore->toStdString();
    ASSERT_TRUE(b->vaultSbloccato());
    EXPECT_EQ(b->vault->voci.size(), 1u);
    EXPECT_FALSE(b->vault->credenziali->accessToken.empty());
    // The server hands out a new refresh token at each use and forgets the old one: the stored
    // session follows, or the next start could not restore it.
    EXPECT_NE(b->vault->credenziali->refresh, (*salvata)["refresh"]);
    bool seguito = false;  // each read of the stored item lets the pending write go on
    for (int i = 0; i < 200 && !seguito; ++i) seguito = (*voceVault(*b))["refresh"] == b->vault->credenziali->refresh;
    EXPECT_TRUE(seguito);
    b.reset();
    b = avvia();
    ASSERT_FALSE(b->errore) << b->errore->toStdString();
    ASSERT_TRUE(b->vaultSbloccato());

    prove::attendi(b->bloccaVault());
    EXPECT_FALSE(b->vaultSbloccato());
    EXPECT_TRUE(b->vault->voci.empty());
    EXPECT_EQ(voceVault(*b), (Json{{"ricorda", nullptr}}));
    auto c = avvia();
    EXPECT_FALSE(c->errore);
    EXPECT_FALSE(c->vaultSbloccato());
}

TEST_F(VaultApp, RinnovoRifiutatoAllAvvio) {
    auto a = avvia();
    prove::attendi(a->sbloccaVault(QStringLiteral("io@prova.test"), QStringLiteral("pw di io"), std::nullopt));
    Json salvata = *voceVault(*a);
    salvata["refresh"] = "revocato";
    const QString testo = QString::fromStdString(salvata.dump());
    prove::attendi(a->archivio().scrivi(QStringLiteral("vault"), testo, true));
    auto b = avvia();
    EXPECT_FALSE(b->vaultSbloccato());
    ASSERT_TRUE(b->errore);
    EXPECT_EQ(*b->errore, QStringLiteral("vault: rinnovo del token rifiutato: serve di nuovo la master password"));
    const auto dopo = prove::attendi(b->archivio().leggi(QStringLiteral("vault"), true));
    EXPECT_EQ(dopo, testo);  // left as it was
}

TEST_F(VaultApp, SecondoFattoreRicordatoOltreIlBlocco) {
    auto a = avvia();
    EXPECT_THROW(
        prove::attendi(a->sbloccaVault(QStringLiteral("anna@prova.test"), QStringLiteral("pw di anna"), std::nullopt)),
        Serve2FA);
    EXPECT_FALSE(a->vaultSbloccato());
    EXPECT_FALSE(voceVault(*a));  // nothing stored
    const QString codice = QString::fromStdString(*totpAdesso(std::string("JBSWY3DPEHPK3PXP")));
    prove::attendi(a->sbloccaVault(QStringLiteral("anna@prova.test"), QStringLiteral("pw di anna"), codice));
    const Json salvata = *voceVault(*a);
    ASSERT_TRUE(salvata["ricorda"].is_string());
    prove::attendi(a->bloccaVault());
    EXPECT_EQ(voceVault(*a), (Json{{"ricorda", salvata["ricorda"]}}));
    // The remembered token stands in for the code.
    prove::attendi(a->sbloccaVault(QStringLiteral("anna@prova.test"), QStringLiteral("pw di anna"), std::nullopt));
    EXPECT_TRUE(a->vaultSbloccato());
}

}  // namespace
}  // namespace olmavanti
