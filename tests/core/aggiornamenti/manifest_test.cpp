// The release manifest: envelope checks in order, payload rules, anti-rollback, versions.
#include <gtest/gtest.h>

#include <QProcess>

#include "core/aggiornamenti/aggiornamenti.h"
#include "rilasci_prova.h"

using namespace olmavanti;
using namespace olmavanti::prova;

namespace {

// A well-formed digest: 64 lower-case hexadecimal characters.
const std::string kImpronta(64, 'a');

class ManifestProva : public ::testing::Test {
protected:
    std::shared_ptr<const Firmatario> rilasci = chiaveNuova();
    Protocollo p{Sodio::contesto()};

    // Wraps one entry, keyed by the running platform, in a 0.5.0 payload with creato 1000.
    Json conFile(Json voce) {
        Json file = Json::object();
        file[kPiattaforma] = std::move(voce);
        return datiManifest("0.5.0", 1000, std::move(file));
    }
    // The refusal's message, or "" when accepted.
    std::string rifiuto(const std::string& testo, std::int64_t visto = 0) {
        try {
            verificaManifest(p, testo, rilasci->pub(), visto);
            return "";
        } catch (const ErroreAggiornamento& e) {
            return e.what();
        }
    }
};

// Entries keep the order they have in the manifest. per() finds an entry by platform, and mio()
// returns the entry for the running platform, so the expected name depends on kPiattaforma.
TEST_F(ManifestProva, AccettaUnManifestFirmatoEneLeggeIcampi) {
    Json file = Json::object();
    file["windows-x64"] = voceFile("olmavanti-0.5.0.zip", kImpronta, 10);
    file["linux-x64"] = voceFile("olmavanti-0.5.0.tar.gz", std::string(64, 'b'), 20);
    file["linux-x64"]["versionCode"] = 7;
    const Manifest m =
        verificaManifest(p, firmaManifest(datiManifest("0.5.0", 1000, file), *rilasci), rilasci->pub(), 0);
    EXPECT_EQ(m.versione, "0.5.0");
    EXPECT_EQ(m.creato, 1000);
    EXPECT_EQ(m.note, "correzioni");
    ASSERT_EQ(m.file.size(), 2u);
    EXPECT_EQ(m.file[0].first, "windows-x64");  // the manifest's order
    EXPECT_EQ(m.file[1].first, "linux-x64");
    ASSERT_NE(m.per("linux-x64"), nullptr);
    EXPECT_EQ(m.per("linux-x64")->byte, 20);
    ASSERT_NE(m.mio(), nullptr);
    EXPECT_EQ(m.mio()->nome,
              std::string(kPiattaforma) == "linux-x64" ? "olmavanti-0.5.0.tar.gz" : "olmavanti-0.5.0.zip");
}

// The embedded key is compared with the expected one before the signature is checked. A wrong key
// wins over a broken signature and over a missing key field.
TEST_F(ManifestProva, UnaltraChiaveERifiutataPrimaDellaFirma) {
    auto altra = chiaveNuova();
    // Correctly signed by another key.
    EXPECT_EQ(rifiuto(firmaManifest(conFile(voceFile("a.zip", kImpronta, 1)), *altra)),
              "il manifest è firmato da una chiave che non è quella dei rilasci");
    // Its signature is garbage too: the key decides first.
    Json busta = Json::parse(firmaManifest(conFile(voceFile("a.zip", kImpronta, 1)), *altra));
    busta["firma"] = "xx";
    EXPECT_EQ(rifiuto(busta.dump()), "il manifest è firmato da una chiave che non è quella dei rilasci");
    busta.erase("chiave");
    EXPECT_EQ(rifiuto(busta.dump()), "il manifest è firmato da una chiave che non è quella dei rilasci");
}

TEST_F(ManifestProva, BustaNonValida) {
    const std::string buono = firmaManifest(conFile(voceFile("a.zip", kImpronta, 1)), *rilasci);
    // The third argument sets the envelope's tipo. A tipo other than "versioni" is reported
    // together with the value that arrived.
    EXPECT_EQ(rifiuto(firmaManifest(conFile(voceFile("a.zip", kImpronta, 1)), *rilasci, "versione")),
              "firma del manifest non valida: tipo atteso versioni, arrivato versione");
    Json alterata = Json::parse(buono);
    std::string dati = alterata["dati"];
    // Changing one base64 character alters the signed bytes, so the signature no longer verifies.
    dati[5] = dati[5] == 'A' ? 'B' : 'A';
    alterata["dati"] = dati;
    EXPECT_EQ(rifiuto(alterata.dump()), "firma del manifest non valida: firma non valida");
    Json tipo = Json::parse(buono);
    // An unknown envelope version is refused before the signature is checked.
    tipo["v"] = 2;
    EXPECT_EQ(rifiuto(tipo.dump()), "firma del manifest non valida: busta non valida o versione sconosciuta");
    EXPECT_EQ(rifiuto("non json"), "manifest non leggibile (JSON non valido)");
    EXPECT_EQ(rifiuto("[1,2]"), "manifest non leggibile (non è un oggetto JSON)");
    // A lone 0xff byte is not valid UTF-8, so the parse fails the same way as text that is not
    // JSON.
    EXPECT_EQ(rifiuto("\"\xff\""), "manifest non leggibile (JSON non valido)");
    try {
        // An empty expected key is refused before the manifest is examined.
        verificaManifest(p, buono, "", 0);
        FAIL();
    } catch (const ErroreAggiornamento& e) {
        EXPECT_STREQ(e.what(), "questa installazione non ha una chiave dei rilasci");
    }
}

// Only a strictly smaller creato is refused; the same value as the one seen is accepted.
TEST_F(ManifestProva, NonSiTornaIndietro) {
    const auto da = [&](std::int64_t creato) { return firmaManifest(datiManifest("0.5.0", creato), *rilasci); };
    EXPECT_EQ(rifiuto(da(999), 1000), "manifest più vecchio di quello già visto: non si torna indietro");
    EXPECT_EQ(rifiuto(da(1000), 1000), "");
    EXPECT_EQ(rifiuto(da(1001), 1000), "");
}

// Sizes must be between 1 and 1 << 30 (1073741824) inclusive. Names must be at most 100
// characters, with no slash, space or "..". Digests must be 64 hexadecimal characters in either
// case.
TEST_F(ManifestProva, RegoleDelleVoci) {
    struct Caso {
        Json voce;
        std::string messaggio;  // "" accepted
    };
    const std::vector<Caso> casi = {
        {voceFile("a.zip", kImpronta, 0), "lunghezza non credibile nel manifest"},
        {voceFile("a.zip", kImpronta, -5), "lunghezza non credibile nel manifest"},
        {voceFile("a.zip", kImpronta, (std::int64_t{1} << 30) + 1), "lunghezza non credibile nel manifest"},
        {voceFile("a.zip", kImpronta, std::int64_t{1} << 30), ""},
        {voceFile("a.zip", kImpronta, 1), ""},
        {voceFile("a.zip", std::string(64, 'F'), 1), ""},  // upper case is lower-cased first
        {voceFile("a.zip", std::string(63, 'a'), 1), "impronta non valida nel manifest"},
        {voceFile("a.zip", std::string(64, 'g'), 1), "impronta non valida nel manifest"},
        {voceFile("", kImpronta, 1), "nome di file non valido nel manifest"},
        {voceFile("../a.zip", kImpronta, 1), "nome di file non valido nel manifest"},
        {voceFile("a b.zip", kImpronta, 1), "nome di file non valido nel manifest"},
        {voceFile("..", kImpronta, 1), "nome di file non valido nel manifest"},
        {voceFile(std::string(101, 'a'), kImpronta, 1), "nome di file non valido nel manifest"},
        {voceFile(std::string(100, 'a'), kImpronta, 1), ""},
        // Checked in order: the name before the digest before the size.
        {voceFile("a/b", "x", 0), "nome di file non valido nel manifest"},
        {voceFile("ab", "x", 0), "impronta non valida nel manifest"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.voce.dump());
        EXPECT_EQ(rifiuto(firmaManifest(conFile(c.voce), *rilasci)), c.messaggio);
    }
    // Manifest::dai reads a payload without any signature. Here it shows that the stored digest is
    // lower-cased.
    const Manifest m = Manifest::dai(conFile(voceFile("a.zip", std::string(64, 'F'), 1)));
    EXPECT_EQ(m.mio()->sha256, std::string(64, 'f'));
}

// Version shapes that are wrong in any way, including a leading space and a full-width digit, are
// refused. The entries are checked before the version.
TEST_F(ManifestProva, FormaDellaVersioneControllataDopoIfile) {
    for (const char* v : {"0.4", "1.2.3.4", "v1.2.3", "1.2.x", "1..2", "", " 1.2.3", "１.2.3"}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(rifiuto(firmaManifest(datiManifest(v, 1), *rilasci)), "versione non nella forma x.y.z");
    }
    EXPECT_EQ(rifiuto(firmaManifest(datiManifest("10.20.300", 1), *rilasci)), "");
    Json d = conFile(voceFile("a.zip", kImpronta, 0));
    d["versione"] = "0.4";
    // The bad entry size is reported rather than the bad version 0.4, so the version is checked
    // after the entries.
    EXPECT_EQ(rifiuto(firmaManifest(d, *rilasci)), "lunghezza non credibile nel manifest");
    // Absent "file" and "note" are fine.
    Json minimo = Json::object();
    minimo["versione"] = "1.0.0";
    minimo["creato"] = 5;
    const Manifest m = verificaManifest(p, firmaManifest(minimo, *rilasci), rilasci->pub(), 0);
    EXPECT_TRUE(m.file.empty());
    EXPECT_FALSE(m.note);
    EXPECT_EQ(m.mio(), nullptr);
}

// Values of the wrong JSON type throw ErroreTipoManifest, which EXPECT_THROW tells apart from the
// refusal messages above.
TEST_F(ManifestProva, TipiSbagliatiNonSonoRifiutiDelManifest) {
    std::vector<Json> casi;
    Json d = conFile(voceFile("a.zip", kImpronta, 1));
    casi.push_back(d), casi.back()["creato"] = 1.5;
    casi.push_back(d), casi.back()["creato"] = "1000";
    casi.push_back(d), casi.back().erase("versione");
    casi.push_back(d), casi.back()["note"] = 3;
    casi.push_back(d), casi.back()["file"] = Json::array();
    casi.push_back(d), casi.back()["file"][kPiattaforma]["byte"] = "12";
    casi.push_back(d), casi.back()["file"][kPiattaforma]["versionCode"] = "7";
    casi.push_back(d), casi.back()["file"][kPiattaforma] = "a.zip";
    for (const Json& c : casi) {
        SCOPED_TRACE(c.dump());
        EXPECT_THROW(verificaManifest(p, firmaManifest(c, *rilasci), rilasci->pub(), 0), ErroreTipoManifest);
    }
}

TEST(ConfrontaVersioni, RispettoAllaVersioneInCorso) {
    EXPECT_STREQ(kVersioneInCorso, "0.4.1");
    struct Caso {
        const char* v;
        int atteso;
    } casi[] = {{"0.4.10", 1},  {"0.4.1", 0},  {"0.4", -1}, {"1.0.0", 1},      {"0.4.0", -1}, {"0.10.0", 1},
                {"0.4.1.9", 0}, {"0.x.9", -1}, {"", -1},    {"00.004.001", 0}, {"0.4.2", 1}};
    for (const auto& c : casi) EXPECT_EQ(confrontaVersioni(c.v), c.atteso) << c.v;
    EXPECT_EQ(confrontaVersioni("2.0.0", "10.0.0"), -1);
}

// A manifest signed by an Ed25519 implementation nobody here wrote (PyNaCl) is accepted.
TEST_F(ManifestProva, FirmatoDaPyNaCl) {
    // The payload is indented and its digest is upper case, so acceptance cannot depend on a
    // compact layout or on lower-case hex. The verify key is printed on the first line and the
    // envelope on the second.
    const char* script = R"(
import base64, json, nacl.signing, sys
def b64u(b): return base64.urlsafe_b64encode(b).rstrip(b'=').decode()
k = nacl.signing.SigningKey.generate()
dati = json.dumps({"versione": "0.9.0", "creato": 77, "file": {sys.argv[1]: {"nome": "x.tar.gz", "sha256": "AB" * 32, "byte": 3}}}, indent=1).encode()
firma = k.sign(b"olmavanti/v1/versioni\n" + dati).signature
print(b64u(bytes(k.verify_key)))
print(json.dumps({"v": 1, "tipo": "versioni", "dati": b64u(dati), "chiave": b64u(bytes(k.verify_key)), "firma": b64u(firma)}))
)";
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), QString::fromUtf8(script), QString::fromLatin1(kPiattaforma)});
    ASSERT_TRUE(py.waitForFinished(20000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const QList<QByteArray> righe = py.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(righe.size(), 2);
    // visto equals creato (77), which is accepted.
    const Manifest m = verificaManifest(p, righe[1].toStdString(), righe[0].toStdString(), 77);
    EXPECT_EQ(m.versione, "0.9.0");
    std::string atteso;
    // The digest "AB" repeated 32 times is expected back lower-cased.
    for (int i = 0; i < 32; ++i) atteso += "ab";
    EXPECT_EQ(m.mio()->sha256, atteso);
}

}  // namespace
