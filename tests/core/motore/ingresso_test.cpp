// What a hostile relay can still try on a device: choosing the group that a joining device
// enters, answering from a ledger it forged, pushing pairings that their key did not sign,
// naming computers, and extreme expiries. Against a scripted relay over real sockets.
#include <limits>

#include "aiuti_motore.h"
#include "core/motore/richieste.h"
#include "core/stato/registro_prova.h"
#include "core/vault/vault.h"
#include "postino_finto.h"

namespace olmavanti::prova {
namespace {

QString frame(const Json& j) {
    return QString::fromStdString(j.dump());
}

// The relay's own group: its genesis ("falso"), the joining device "nuovo" as one of its owner's
// devices, its agent's computer "h-falso" and a lasting permission for that computer's session.
// The group the person meant is founded by "vero".
struct PostinoOstile : ::testing::Test {
    RegistroProva r{adesso()};
    PostinoFinto postino;
    QTemporaryDir cartella;
    std::shared_ptr<ArchivioApp> archivio = esegui(ArchivioApp::apri(cartella.path()));
    std::shared_ptr<Vault> vault = std::make_shared<Vault>("d", "Olmavanti", "http://127.0.0.1:1");
    std::unique_ptr<Motore> m;

    void SetUp() override {
        r.genesi("falso", "mallory@altro.it");
        r.dispositivo("falso", "nuovo");
        r.host("falso", "h-falso", std::nullopt, "build-server");
        r.permesso("falso", r.datiPermesso("p1", "web/stripe", "h-falso", "sessione-sempre"));
        postino.registro = r.registro().get<std::vector<Json>>();
        postino.statoAbbinamento = Json{{"stato", "approvato"}, {"genesi", r.pub("falso")}};
        vault->credenziali = Credenziali{};
        Voce v;
        v.id = "v1";
        v.nome = "web/stripe";
        v.revisione = "1";
        v.imposta("username", "acct");
        v.imposta("password", "sk_live");
        vault->voci = {v};
    }
    void TearDown() override {
        if (m) esegui(m->ferma());
    }
    void motore(std::optional<std::string> genesi = std::nullopt) {
        if (m) esegui(m->ferma());
        m = std::make_unique<Motore>(archivio, std::move(genesi), chiaveDi("nuovo"), "portatile", postino.url(),
                                     Sodio::contesto(), vault);
    }
    // A request of the relay's computer, for its session "p1" holds a permission for.
    Json richiesta(const std::string& id) {
        Json s = {{"host", r.pub("h-falso")}, {"id", "sessione-1"}, {"pub", r.pub("sessione/p1")}};
        Json d = Json::object();
        d["id"] = id;
        d["voce"] = "web/stripe";
        d["sessione"] = r.protocollo().busta("sessione", s, r.chiave("h-falso"));
        d["creata"] = adesso();
        d["campi"] = {"username", "password"};
        d["motivo"] = "deploy";
        return {{"tipo", "richiesta"},
                {"busta", r.protocollo().busta("richiesta", d, r.chiave("h-falso"))},
                {"scade", adesso() + 300},
                {"host_nome", "PC di Anna"}};
    }
    std::size_t scrittiSu(const std::string& percorso) const {
        return std::count_if(postino.scritti.begin(), postino.scritti.end(),
                             [&](const auto& s) { return s.first == percorso; });
    }
};

TEST_F(PostinoOstile, UnGruppoSceltoDalPostinoNonSiAccetta) {
    motore();
    const auto [id, codice] = esegui(m->chiediIngresso(std::nullopt));
    EXPECT_EQ(codice, codiceAbbinamento(r.pub("nuovo")));

    // "approvato" at once: without the group's code the device keeps waiting, installing nothing.
    EXPECT_FALSE(esegui(m->attendiIngresso(id)));
    EXPECT_TRUE(m->approvatoSenzaCodice);
    EXPECT_FALSE(m->genesi);

    // The person typed the code read on a device of the real group: not the relay's genesis.
    const std::string codiceVero = codiceAbbinamento(r.pub("vero"));
    const std::string e = errore(m->attendiIngresso(id, codiceVero));
    EXPECT_NE(e.find("il codice del gruppo non coincide"), std::string::npos) << e;
    EXPECT_FALSE(m->genesi);
    EXPECT_TRUE(m->registro.empty());
    EXPECT_FALSE(m->nelGruppo());
    EXPECT_FALSE(esegui(archivio->leggi(QStringLiteral("genesi"))));
    EXPECT_FALSE(esegui(archivio->leggi(QStringLiteral("gruppo_confermato"))));
    EXPECT_TRUE(postino.scritti.empty());

    // Typed as a person types it (lower case, no dash), the relay's own code does join.
    std::string digitato = codiceAbbinamento(r.pub("falso"));
    digitato.erase(4, 1);
    for (char& c : digitato) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_TRUE(esegui(m->attendiIngresso(id, " " + digitato + " ")));
    EXPECT_TRUE(m->gruppoConfermato());
    EXPECT_EQ(esegui(archivio->leggi(QStringLiteral("gruppo_confermato"))), QString::fromStdString(r.pub("falso")));
}

TEST(CodiceDigitato, FormeAccettateERifiutate) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> casi = {
        {"ABCD-EFGH", "ABCD-EFGH"}, {"abcdefgh", "ABCD-EFGH"},    {" ab cd-ef gh ", "ABCD-EFGH"},
        {"ABCD-EFG", std::nullopt}, {"ABCD-EFGHI", std::nullopt}, {"ABCD-EFG1", std::nullopt},
        {"", std::nullopt},         {"ÀBCD-EFGH", std::nullopt},
    };
    for (const auto& [scritto, atteso] : casi) EXPECT_EQ(normCodice(scritto), atteso) << scritto;
}

// A device that joined the relay's group without typing its code (as under an older version):
// the forged permission answers nothing until the group's code is typed; the confirmation
// survives a restart.
TEST_F(PostinoOstile, SenzaCodiceDelGruppoNessunaRispostaAutomatica) {
    motore(r.pub("falso"));
    Registratore ev(*m);
    esegui(m->avvia());
    ASSERT_TRUE(attendi([&] { return m->collegato && m->nelGruppo(); }));
    EXPECT_FALSE(m->gruppoConfermato());
    postino.inviaATutti(frame(richiesta("r1")));
    ASSERT_TRUE(attendi([&] { return m->richieste.count("r1") == 1; }));
    esegui(m->aggiornaVault());
    lascia(100ms);
    EXPECT_EQ(ev.quanti<EvAutomatica>(), 0u);
    EXPECT_EQ(scrittiSu("/v1/risposte"), 0u);
    EXPECT_EQ(scrittiSu("/v1/depositi"), 0u);

    // A wrong or malformed code changes nothing.
    EXPECT_NE(errore(m->confermaGruppo(codiceAbbinamento(r.pub("vero")))).find("non coincide"), std::string::npos);
    EXPECT_NE(errore(m->confermaGruppo("12")).find("non valido"), std::string::npos);
    EXPECT_FALSE(m->gruppoConfermato());

    esegui(m->confermaGruppo(codiceAbbinamento(r.pub("falso"))));
    EXPECT_TRUE(m->gruppoConfermato());
    motore(r.pub("falso"));
    Registratore ev2(*m);
    esegui(m->avvia());
    ASSERT_TRUE(attendi([&] { return m->collegato; }));
    EXPECT_TRUE(m->gruppoConfermato());
    postino.inviaATutti(frame(richiesta("r2")));
    ASSERT_TRUE(attendi([&] { return ev2.quanti<EvAutomatica>() == 1; })) << testing::PrintToString(ev2.errori());
    EXPECT_EQ(scrittiSu("/v1/risposte"), 1u);
    EXPECT_EQ(scrittiSu("/v1/depositi"), 1u);
}

// The ledger names the computer; the relay's "host_nome" is a hint at most.
TEST_F(PostinoOstile, IlComputerSiChiamaComeNelRegistro) {
    motore(r.pub("falso"));
    esegui(m->avvia());
    ASSERT_TRUE(attendi([&] { return m->collegato; }));
    postino.inviaATutti(frame(richiesta("r1")));
    ASSERT_TRUE(attendi([&] { return m->richieste.count("r1") == 1; }));
    const RichiestaInArrivo& x = *m->richieste.at("r1");
    EXPECT_EQ(x.hostNome, "build-server");
    EXPECT_EQ(x.hostCodice, codiceAbbinamento(r.pub("h-falso")));
    EXPECT_EQ(x.hostNomePostino, "PC di Anna");
}

TEST_F(PostinoOstile, UnaRichiestaScadutaNonSiDecidePiu) {
    motore(r.pub("falso"));
    esegui(m->avvia());
    ASSERT_TRUE(attendi([&] { return m->collegato; }));
    Json j = richiesta("r1");
    j["scade"] = adesso() + 1;
    postino.inviaATutti(frame(j));
    ASSERT_TRUE(attendi([&] { return m->richieste.count("r1") == 1; }));
    Registratore ev(*m);
    ASSERT_TRUE(attendi([&] { return adesso() >= m->richieste.at("r1")->scade; }, 3s));
    const std::string e = errore(m->decidi("r1", Scelta{"una-volta", 0}));
    EXPECT_NE(e.find("scaduta"), std::string::npos) << e;
    EXPECT_EQ(m->richieste.count("r1"), 0u);
    EXPECT_EQ(scrittiSu("/v1/risposte"), 0u);
    ASSERT_TRUE(attendi([&] { return ev.quanti<EvGestita>() == 1; }));
}

TEST(RichiestaInArrivo, SecondiRimastiSenzaTraboccare) {
    constexpr std::int64_t mx = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t mn = std::numeric_limits<std::int64_t>::min();
    const std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, bool>> casi = {
        // scade, ora, restano, scaduta
        {100, 40, 60, false}, {100, 100, 0, true}, {100, 101, 0, true}, {mx, -1000, mx, false},
        {mx, mn, mx, false},  {mn, 0, 0, true},    {mn, mx, 0, true},
    };
    for (const auto& [scade, ora, restano, scaduta] : casi) {
        RichiestaInArrivo r;
        r.scade = scade;
        EXPECT_EQ(r.restano(ora), restano) << scade << " " << ora;
        EXPECT_EQ(r.scaduta(ora), scaduta) << scade << " " << ora;
    }
}

// A pairing whose key did not sign it as it arrives is dropped: the relay cannot change the
// person or the name it is meant for.
TEST_F(PostinoOstile, AbbinamentiFirmatiDallaLoroChiave) {
    auto tel = nuovaChiave();
    auto firma = [&](const std::string& persona, const std::string& nome) {
        return b64u(tel->firma(Protocollo::messaggioAbbinamento("dispositivo", tel->pub(), nome, "windows", persona)));
    };
    auto msg = [&](const std::string& id, std::optional<std::string> f, const std::string& persona = "anna@gruppo.it",
                   const std::string& nome = "telefono") {
        Json j = {{"tipo", "abbinamento"},
                  {"id", id},
                  {"tipo_abbinamento", "dispositivo"},
                  {"pub", tel->pub()},
                  {"nome", nome},
                  {"piattaforma", "windows"},
                  {"codice", codiceAbbinamento(tel->pub())},
                  {"persona", persona}};
        if (f) j["firma"] = *f;
        return frame(j);
    };
    postino.dopoBenvenuto = {
        msg("senza", std::nullopt),
        msg("altra-persona", firma("anna@gruppo.it", "telefono"), "mallory@altro.it"),
        msg("altro-nome", firma("anna@gruppo.it", "telefono"), "anna@gruppo.it", "telefono di Mallory"),
        msg("storta", "non-b64!"),
        msg("buono", firma("anna@gruppo.it", "telefono")),
    };
    motore(r.pub("falso"));
    Registratore ev(*m);
    esegui(m->avvia());
    ASSERT_TRUE(attendi([&] { return ev.quanti<EvAbbinamento>() == 1; }));
    lascia(100ms);
    EXPECT_EQ(ev.quanti<EvAbbinamento>(), 1u);
    ASSERT_EQ(m->abbinamenti.size(), 1u);
    EXPECT_EQ(m->abbinamenti.begin()->first, "buono");
    EXPECT_TRUE(ev.errori().empty());
}

}  // namespace
}  // namespace olmavanti::prova
