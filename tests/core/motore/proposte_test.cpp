// Agent proposals on one device, without a relay: which proposals are kept, ignored or refused,
// and the description of each proposed action.
#include "aiuti_richieste.h"
#include "aiuto/orologio.h"
#include "core/stato/registro_prova.h"

namespace olmavanti::prova {
namespace {

// Tina (owner: device t1, computer h1), Ugo (owner: device u1), Carlo (colleague of "web":
// device c1, computer hc).
struct Proposte : ::testing::Test {
    // Tests how one engine, with no relay, handles agent proposals. It checks which proposals are
    // kept, which are ignored without trace and which are refused with an error, plus the wording
    // for each proposed action. The fixture writes a ledger with RegistroProva and replays it into
    // a Motore built for a chosen device. It then hands signed proposal envelopes straight to
    // _nuovaProposta; arriva turns a thrown error into its message, so an empty string means no
    // error. The archive lives in one temporary folder for the whole test, so a new engine for the
    // same device sees what an earlier engine stored.
    RegistroProva r{adesso()};
    QTemporaryDir cartella;
    // Opened once and shared by every engine motoreDi builds. This is what lets a decision survive
    // the "restart" in UnaPropostaGiaDecisaNonTornaNeppureDopoIlRiavvio.
    std::shared_ptr<ArchivioApp> archivio = esegui(ArchivioApp::apri(cartella.path()));
    std::unique_ptr<Motore> m;

    void SetUp() override {
        r.genesi("t1", "tina@gruppo.it");
        r.ambito("t1", "web");
        r.persona("t1", "ugo@gruppo.it", "titolare");
        r.dispositivo("t1", "u1", "ugo@gruppo.it");
        r.persona("t1", "carlo@gruppo.it", "collega", {"web"}, adesso() + 86400, "Carlo");
        r.dispositivo("t1", "c1", "carlo@gruppo.it");
        r.host("t1", "h1");
        r.host("c1", "hc", "carlo@gruppo.it");
        motoreDi("t1");
    }
    void motoreDi(const std::string& d) {
        // Builds the engine for device `d` against t1's genesis, with port 1 as relay so nothing
        // is fetched. It then replays every ledger record through _applica.
        m = std::make_unique<Motore>(archivio, r.pub("t1"), chiaveDi(d), "pc", "http://127.0.0.1:1", Sodio::contesto(),
                                     nullptr);
        for (const Json& rec : r.registro()) m->_applica(rec);
    }
    struct Opzioni {
        std::string id = "p1";
        std::string host = "h1";
        std::string firmaSessione;
        std::int64_t creata = adesso();
        // The default proposal holds one action creating the project "ci".
        Json azioni = Json::array({{{"tipo", "ambito+"}, {"dati", {{"nome", "ci"}}}}});
        bool conSessione = true;
    };
    Json busta(const Opzioni& o) {
        Json d = Json::object();
        d["id"] = o.id;
        if (o.conSessione) {
            // The session names the proposing host. It is signed by firmaSessione's key when one
            // is set, otherwise by the host itself, and the whole proposal is always signed by the
            // host.
            Json s = {{"host", r.pub(o.host)}, {"id", "s1"}, {"pub", r.pub("sessione")}, {"etichetta", "claude"}};
            d["sessione"] =
                r.protocollo().busta("sessione", s, r.chiave(o.firmaSessione.empty() ? o.host : o.firmaSessione));
        }
        d["creata"] = o.creata;
        d["azioni"] = o.azioni;
        d["motivo"] = "riordino";
        return r.protocollo().busta("proposta", d, r.chiave(o.host));
    }
    std::string arriva(const Opzioni& o) {
        try {
            // The expiry is passed as one day from now. The test then expects Proposta::scade to
            // equal exactly that value.
            m->_nuovaProposta(busta(o), adesso() + 86400, std::nullopt);
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }
};

TEST_F(Proposte, UnaPropostaValidaAspettaUnTitolare) {
    // Holds adesso() still, so the expiry computed inside arriva equals adesso() + 86400 when
    // compared below.
    const prove::OrologioFermo fermo(adesso());  // the expiry below is compared to the second
    Registratore ev(*m);
    EXPECT_EQ(arriva({}), "");
    ASSERT_EQ(m->proposte.size(), 1u);
    const Proposta& p = *m->proposte.at("p1");
    EXPECT_EQ(p.hostNome, "computer h1");
    EXPECT_EQ(p.motivo, "riordino");
    EXPECT_EQ(p.etichetta, "claude");
    EXPECT_EQ(p.scade, adesso() + 86400);
    ASSERT_EQ(p.azioni.size(), 1u);
    // Delivered again while pending: left as it was, no second event.
    EXPECT_EQ(arriva({}), "");
    lascia(30ms);
    EXPECT_EQ(ev.quanti<EvProposta>(), 1u);
    // The other owner's device receives it too.
    motoreDi("u1");
    EXPECT_EQ(arriva({}), "");
    EXPECT_EQ(m->proposte.size(), 1u);
}

TEST_F(Proposte, IgnorateOppureRifiutate) {
    struct Caso {
        const char* nome;
        std::string dispositivo;
        Opzioni o;
        std::string errore;  // "" : ignored without trace
    };
    auto con = [](auto f) {
        Opzioni o;
        f(o);
        return o;
    };
    const std::int64_t ora = adesso();
    const prove::OrologioFermo fermo(ora);  // the edge cases below must not race the clock
    // "" cases are ignored: the receiving device is a colleague's, the host is a colleague's
    // computer, or the creation time is 86701 s off either way. The remaining cases are refused
    // with an error.
    const std::vector<Caso> casi = {
        {"ricevuta da un collega", "c1", {}, ""},
        {"dal computer di un collega", "t1", con([](Opzioni& o) { o.host = "hc"; }), ""},
        {"troppo vecchia", "t1", con([&](Opzioni& o) { o.creata = ora - 86701; }), ""},
        {"troppo avanti", "t1", con([&](Opzioni& o) { o.creata = ora + 86701; }), ""},
        {"sessione di un altro", "t1", con([](Opzioni& o) { o.firmaSessione = "hc"; }),
         "sessione non firmata dal suo computer"},
        {"senza sessione", "t1", con([](Opzioni& o) { o.conSessione = false; }),
         "busta non valida o versione sconosciuta"},
        {"un dispositivo", "t1", con([](Opzioni& o) {
             o.azioni.push_back({{"tipo", "dispositivo+"}, {"dati", {{"pub", "x"}}}});
         }),
         "proposta con azioni non ammesse"},
        {"nessuna azione", "t1", con([](Opzioni& o) { o.azioni = Json::array(); }), "proposta con azioni non ammesse"},
        {"dati non oggetto", "t1", con([](Opzioni& o) {
             o.azioni = Json::array({{{"tipo", "limite"}, {"dati", 3}}});
         }),
         "proposta con azioni non ammesse"},
    };
    for (const Caso& c : casi) {
        motoreDi(c.dispositivo);
        Registratore ev(*m);
        EXPECT_EQ(arriva(c.o), c.errore) << c.nome;
        lascia(20ms);
        // Neither an ignored nor a refused proposal leaves anything pending or emits any event.
        EXPECT_TRUE(m->proposte.empty()) << c.nome;
        EXPECT_TRUE(ev.eventi.empty()) << c.nome;
    }
    // At the edge of the age: handled.
    Opzioni limite;
    limite.creata = ora - 86700;
    EXPECT_EQ(arriva(limite), "");
    EXPECT_EQ(m->proposte.size(), 1u);
}

TEST_F(Proposte, UnaPropostaGiaDecisaNonTornaNeppureDopoIlRiavvio) {
    // Marks p1 as decided in the shared archive. The new engine loads that mark, so p1 arriving
    // again is dropped.
    esegui(m->_decisa("p1"));
    motoreDi("t1");
    esegui(m->caricaDaArchivio());
    EXPECT_EQ(arriva({}), "");
    EXPECT_TRUE(m->proposte.empty());
    Opzioni altra;
    altra.id = "p2";
    EXPECT_EQ(arriva(altra), "");
    EXPECT_EQ(m->proposte.size(), 1u);
    // Decided elsewhere: the relay's "proposta-gestita" drops it and remembers it.
    esegui(m->_messaggio(Json{{"tipo", "proposta-gestita"}, {"proposta", "p2"}, {"esito", "negata"}, {"da", "u"}}));
    EXPECT_TRUE(m->proposte.empty());
    EXPECT_TRUE(m->proposteDecise.contiene("p2"));
    // Not pending: nothing to decide.
    EXPECT_FALSE(esegui(m->decidiProposta("p2", true)));
}

TEST_F(Proposte, DescrizioneDelleAzioni) {
    const Stato& s = *m->stato;
    const std::string fine = _data(adesso() + 86400);
    auto a = [](const char* tipo, Json dati) { return Json{{"tipo", tipo}, {"dati", std::move(dati)}}; };
    const std::vector<std::pair<Json, std::string>> casi = {
        {a("ambito+", {{"nome", "CI"}}), "Nuovo progetto «ci»: le voci ci/… (raccolta «Progetto ci»)"},
        {a("ambito+", {{"nome", "web"}, {"raccolta", "Sito"}}),
         "Aggiorna il progetto «web»: le voci web/… (raccolta «Sito»)"},
        {a("ambito-", {{"nome", "web"}}),
         "Togli il progetto «web»: i colleghi perdono le sue chiavi e i permessi che avevano dato"},
        {a("persona+", {{"email", "Ada@Gruppo.it"}, {"ruolo", "titolare"}}),
         "Nuovo titolare: ada@gruppo.it — potrà approvare TUTTE le chiavi"},
        {a("persona+", {{"email", "eva@gruppo.it"}, {"nome", "Eva"}, {"ruolo", "collega"}, {"ambiti", Json::array()}}),
         "Collega Eva (eva@gruppo.it): approva le chiavi dei progetti (nessuno) (nuovo collega)"},
        {a("persona+", {{"email", "carlo@gruppo.it"},
                        {"ruolo", "collega"},
                        {"ambiti", {"web", "ci"}},
                        {"scade", adesso() + 86400}}),
         "Collega carlo@gruppo.it: approva le chiavi dei progetti web, ci · fino al " + fine + " (oggi: web)"},
        {a("persona-", {{"email", "carlo@gruppo.it"}}),
         "Togli carlo@gruppo.it dal gruppo: i suoi dispositivi, i suoi computer e i permessi che ha dato non valgono "
         "più"},
        {a("limite", {{"voce", "web/stripe"}, {"massimo", "minuti:60"}}), "Limite per «web/stripe»: fino a 1 ora"},
        {Json{{"tipo", "host+"}}, "host+"},
    };
    for (const auto& [azione, testo] : casi) EXPECT_EQ(descriviAzione(azione, s), testo) << azione.dump();
}

// A proposed limit is said in words in both languages, the way the screens say an item's limit;
// a text the ledger would refuse is shown as it came rather than dressed up as a duration.
TEST_F(Proposte, LimitePropostoInParole) {
    struct Caso {
        const char* massimo;
        const char* it;
        const char* en;
    };
    // Minutes are shown in the largest whole unit: 60 is 1 hour, 120 is 2 hours, 1440 is 1 day. 90
    // is not a whole number of hours and stays as 90 min. 0 and 525601 lie outside the accepted
    // range and are shown as they came.
    for (const Caso& c : {
             Caso{"minuti:60", "fino a 1 ora", "up to 1 hour"},
             Caso{"minuti:15", "fino a 15 min", "up to 15 min"},
             Caso{"minuti:90", "fino a 90 min", "up to 90 min"},
             Caso{"minuti:120", "fino a 2 ore", "up to 2 hours"},
             Caso{"minuti:1440", "fino a 1 giorno", "up to 1 day"},
             Caso{"minuti:43200", "fino a 30 giorni", "up to 30 days"},
             Caso{"minuti:525600", "fino a 365 giorni", "up to 365 days"},
             Caso{"una-volta", "solo una volta", "only once"},
             Caso{"sessione-sempre", "sessione sempre", "session, always"},
             Caso{"sempre", "tutto", "anything"},
             Caso{"minuti:0", "minuti:0", "minuti:0"},
             Caso{"minuti:525601", "minuti:525601", "minuti:525601"},
         }) {
        const Json azione{{"tipo", "limite"}, {"dati", {{"voce", "web/x"}, {"massimo", c.massimo}}}};
        EXPECT_EQ(descriviAzione(azione, *m->stato, false), std::string("Limite per «web/x»: ") + c.it) << c.massimo;
        EXPECT_EQ(descriviAzione(azione, *m->stato, true), std::string("Limit for «web/x»: ") + c.en) << c.massimo;
    }
}

// Dates are day/month/year without zero padding, taken at local noon and just before local
// midnight.
TEST(Proposta, DataDelCalendarioLocale) {
    const QDateTime t(QDate(2025, 3, 5), QTime(12, 0));
    EXPECT_EQ(_data(t.toSecsSinceEpoch()), "5/3/2025");
    const QDateTime u(QDate(2026, 12, 31), QTime(23, 59));
    EXPECT_EQ(_data(u.toSecsSinceEpoch()), "31/12/2026");
}

}  // namespace
}  // namespace olmavanti::prova
