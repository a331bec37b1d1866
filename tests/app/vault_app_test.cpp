// The application's vault session against the stand-in vault server and a real Secret Service:
// unlock, restore at start-up, refused refresh, lock, second factor.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sodium.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <array>
#include <csignal>
#include <cstring>
#include <nlohmann/json.hpp>
#include <tuple>

#include "aiuto/attendi.h"
#include "aiuto/residui.h"
#include "app/app_stato.h"
#include "core/vault/vault.h"
#include "piattaforma/archivio_app.h"
#include "ui/sblocco.h"

namespace olmavanti {
namespace {

// Seed the test server loads: two accounts with a low iteration count, one organization whose only
// member is io, a collection writable by io, and one item. So io sees exactly one item, and anna,
// who has a TOTP secret, needs a second factor to unlock.
const char* const kSeme = R"({
  "account": [
    {"email": "io@prova.test", "password": "pw di io", "iterazioni": 5000},
    {"email": "anna@prova.test", "password": "pw di anna", "iterazioni": 5000, "totp": "JBFHX9CSUMMI2IFV"}
  ],
  "organizzazioni": [{"nome": "Gruppo", "membri": ["io@prova.test"]}],
  "raccolte": [{"nome": "web", "organizzazione": "Gruppo", "scrittura": ["io@prova.test"]}],
  "voci": [{"nome": "web/stripe", "raccolte": ["web"], "password": "sk_1"}]
})";

// Each test gets its own pair of temporary folders, a freshly started server process and a store
// service name of its own, so nothing left stored by one test reaches another.
class VaultApp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cartella.isValid() && dati.isValid());
        // The test name plus this process's PID keeps items stored in the Secret Service apart
        // between tests and between concurrent runs.
        ArchivioApp::servizio =
            QStringLiteral("olmavanti-prova-vault-") +
            QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            QString::number(QCoreApplication::applicationPid());
        QFile seme(dati.filePath(QStringLiteral("seme.json")));
        ASSERT_TRUE(seme.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        // Virtual so that a subclass can write a different seed before the server reads it.
        scriviSeme(seme);
        seme.close();
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // If this test process dies, the kernel sends SIGTERM to the server, so it does not
        // outlive the run.
        server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // Port 0 lets the server choose a free port; it reports the port on its first stdout line.
        server.start(QStringLiteral(OLMAVANTI_DIR_BIN "/olmavanti-vault-prova"),
                     {QStringLiteral("--dati"), dati.filePath(QStringLiteral("stato")), QStringLiteral("--seme"),
                      seme.fileName(), QStringLiteral("--porta"), QStringLiteral("0")});
        ASSERT_TRUE(server.waitForStarted(10000));
        QByteArray riga;
        // Output may arrive in pieces, so reading continues until a whole line is in.
        while (!riga.contains('\n')) {
            ASSERT_TRUE(server.waitForReadyRead(60000)) << "il server di prova non dice la porta";
            riga += server.readAllStandardOutput();
        }
        // The port is the second space-separated word of that line; value(1) yields an empty array
        // if there is none.
        const QByteArray porta = riga.trimmed().split(' ').value(1);
        QFile config(cartella.filePath(QStringLiteral("config.json")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // The app's config in the working folder points the vault at the server on loopback.
        config.write(QByteArray(R"({"vault":"http://127.0.0.1:)") + porta + "\"}");
    }
    void TearDown() override {
        // SIGTERM first lets the server exit on its own; it is killed if it has not finished
        // within five seconds.
        if (server.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
            if (!server.waitForFinished(5000)) server.kill();
        }
    }
    virtual void scriviSeme(QFile& seme) { seme.write(kSeme); }
    // Each call builds a new AppStato on the same folder, which amounts to a fresh start of the
    // application with the config and stored items left by the previous one.
    std::unique_ptr<AppStato> avvia() {
        auto s = std::make_unique<AppStato>();
        prove::attendi(s->avvia(cartella.path()));
        return s;
    }
    // Returns nullopt when no "vault" item is stored; otherwise parses its text, which must be
    // valid JSON or parse throws.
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
    // The device name joins a fixed prefix and a UTF-8 separator with the app's own name.
    EXPECT_EQ(a->vault->deviceName, "Olmavanti \xC2\xB7 " + a->nome().toStdString());
    // io has no second factor, so no code is passed.
    prove::attendi(a->sbloccaVault(QStringLiteral("io@prova.test"), QStringLiteral("pw di io"), std::nullopt));
    EXPECT_TRUE(a->vaultSbloccato());
    EXPECT_EQ(a->vault->voci.size(), 1u);
    EXPECT_EQ(a->config()["email"], "io@prova.test");
    EXPECT_EQ(a->emailVault(), QStringLiteral("io@prova.test"));
    const auto salvata = voceVault(*a);
    ASSERT_TRUE(salvata);
    std::vector<std::string> chiavi;
    for (const auto& [k, _] : salvata->items()) chiavi.push_back(k);
    // The comparison checks the order of the keys as well as their names.
    EXPECT_EQ(chiavi, (std::vector<std::string>{"refresh", "chiave", "ricorda"}));
    EXPECT_EQ((*salvata)["chiave"], base64(a->vault->credenziali->chiave->vista()));
    // ricorda stays null for an account unlocked without a second factor.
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
    // Tries up to 200 reads and stops as soon as the stored refresh token matches the one in
    // memory.
    for (int i = 0; i < 200 && !seguito; ++i) seguito = (*voceVault(*b))["refresh"] == b->vault->credenziali->refresh;
    EXPECT_TRUE(seguito);
    b.reset();
    // A third start only succeeds if the rotated token really reached the store.
    b = avvia();
    ASSERT_FALSE(b->errore) << b->errore->toStdString();
    ASSERT_TRUE(b->vaultSbloccato());

    prove::attendi(b->bloccaVault());
    EXPECT_FALSE(b->vaultSbloccato());
    EXPECT_TRUE(b->vault->voci.empty());
    // Locking drops the refresh token and the key from the stored item and keeps only ricorda,
    // here null.
    EXPECT_EQ(voceVault(*b), (Json{{"ricorda", nullptr}}));
    auto c = avvia();
    EXPECT_FALSE(c->errore);
    // With no session stored, the start ends locked, and that is not an error.
    EXPECT_FALSE(c->vaultSbloccato());
}

TEST_F(VaultApp, RinnovoRifiutatoAllAvvio) {
    auto a = avvia();
    prove::attendi(a->sbloccaVault(QStringLiteral("io@prova.test"), QStringLiteral("pw di io"), std::nullopt));
    Json salvata = *voceVault(*a);
    // A token the server never issued, so the refresh at the next start is refused.
    salvata["refresh"] = "revocato";
    const QString testo = QString::fromStdString(salvata.dump());
    prove::attendi(a->archivio().scrivi(QStringLiteral("vault"), testo, true));
    auto b = avvia();
    EXPECT_FALSE(b->vaultSbloccato());
    ASSERT_TRUE(b->errore);
    // The refusal surfaces as this exact error and leaves the vault locked.
    EXPECT_EQ(*b->errore, QStringLiteral("vault: rinnovo del token rifiutato: serve di nuovo la master password"));
    const auto dopo = prove::attendi(b->archivio().leggi(QStringLiteral("vault"), true));
    EXPECT_EQ(dopo, testo);  // left as it was
}

TEST_F(VaultApp, SecondoFattoreRicordatoOltreIlBlocco) {
    auto a = avvia();
    // Without a code, unlock for the TOTP account throws Serve2FA instead of unlocking.
    EXPECT_THROW(
        prove::attendi(a->sbloccaVault(QStringLiteral("anna@prova.test"), QStringLiteral("pw di anna"), std::nullopt)),
        Serve2FA);
    EXPECT_FALSE(a->vaultSbloccato());
    EXPECT_FALSE(voceVault(*a));  // nothing stored
    // The current code is computed from the same secret that the seed gives anna.
    const QString codice = QString::fromStdString(*totpAdesso(std::string("JBFHX9CSUMMI2IFV")));
    prove::attendi(a->sbloccaVault(QStringLiteral("anna@prova.test"), QStringLiteral("pw di anna"), codice));
    const Json salvata = *voceVault(*a);
    // After an unlock with a code, the stored item keeps a string remember token.
    ASSERT_TRUE(salvata["ricorda"].is_string());
    prove::attendi(a->bloccaVault());
    // Locking keeps the remember token alongside nothing else.
    EXPECT_EQ(voceVault(*a), (Json{{"ricorda", salvata["ricorda"]}}));
    // The remembered token stands in for the code.
    prove::attendi(a->sbloccaVault(QStringLiteral("anna@prova.test"), QStringLiteral("pw di anna"), std::nullopt));
    EXPECT_TRUE(a->vaultSbloccato());
}

// What the vault's secrets leave in this process's memory: the master password after an unlock
// through the dialog's presenter, and an item's value after the lock.
class Residui : public VaultApp {
protected:
    // The seed's password and item value come from masked random values and are unmasked only
    // inside t.
    void scriviSeme(QFile& seme) override {
        // Built and written without a copy left behind: appended in place, unbuffered, wiped.
        std::string t;
        // Reserving up front keeps the appends below from reallocating, which would leave an
        // unwiped copy in the old buffer.
        t.reserve(1024);
        t += R"({"account": [{"email": "io@prova.test", "iterazioni": 5000, "password": ")";
        prova::aggiungiSmascherato(t, password);
        t += R"("}], "organizzazioni": [{"nome": "Gruppo", "membri": ["io@prova.test"]}],)";
        t += R"("raccolte": [{"nome": "web", "organizzazione": "Gruppo", "scrittura": ["io@prova.test"]}],)";
        t += R"("voci": [{"nome": "web/stripe", "raccolte": ["web"], "password": ")";
        prova::aggiungiSmascherato(t, valore);
        t += R"("}]})";
        seme.write(t.data(), static_cast<qint64>(t.size()));
        // The only plain copy is wiped once written; the file was opened unbuffered, so no Qt
        // buffer holds one.
        cancellaTesto(t);
    }

    // Random per fixture, kept masked, so the scan can look for the plain bytes without this
    // object holding them.
    prova::Mascherato password = prova::casualeMascherato();
    prova::Mascherato valore = prova::casualeMascherato();
};

TEST_F(Residui, NessunaCopiaDellaPasswordNeDeiValoriDopoIlBlocco) {
    // Skipped under ASan, which the macro's name ties to memory scans.
    SALTA_SCANSIONE_CON_ASAN();
    auto a = avvia();
    ASSERT_FALSE(a->errore) << a->errore->toStdString();
    {
        // The text the dialog's field hands over, as the screen would.
        QString testo(static_cast<qsizetype>(password.size()), Qt::Uninitialized);
        // Each character is unmasked by XOR with kMaschera straight into the QString's own buffer.
        for (std::size_t i = 0; i < password.size(); ++i)
            testo[static_cast<qsizetype>(i)] = QChar(password[i] ^ prova::kMaschera);
        Sblocco dialogo(*a);
        bool sbloccato = false;
        QObject::connect(&dialogo, &Sblocco::sbloccato, [&] { sbloccato = true; });
        // An empty code; io needs none.
        dialogo.sblocca(QStringLiteral("io@prova.test"), testo, QString());
        // Wiped in place: the field's buffer no longer holds it either.
        EXPECT_EQ(testo, QString(static_cast<qsizetype>(password.size()), QChar(0)));
        QElapsedTimer t;
        t.start();
        // Pumps events until the dialog signals success, reports an error, or 60 seconds pass.
        while (!sbloccato && dialogo.errore().isEmpty() && t.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        ASSERT_TRUE(sbloccato) << dialogo.errore().toStdString();
    }
    ASSERT_TRUE(a->vaultSbloccato());
    ASSERT_EQ(a->vault->voci.size(), 1u);
    // Open, the item's value stays encrypted; the scan finds it while it is opened for use.
    EXPECT_EQ(prova::doveSta(valore), std::vector<std::string>{});
    {
        // The value is decrypted into a Segreto that lives only until the end of this block.
        const std::optional<Segreto> aperto = a->vault->voci[0].apriValore("password");
        ASSERT_TRUE(aperto);
        EXPECT_FALSE(prova::doveSta(valore).empty());
    }
    // Once the Segreto is gone, the plain value is no longer found anywhere.
    EXPECT_EQ(prova::doveSta(valore), std::vector<std::string>{});
    EXPECT_EQ(prova::doveSta(password), std::vector<std::string>{});

    // After the lock, neither the item value nor the master password may remain in memory.
    prove::attendi(a->bloccaVault());
    EXPECT_EQ(prova::doveSta(valore), std::vector<std::string>{});
    EXPECT_EQ(prova::doveSta(password), std::vector<std::string>{});
}

}  // namespace
}  // namespace olmavanti
