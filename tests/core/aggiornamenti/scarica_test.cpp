// The check and the download against a real HTTP server on 127.0.0.1 serving a release folder
// through the relay's "/scarica/" routes.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>

#include <unistd.h>

#include "core/aggiornamenti/aggiornamenti.h"
#include "rilasci_prova.h"

using namespace olmavanti;
using namespace olmavanti::prova;

namespace {

// Each test gets its own release key, a server on a fresh folder, and a temporary folder that the
// client downloads into.
class ScaricaProva : public ::testing::Test {
protected:
    std::shared_ptr<const Firmatario> rilasci = chiaveNuova();
    Protocollo p{Sodio::contesto()};
    ServerRilasci server;
    QTemporaryDir temporanea;

    // An empty base means the fixture's server. The client is told it runs 0.4.1 and trusts the
    // fixture's public key, and its last argument yields the folder under which scaricato expects
    // the aggiornamenti subfolder.
    std::unique_ptr<Aggiornamenti> client(const QString& base = {}) {
        return std::make_unique<Aggiornamenti>(p, base.isEmpty() ? server.url() : base,
                                               QString::fromStdString(rilasci->pub()), QStringLiteral("0.4.1"),
                                               [this] { return temporanea.path(); });
    }
    // A release file of `n` bytes in the server's folder; its digest by Python's hashlib.
    std::string rilascio(const QString& nome, int n) {
        QByteArray dati(n, '\0');
        // Bytes follow (i*131+7) mod 251, e.g. 7, then 138, then 18, so the content is not all one
        // value.
        for (int i = 0; i < n; ++i) dati[i] = static_cast<char>((i * 131 + 7) % 251);
        scriviFile(server.file(nome), dati);
        return sha256Python(server.file(nome));
    }
    // Built straight from the data with no signature: version 0.5.0, creato 1000, and one entry
    // under this system's kPiattaforma key.
    Manifest manifest(const QString& nome, const std::string& sha, std::int64_t byte) {
        Json file = Json::object();
        file[kPiattaforma] = voceFile(nome.toStdString(), sha, byte);
        return Manifest::dai(datiManifest("0.5.0", 1000, file));
    }
    QString scaricato(const QString& nome) const {
        return temporanea.path() + QStringLiteral("/aggiornamenti/") + nome;
    }

    // Returns an empty string on success. Only ErroreAggiornamento is caught, so any other
    // exception fails the test.
    std::string erroreDi(const Manifest& m) {
        try {
            attendi(client()->scarica(m, {}));
            return "";
        } catch (const ErroreAggiornamento& e) {
            return e.what();
        }
    }
};

TEST_F(ScaricaProva, ControlloSecondoIlManifestPubblicato) {
    auto controlla = [&](std::int64_t visto = 0) { return attendi(client()->controlla(visto)); };
    // Nothing published yet.
    Controllo c = controlla();
    // There is no versioni.json in the folder yet, and the check reports this as unsupported
    // rather than failing.
    EXPECT_EQ(c.esito, Esito::nonSupportata);
    EXPECT_EQ(c.motivo, "questa installazione non pubblica un manifest");
    EXPECT_FALSE(c.manifest);

    Json file = Json::object();
    file[kPiattaforma] = voceFile("x.bin", std::string(64, 'a'), 3);
    server.pubblica(firmaManifest(datiManifest("0.4.1", 10, file), *rilasci));
    c = controlla();
    // The manifest has the same version as the client's 0.4.1, so the client is already up to
    // date.
    EXPECT_EQ(c.esito, Esito::aggiornata);
    ASSERT_TRUE(c.manifest);
    EXPECT_EQ(c.manifest->creato, 10);

    server.pubblica(firmaManifest(datiManifest("0.5.0", 11), *rilasci));  // no file for this system
    c = controlla();
    EXPECT_EQ(c.esito, Esito::nonSupportata);
    EXPECT_EQ(c.motivo, "il rilascio non ha il file di questo sistema");
    ASSERT_TRUE(c.manifest);
    EXPECT_EQ(c.manifest->versione, "0.5.0");

    server.pubblica(firmaManifest(datiManifest("0.5.0", 12, file), *rilasci));
    c = controlla();
    // 0.5.0 is above 0.4.1 and this system's entry is present, so a newer release is reported,
    // with no motivo.
    EXPECT_EQ(c.esito, Esito::cePiuNuova);
    EXPECT_FALSE(c.motivo);

    // The last creato seen is passed through to the verification.
    try {
        // The published creato is 12, so having already seen 13 makes the check refuse to go back
        // and throw.
        controlla(13);
        FAIL();
    } catch (const ErroreAggiornamento& e) {
        EXPECT_STREQ(e.what(), "manifest più vecchio di quello già visto: non si torna indietro");
    }
    // Trailing slashes of the relay URL do not matter.
    const int prima = server.richieste;
    // Three extra slashes still lead to exactly one request at /scarica/versioni.json.
    EXPECT_EQ(attendi(client(server.url() + QStringLiteral("///"))->controlla(0)).esito, Esito::cePiuNuova);
    EXPECT_EQ(server.richieste, prima + 1);
    EXPECT_EQ(server.percorsi.back(), QStringLiteral("/scarica/versioni.json"));
}

TEST_F(ScaricaProva, ControlloSenzaChiaveOSenzaServer) {
    // No release key is given, so the check stops before any request, as richieste staying 0
    // shows.
    Aggiornamenti senza(p, server.url(), QString(), QStringLiteral("0.4.1"));
    const Controllo c = attendi(senza.controlla(0));
    EXPECT_EQ(c.esito, Esito::nonSupportata);
    EXPECT_EQ(c.motivo, "nessuna chiave dei rilasci fissata");
    EXPECT_EQ(server.richieste, 0);

    // Another status than 200 and 404.
    QHttpServer rotto;
    // Every /scarica/ path answers 503, and that status must appear in the error text.
    rotto.route(QStringLiteral("/scarica/<arg>"), [](const QString&) {
        return QHttpServerResponse(QHttpServerResponder::StatusCode::ServiceUnavailable);
    });
    const quint16 porta = rotto.listen(QHostAddress::LocalHost, 0);
    try {
        attendi(client(QStringLiteral("http://127.0.0.1:%1").arg(porta))->controlla(0));
        FAIL();
    } catch (const ErroreAggiornamento& e) {
        EXPECT_STREQ(e.what(), "manifest non raggiungibile (503)");
    }
    // Nobody listening: a network failure, not a refusal.
    QTcpServer vuoto;
    vuoto.listen(QHostAddress::LocalHost, 0);
    const quint16 chiusa = vuoto.serverPort();
    // Closing the listener frees the port the system just handed out, so nothing listens there.
    // The check must then raise ErroreRete, not ErroreAggiornamento.
    vuoto.close();
    EXPECT_THROW(attendi(client(QStringLiteral("http://127.0.0.1:%1").arg(chiusa))->controlla(0)), ErroreRete);
}

TEST_F(ScaricaProva, DimensioneEsattaConProgresso) {
    // 300*1024+17 = 307217 bytes.
    const int n = 300 * 1024 + 17;
    const std::string sha = rilascio(QStringLiteral("olmavanti.tar.gz"), n);
    // An empty digest here means Python failed, not the code under test.
    ASSERT_EQ(sha.size(), 64u);
    // A stale file of the same name is replaced.
    QDir().mkpath(temporanea.path() + QStringLiteral("/aggiornamenti"));
    // The old contents "vecchio" sit at the target name; the digest check below proves they were
    // overwritten.
    scriviFile(scaricato(QStringLiteral("olmavanti.tar.gz")), "vecchio");

    std::vector<std::pair<std::int64_t, std::int64_t>> passi;
    const QString file = attendi(client()->scarica(manifest(QStringLiteral("olmavanti.tar.gz"), sha, n),
                                                   [&](std::int64_t r, std::int64_t t) { passi.emplace_back(r, t); }));
    EXPECT_EQ(file, scaricato(QStringLiteral("olmavanti.tar.gz")));
    EXPECT_EQ(sha256Python(file), sha);
    ASSERT_FALSE(passi.empty());
    // The final progress call reports received = total = 307217.
    EXPECT_EQ(passi.back(), std::make_pair(std::int64_t{n}, std::int64_t{n}));
    // Received counts must rise strictly from one call to the next.
    for (std::size_t i = 1; i < passi.size(); ++i) EXPECT_GT(passi[i].first, passi[i - 1].first);
    EXPECT_EQ(server.percorsi.back(), QStringLiteral("/scarica/olmavanti.tar.gz"));
}

// The download folder is this user's alone: one prepared by someone else, or a link to elsewhere,
// is refused; a link planted at the file's name is replaced, never written through.
TEST_F(ScaricaProva, CartellaPrivataEFileNuovo) {
    const int n = 4000;
    const std::string sha = rilascio(QStringLiteral("r.tar.gz"), n);
    const QString cartella = temporanea.path() + QStringLiteral("/aggiornamenti");
    const QString altrove = temporanea.path() + QStringLiteral("/altrove");
    ASSERT_TRUE(QDir().mkpath(altrove));

    // The download folder is a symlink into altrove. rfind(prefix, 0) == 0 checks that the message
    // starts with the refusal text.
    ASSERT_TRUE(QFile::link(altrove, cartella));
    EXPECT_EQ(erroreDi(manifest(QStringLiteral("r.tar.gz"), sha, n)).rfind("la cartella degli scaricamenti non è", 0),
              0u);
    ASSERT_TRUE(QFile::remove(cartella));

    if (::geteuid() == 0) {  // only root can hand a folder to another user here
        ASSERT_TRUE(QDir().mkpath(cartella));
        // Gives the folder to uid and gid 65534, so its owner is no longer the test's user.
        ASSERT_EQ(::chown(QFile::encodeName(cartella).constData(), 65534, 65534), 0);
        EXPECT_EQ(erroreDi(manifest(QStringLiteral("r.tar.gz"), sha, n))
                      .rfind("la cartella degli scaricamenti appartiene a un altro utente", 0),
                  0u);
        ASSERT_TRUE(QDir(cartella).removeRecursively());
    }

    // Our own folder left open is closed; a link at the file's name does not redirect the write.
    ASSERT_TRUE(QDir().mkpath(cartella));
    // Owner bits plus the other-user read, write and execute bits are set, to check that the
    // download removes the other-user bits.
    ASSERT_TRUE(QFile::setPermissions(cartella, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                    QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
    const QString bersaglio = altrove + QStringLiteral("/bersaglio");
    scriviFile(bersaglio, "intatto");
    // A symlink at the download's final name points to bersaglio, whose "intatto" contents must
    // survive the download.
    ASSERT_TRUE(QFile::link(bersaglio, scaricato(QStringLiteral("r.tar.gz"))));
    const QString file = attendi(client()->scarica(manifest(QStringLiteral("r.tar.gz"), sha, n), {}));
    EXPECT_FALSE(QFileInfo(file).isSymLink());
    EXPECT_EQ(sha256Python(file), sha);
    QFile b(bersaglio);
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(b.readAll(), "intatto");
    const auto altri =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // After the download, neither the folder nor the file keeps any group or other permission bit.
    EXPECT_EQ(QFile::permissions(cartella) & altri, 0);
    EXPECT_EQ(QFile::permissions(file) & altri, 0);
}

TEST_F(ScaricaProva, UnByteDiTroppoOImprontaSbagliataNonLascianoNulla) {
    // A 5000-byte file; the cases below vary only the manifest's declared size or digest.
    const std::string sha = rilascio(QStringLiteral("r.bin"), 5000);
    struct Caso {
        std::string sha;
        std::int64_t byte;
        std::string messaggio;
    } casi[] = {
        {sha, 4999, "il file scaricato è di 5000 byte invece di 4999"},
        {sha, 5001, "il file scaricato è di 5000 byte invece di 5001"},
        {std::string(64, 'e'), 5000, "l'impronta del file scaricato non è quella del manifest"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.messaggio);
        // Sizes one below and one above 5000, and a wrong digest, must each fail with its own
        // message and leave no file behind.
        EXPECT_EQ(erroreDi(manifest(QStringLiteral("r.bin"), c.sha, c.byte)), c.messaggio);
        EXPECT_FALSE(QFileInfo::exists(scaricato(QStringLiteral("r.bin"))));
    }
    // A name absent from the server folder yields a 404, again leaving nothing behind.
    EXPECT_EQ(erroreDi(manifest(QStringLiteral("manca.bin"), sha, 5000)), "file non scaricabile (404)");
    EXPECT_FALSE(QFileInfo::exists(scaricato(QStringLiteral("manca.bin"))));
    // A manifest with no file entry for this system is refused with that reason.
    EXPECT_EQ(erroreDi(Manifest::dai(datiManifest("0.5.0", 1))), "il rilascio non ha il file di questo sistema");
}

// Receiving stops at the first chunk beyond the announced size: a server that never stops
// sending cannot fill the disk.
TEST_F(ScaricaProva, SiFermaAlPrimoPezzoDiTroppo) {
    // 8*1024*1024 = 8388608 bytes are served against a declared size of 1000.
    const int n = 8 * 1024 * 1024;
    const std::string sha = rilascio(QStringLiteral("grande.bin"), n);
    std::int64_t ultimo = 0;
    try {
        attendi(client()->scarica(manifest(QStringLiteral("grande.bin"), sha, 1000),
                                  [&](std::int64_t r, std::int64_t) { ultimo = r; }));
        FAIL();
    } catch (const ErroreAggiornamento& e) {
        const std::string m = e.what();
        EXPECT_EQ(m.rfind("il file scaricato è di ", 0), 0u) << m;
        EXPECT_NE(m.find(" byte invece di 1000"), std::string::npos) << m;
        // stoll reads the number right after the prefix and stops at the following space.
        const std::int64_t totale = std::stoll(m.substr(std::string("il file scaricato è di ").size()));
        EXPECT_GT(totale, 1000);
        EXPECT_LT(totale, n);  // stopped well before the end
    }
    // Progress never reports more than the declared 1000 bytes.
    EXPECT_LE(ultimo, 1000);
    // Nothing is left at the target name after the refusal.
    EXPECT_FALSE(QFileInfo::exists(scaricato(QStringLiteral("grande.bin"))));
}

}  // namespace
