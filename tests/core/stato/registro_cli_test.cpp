// The offline ledger audit, run as a program: olmavanti-cli registro.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <nlohmann/json.hpp>

#include "aiuti.h"

using namespace olmavanti;
using namespace olmavanti::prova;

namespace {

// Result of one run of the tool: exit code, standard output and standard error. The code keeps -1
// until esegui fills it in from QProcess.
struct Uscita {
    int codice = -1;
    std::string out, err;
};

class RegistroCli : public ::testing::Test {
protected:
    // GTEST_SKIP in SetUp skips the test body, so a build without the CLI reports skipped tests
    // rather than failures. The temporary directory must be valid because every input file is
    // written into it.
    void SetUp() override {
        if (!QFileInfo::exists(_cli)) GTEST_SKIP() << "olmavanti-cli not built";
        ASSERT_TRUE(_dir.isValid());
    }
    // Writes the text in binary mode, so the bytes on disk are exactly the JSON dump. Reusing a
    // name overwrites the earlier file, as v.json does in FileIllegibili.
    std::string scrivi(const std::string& nome, const std::string& testo) {
        const std::string p = _dir.filePath(QString::fromStdString(nome)).toStdString();
        std::ofstream(p, std::ios::binary) << testo;
        return p;
    }
    // Prepends the "registro" subcommand to the arguments. If the 60 s wait times out, the EXPECT
    // records a failure but the method still returns whatever code and output QProcess holds.
    Uscita esegui(const QStringList& argomenti) {
        QProcess p;
        p.start(_cli, QStringList{"registro"} + argomenti);
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
    }
    QString _cli = QStringLiteral(OLMAVANTI_DIR_BIN "/olmavanti-cli");
    QTemporaryDir _dir;
};

}  // namespace

// Audits a 90-entry ledger at a clock past every timed permission, then checks the reported state
// against one rebuilt in-process.
TEST_F(RegistroCli, RegistroValido) {
    RegistroProva r;
    r.riempi(90);
    const std::string file = scrivi("registro.json", r.registro().dump());
    // An hour and a bit later the timed permissions no longer hold.
    const std::int64_t dopo = r.adesso + 3700;
    const Uscita u = esegui({QString::fromStdString(file), "--adesso", QString::number(dopo), "--genesi",
                             QString::fromStdString(r.pub("t1"))});
    ASSERT_EQ(u.codice, 0) << u.err;
    const Json out = Json::parse(u.out);
    std::vector<std::string> membri;
    for (const auto& [k, v] : out.items()) membri.push_back(k);
    // The four names must match exactly. So any extra or missing top-level member in the tool's
    // output fails here.
    EXPECT_EQ(membri, (std::vector<std::string>{"applicate", "impronta", "rifiutata", "stato"}));
    EXPECT_EQ(out["applicate"], 90);
    std::vector<std::int64_t> seq;
    for (int i = 1; i <= 90; ++i) seq.push_back(i);
    // All 90 entries are accepted, so the fingerprint must be that of the full view 1..90.
    EXPECT_EQ(out["impronta"], improntaVista(seq));
    EXPECT_TRUE(out["rifiutata"].is_null());

    // Rebuilds the state in this process with the same clock the tool was given. The exported
    // state must then match member for member.
    r.adesso = dopo;
    Stato s = r.stato();
    s.applicaTutte(r.registro());
    EXPECT_EQ(out["stato"], s.esporta(dopo));
    const Json& st = out["stato"];
    EXPECT_EQ(st["genesi"], r.pub("t1"));
    EXPECT_EQ(st["persone"][0]["email"], "tina@gruppo.it");
    EXPECT_FALSE(st["persone"][0].contains("da"));
    ASSERT_FALSE(st["permessi"].empty());
    std::vector<std::string> chiaviPermesso;
    for (const auto& [k, v] : st["permessi"][0].items()) chiaviPermesso.push_back(k);
    // Pins both the set and the order of the members of each exported permission.
    EXPECT_EQ(chiaviPermesso, (std::vector<std::string>{"id", "voce", "host", "modo", "tipo", "busta_pub", "firma_pub",
                                                        "motivo", "scade", "creato", "campi", "chiave", "valido"}));
    // datiPermesso sets scade to adesso + 3600 for the "-minuti" modes, and dopo is adesso + 3700.
    // So every permission with a scade must report valido false, while the "sempre" ones stay
    // valid.
    int validi = 0, scaduti = 0;
    for (const Json& p : st["permessi"]) {
        if (p["valido"] == true) ++validi;
        if (!p["scade"].is_null() && p["valido"] == false) ++scaduti;
        if (!p["scade"].is_null()) {
            EXPECT_EQ(p["valido"], false) << p.dump();
        }
    }
    EXPECT_GT(validi, 0);
    EXPECT_GT(scaduti, 0);
    EXPECT_TRUE(st["limiti"].is_object());
    EXPECT_FALSE(st["revocati"].empty());
}

// Feeds a response object wrapping the entries rather than a bare array. It must hold one
// duplicate and one entry with a foreign signature.
TEST_F(RegistroCli, RispostaConRifiuto) {
    RegistroProva r;
    r.riempi(30);
    Json voci = r.registro();
    Json vecchia = voci[4];  // repeated: skipped
    voci.insert(voci.begin() + 10, vecchia);
    Json rotta = voci[20];
    // The copied signature belongs to another payload, so this entry fails verification. Array
    // index 20 holds seq 20, because the duplicate was inserted at index 10.
    rotta["busta"]["firma"] = voci[21]["busta"]["firma"];
    voci[20] = rotta;
    const Json risposta = {{"voci", voci}, {"altre", false}, {"impronta", "x"}};
    const Uscita u = esegui(
        {QString::fromStdString(scrivi("risposta.json", risposta.dump())), "--adesso", QString::number(r.adesso)});
    EXPECT_EQ(u.codice, 1) << u.err;
    const Json out = Json::parse(u.out);
    // Seq 1..10 and 11..19 are applied, and the duplicate of seq 5 is skipped without counting.
    // That gives 19, after which seq 20 is refused and the tool exits with 1.
    EXPECT_EQ(out["applicate"], 19);
    EXPECT_EQ(out["rifiutata"], Json({{"seq", voci[20]["seq"]}, {"errore", "firma non valida"}}));

    // Pinning the genesis to another key refuses the very first entry. Nothing is applied, and the
    // state has no genesis.
    const Uscita g = esegui({QString::fromStdString(scrivi("g.json", r.registro().dump())), "--genesi",
                             QString::fromStdString(r.pub("altro"))});
    EXPECT_EQ(g.codice, 1);
    const Json og = Json::parse(g.out);
    EXPECT_EQ(og["applicate"], 0);
    EXPECT_EQ(og["rifiutata"]["errore"], "genesi diversa da quella fissata");
    EXPECT_TRUE(og["stato"]["genesi"].is_null());
}

// Malformed JSON, a "voci" that is not an array and a bare number all give exit code 3. A missing
// file also gives 3, with a message on stderr. An unparsable --adesso gives 2, and an empty ledger
// succeeds.
TEST_F(RegistroCli, FileIllegibili) {
    for (const std::string& testo : {std::string("[{"), std::string("{\"voci\": 3}"), std::string("42")})
        EXPECT_EQ(esegui({QString::fromStdString(scrivi("x.json", testo))}).codice, 3) << testo;
    const Uscita u = esegui({_dir.filePath("manca.json")});
    EXPECT_EQ(u.codice, 3);
    EXPECT_FALSE(u.err.empty());
    EXPECT_EQ(esegui({QString::fromStdString(scrivi("v.json", "[]")), "--adesso", "ieri"}).codice, 2);
    const Uscita vuoto = esegui({QString::fromStdString(scrivi("v.json", "[]"))});
    EXPECT_EQ(vuoto.codice, 0);
    // An empty ledger reports the same fingerprint that improntaVista gives for an empty view in
    // the stato tests.
    EXPECT_EQ(Json::parse(vuoto.out)["impronta"], "e3b0c44298fc1c149afbf4c8996fb924");
}
