// olmavanti-cli vault decifra, run as a separate process on a sync answer built from the
// vectors made with Bitwarden's own crypto library.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "core/proto/protocollo.h"
#include "core/vault/vault.h"
#include "tools/esegui_programma.h"

namespace olmavanti {
namespace {

using prova::Esito;

// Runs the built olmavanti-cli as a child process with `ingresso` on its standard input and a
// 60-second limit; codice is -1 when the program did not end by itself.
Esito cli(const QStringList& argomenti, const QByteArray& ingresso = {}) {
    return prova::eseguiProgramma(QStringLiteral(OLMAVANTI_DIR_BIN "/olmavanti-cli"), argomenti, ingresso, 60000);
}

// Each test gets a fresh temporary folder for the files it writes and a fresh copy of the vectors.
struct CliVault : ::testing::Test {
    QTemporaryDir dir;
    Json vettori;
    Bytes chiaveUtente;

    // The vectors file must open, or the test stops here; chiaveUtente is decoded from
    // userKey.userKeyB64, and every field that sync() encrypts is sealed with it.
    void SetUp() override {
        QFile f(QStringLiteral(OLMAVANTI_DIR_VETTORI "/vault.json"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        vettori = Json::parse(f.readAll().toStdString());
        chiaveUtente = base64Decodifica(vettori["userKey"]["userKeyB64"].get<std::string>());
    }
    // Writes `testo` to `nome` inside the temporary folder and returns its full path; writing the
    // same name again replaces the earlier content.
    QString scrivi(const std::string& nome, const std::string& testo) {
        QFile f(dir.filePath(QString::fromStdString(nome)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(testo));
        return f.fileName();
    }
    // One personal login, its user key sealed in the profile as the vault serves it.
    Json sync() const {
        Json voce = Json::object();
        voce["id"] = "v1";
        voce["revisionDate"] = "2024-01-01T00:00:00Z";
        voce["name"] = enc2("web/stripe", chiaveUtente);
        voce["login"] =
            Json::object({{"username", enc2("acct", chiaveUtente)}, {"password", enc2("sk_1", chiaveUtente)}});
        Json r = Json::object();
        // The profile carries the user key sealed as in the vectors; only the e-mail and password
        // run has to open it.
        r["profile"] =
            Json::object({{"key", vettori["userKey"]["encUserKeyFixedIv"]}, {"organizations", Json::array()}});
        r["collections"] = Json::array();
        r["ciphers"] = Json::array({voce});
        return r;
    }
};

TEST_F(CliVault, ConLaChiaveOConLaMasterPassword) {
    const QString file = scrivi("sync.json", sync().dump());
    // With the user key given as base64 on standard input, the single login comes back as a
    // one-element JSON array with its decrypted name and password.
    const Esito conChiave = cli({"vault", "decifra", file}, QByteArray::fromStdString(base64(chiaveUtente)));
    ASSERT_EQ(conChiave.codice, 0) << conChiave.errori;
    const Json voci = Json::parse(conChiave.uscita);
    ASSERT_EQ(voci.size(), 1u);
    EXPECT_EQ(voci[0]["nome"], "web/stripe");
    EXPECT_EQ(voci[0]["password"], "sk_1");

    // The e-mail is normalised as at login; the password opens the key sealed in the profile.
    const Json& kdf = vettori["kdf"];
    // The raw e-mail and the iteration count come from the same vectors that sealed the profile
    // key, so the derived key must open it.
    const QStringList conEmail{"vault",
                               "decifra",
                               file,
                               "--email",
                               QString::fromStdString(kdf["rawEmail"].get<std::string>()),
                               "--iterazioni",
                               QString::number(kdf["iterations"].get<int>())};
    // The password is sent as one line on standard input; the result must equal the array from the
    // key run.
    const Esito conPassword = cli(conEmail, QByteArray::fromStdString(kdf["password"].get<std::string>() + "\n"));
    ASSERT_EQ(conPassword.codice, 0) << conPassword.errori;
    EXPECT_EQ(Json::parse(conPassword.uscita), voci);
    // A wrong password exits with 1 and this exact message, with nothing else on standard error.
    const Esito sbagliata = cli(conEmail, "non questa\n");
    EXPECT_EQ(sbagliata.codice, 1);
    EXPECT_EQ(sbagliata.errori, "master password, e-mail o iterazioni sbagliate: la chiave utente non si apre\n");
}

TEST_F(CliVault, IngressiRifiutatiDicendoPerche) {
    const QString buono = scrivi("sync.json", sync().dump());
    // A key that is not one says where the key comes from.
    const Esito corta = cli({"vault", "decifra", buono}, "AAAA\n");
    EXPECT_EQ(corta.codice, 1);
    EXPECT_NE(corta.errori.find("--email"), std::string::npos) << corta.errori;
    // `vault` with no subcommand is a usage error: it exits with 2 and its text also mentions
    // --email.
    const Esito uso = cli({"vault"});
    EXPECT_EQ(uso.codice, 2);
    EXPECT_NE(uso.errori.find("--email"), std::string::npos) << uso.errori;

    const QByteArray chiave = QByteArray::fromStdString(base64(chiaveUtente));
    struct Caso {
        std::string testo, errore;
    };
    // Every bad file exits with 3 and prints nothing; rfind at position 0 checks that the error
    // starts with the expected text.
    for (const Caso& c : {Caso{"{}", "non è una risposta di sync del vault: mancano \"profile\" e \"ciphers\"\n"},
                          Caso{"[]", "non è una risposta di sync del vault: mancano \"profile\" e \"ciphers\"\n"},
                          Caso{"<html>502</html>", "JSON non valido"}}) {
        const Esito e = cli({"vault", "decifra", scrivi("x.json", c.testo)}, chiave);
        EXPECT_EQ(e.codice, 3) << c.testo;
        EXPECT_EQ(e.uscita, "") << c.testo;
        EXPECT_EQ(e.errori.rfind(c.errore, 0), 0u) << e.errori;
        EXPECT_EQ(e.errori.find("vault ("), std::string::npos) << e.errori;  // no HTTP status for a file
    }
}

}  // namespace
}  // namespace olmavanti
