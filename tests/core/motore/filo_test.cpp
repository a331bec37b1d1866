// The engine against a scripted relay: the connection loop, message handling, HTTP status
// handling and ledger synchronisation edge cases.
#include <QTcpServer>

#include "aiuti_motore.h"
#include "core/stato/registro_prova.h"
#include "postino_finto.h"

namespace olmavanti::prova {
namespace {

// A ledger signed by the keys of RegistroProva; the engine is the device "t1".
struct Filo : ::testing::Test {
    RegistroProva r;
    PostinoFinto postino;
    void SetUp() override {
        r.genesi("t1", "tina@gruppo.it");
        r.ambito("t1", "infra");
        r.persona("t1", "carla@gruppo.it", "collega", {"infra"});
        postino.registro = r.registro().get<std::vector<Json>>();
    }
    std::unique_ptr<Dispositivo> dispositivo() {
        return std::make_unique<Dispositivo>(postino.url(), r.pub("t1"), chiaveDi("t1"));
    }
    static QString frame(const Json& j) { return QString::fromStdString(j.dump()); }
};

TEST_F(Filo, UnaConnessioneChiusaDalPostinoTornaDopoDueSecondiSenzaErrori) {
    // Long enough units that a slow handshake (sanitizers, a loaded machine) cannot pass for a
    // longer wait.
    TempiBrevi t(400ms);
    postino.chiudiDopoBenvenuto = true;
    auto d = dispositivo();
    Registratore ev(*d->motore);
    esegui(d->motore->avvia());
    ASSERT_TRUE(attendi([&] { return postino.accessi >= 4; }, 20s));
    EXPECT_TRUE(ev.errori().empty()) << ev.errori().front();
    // Every end is a normal one: the wait stays at 2 seconds (800 ms here), it never grows to 4
    // (1600 ms); the margin between is for each connection's handshake.
    const auto& m = postino.momentiAccesso;
    for (std::size_t i = 1; i < m.size(); ++i) {
        EXPECT_GE(m[i] - m[i - 1], 790) << i;
        EXPECT_LT(m[i] - m[i - 1], 1550) << i;
    }
    EXPECT_GE(ev.quanti<EvStato>(), 3u);
}

TEST_F(Filo, UnFrameMalformatoDaUnErroreELaConnessioneResta) {
    postino.dopoBenvenuto = {
        QStringLiteral("{non json"),
        QStringLiteral("[1,2]"),
        QStringLiteral("{\"tipo\":\"gestita\",\"esito\":\"approvata\"}"),
        QStringLiteral("{\"tipo\":\"abbinamento\",\"id\":7}"),
        QStringLiteral("{\"tipo\":\"non-esiste\",\"x\":1}"),
        QStringLiteral("{\"senza\":\"tipo\"}"),
        QStringLiteral("{\"tipo\":\"errore\",\"errore\":\"troppe richieste\"}"),
        QStringLiteral("{\"tipo\":\"errore\",\"errore\":{\"codice\":3}}"),
    };
    auto d = dispositivo();
    Registratore ev(*d->motore);
    esegui(d->motore->avvia());
    ASSERT_TRUE(attendi([&] { return ev.errori().size() >= 6; }));
    lascia(200ms);
    const auto e = ev.errori();
    ASSERT_EQ(e.size(), 6u);
    EXPECT_NE(e[0].find("parse"), std::string::npos) << e[0];
    EXPECT_EQ(e[1], "messaggio del postino non valido: serve un oggetto JSON");
    EXPECT_EQ(e[2], "messaggio «gestita» del postino non valido: «richiesta» deve essere un testo");
    EXPECT_EQ(e[3], "messaggio «abbinamento» del postino non valido: «id» deve essere un testo");
    EXPECT_EQ(e[4], "postino: troppe richieste");
    EXPECT_EQ(e[5], "postino: {\"codice\":3}");
    // Still the same connection, and it still works.
    EXPECT_TRUE(d->motore->collegato);
    EXPECT_EQ(postino.accessi, 1);
    const std::size_t stati = ev.quanti<EvStato>();
    postino.inviaATutti(QStringLiteral("{\"tipo\":\"gestita\",\"richiesta\":\"r1\",\"esito\":\"approvata\"}"));
    ASSERT_TRUE(attendi([&] { return ev.quanti<EvGestita>() == 1; }));
    lascia(100ms);
    EXPECT_EQ(ev.di<EvGestita>()[0]->richiesta, "r1");
    EXPECT_EQ(ev.quanti<EvStato>(), stati) << "una richiesta che qui non c'era non cambia lo stato";
    EXPECT_EQ(ev.errori().size(), 6u);
}

TEST_F(Filo, AbbinamentiStoricoEProposteDecise) {
    auto altro = nuovaChiave();
    Json buono = {{"tipo", "abbinamento"}, {"id", "a1"},    {"tipo_abbinamento", "dispositivo"},
                  {"pub", altro->pub()},   {"nome", "tel"}, {"codice", codiceAbbinamento(altro->pub())}};
    buono["firma"] = b64u(altro->firma(Protocollo::messaggioAbbinamento("dispositivo", altro->pub(), "tel", "", "")));
    Json falso = buono;
    falso["id"] = "a2";
    falso["codice"] = "AAAA-AAAA";
    Json storico500 = {{"tipo", "storico"}, {"voci", Json::array()}};
    for (int i = 1; i <= 500; ++i) storico500["voci"].push_back({{"evento", "registro"}, {"quando", i}});
    Json storico1 = {{"tipo", "storico"}, {"voci", {{{"evento", "richiesta"}, {"quando", 501}}}}};
    postino.dopoBenvenuto = {frame(falso), frame(buono), frame(storico500), frame(storico1)};
    auto d = dispositivo();
    Registratore ev(*d->motore);
    esegui(d->motore->avvia());
    ASSERT_TRUE(attendi([&] { return ev.quanti<EvStorico>() == 2; }));

    // The pairing whose code is not its key's is dropped without a word.
    ASSERT_EQ(ev.quanti<EvAbbinamento>(), 1u);
    EXPECT_TRUE(ev.errori().empty());
    ASSERT_EQ(d->motore->abbinamenti.size(), 1u);
    const Abbinamento& a = d->motore->abbinamenti.at("a1");
    EXPECT_EQ(a.pub, altro->pub());
    EXPECT_EQ(a.piattaforma, "");
    EXPECT_FALSE(a.persona);

    // 501 records leave the newest 500, in memory and on disk.
    ASSERT_EQ(d->motore->storico.size(), 500u);
    EXPECT_EQ(d->motore->storico.front()["quando"], 2);
    EXPECT_EQ(d->motore->storico.back()["quando"], 501);
    auto suDisco = d->item(QStringLiteral("storico"));
    ASSERT_TRUE(suDisco);
    EXPECT_EQ(suDisco->size(), 500u);
    EXPECT_EQ((*suDisco)[0]["quando"], 2);

    postino.inviaATutti(frame({{"tipo", "abbinamento-gestito"}, {"pub", altro->pub()}}));
    postino.inviaATutti(frame({{"tipo", "proposta-gestita"}, {"proposta", "p9"}, {"esito", "rifiutata"}}));
    ASSERT_TRUE(attendi([&] { return ev.quanti<EvPropostaGestita>() == 1; }));
    ASSERT_EQ(ev.quanti<EvAbbinamentoGestito>(), 1u);
    EXPECT_EQ(ev.di<EvAbbinamentoGestito>()[0]->pub, altro->pub());
    EXPECT_TRUE(d->motore->abbinamenti.empty());
    EXPECT_TRUE(d->motore->proposteDecise.contiene("p9"));
    EXPECT_EQ(d->item(QStringLiteral("proposte_decise")), Json::array({"p9"}));
}

TEST_F(Filo, UnaRispostaHttpNonDuecentoFallisce) {
    struct Caso {
        int stato;
        QByteArray corpo;
        std::string atteso;  // exact message, or a fragment when `parte`
        bool parte = false;
    };
    const std::vector<Caso> casi = {
        {201, R"({"errore":"creato"})", "postino 201: creato"},
        {409, R"({"errore":"già gestita da un altro dispositivo"})",
         "postino 409: già gestita da un altro dispositivo"},
        {500, R"({"motivo":"guasto"})", R"(postino 500: {"motivo":"guasto"})"},
        {503, "", "postino 503: "},
        {404, "<html>niente</html>", "parse error", true},
        {200, "[1,2]", "risposta del postino non valida: serve un oggetto JSON"},
        // A hostile relay: the value is named by its kind, deep nesting is refused at the parse,
        // and an answer larger than the bound is cut while it arrives.
        {500, R"({"errore":[1,2]})", "postino 500: un array"},
        {500, "{\"errore\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}", "annidato oltre 64 livelli",
         true},
        {200, "{\"voci\":[],\"x\":\"" + QByteArray(2 * 1024 * 1024, 'x') + "\"}",
         "risposta del postino troppo grande (oltre 1048576 byte)"},
    };
    auto d = dispositivo();
    d->motore->rispostaMassima = 1024 * 1024;
    for (const Caso& c : casi) {
        postino.rispostaRegistro = std::pair{c.stato, c.corpo};
        const std::string e = errore(d->motore->sincronizzaRegistro());
        if (c.parte)
            EXPECT_NE(e.find(c.atteso), std::string::npos) << c.stato << ": " << e;
        else
            EXPECT_EQ(e, c.atteso) << c.stato;
    }
    // A transport failure keeps the platform's message.
    Dispositivo spento("http://127.0.0.1:1", r.pub("t1"), chiaveDi("t1"));
    const std::string e = errore(spento.motore->sincronizzaRegistro());
    EXPECT_FALSE(e.empty());
    EXPECT_EQ(e.find("postino "), std::string::npos) << e;
}

TEST_F(Filo, ImprontaDiversaUnSoloRifacimentoPoiErrore) {
    auto d = dispositivo();
    Registratore ev(*d->motore);
    postino.impronta = std::optional<std::string>("ffffffffffffffffffffffffffffffff");
    EXPECT_EQ(errore(d->motore->sincronizzaRegistro()), "la vista del registro non torna con il postino");
    EXPECT_EQ(postino.richiesteDa, (std::vector<std::int64_t>{0, 0}));

    // Right fingerprint, then an absent one: both match; nothing new means no fetch from 0.
    postino.impronta.reset();
    postino.richiesteDa.clear();
    esegui(d->motore->sincronizzaRegistro());
    EXPECT_EQ(d->motore->registro.size(), 3u);
    postino.impronta = std::optional<std::string>();
    esegui(d->motore->sincronizzaRegistro());
    // The failed replay kept in memory what it had applied: both reads start from 3.
    EXPECT_EQ(postino.richiesteDa, (std::vector<std::int64_t>{3, 3}));

    // A replay writes the ledger and reports a change even when nothing new came.
    postino.impronta.reset();
    postino.improntaSbagliataPerLe = 1;
    postino.richiesteDa.clear();
    esegui(d->motore->archivio->scrivi(QStringLiteral("registro"), QStringLiteral("[]")));
    lascia(50ms);
    const std::size_t stati = ev.quanti<EvStato>();
    esegui(d->motore->sincronizzaRegistro());
    EXPECT_EQ(postino.richiesteDa, (std::vector<std::int64_t>{3, 0}));
    EXPECT_EQ(d->item(QStringLiteral("registro"))->size(), 3u);
    ASSERT_TRUE(attendi([&] { return ev.quanti<EvStato>() == stati + 1; }));
}

TEST_F(Filo, PagineEAltreSenzaProgressi) {
    postino.pagina = 1;
    auto d = dispositivo();
    esegui(d->motore->sincronizzaRegistro());
    EXPECT_EQ(postino.richiesteDa, (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(d->motore->registro.size(), 3u);

    // "altre" for ever, with nothing beyond the last record: the fetch stops.
    postino.altreSempre = true;
    postino.richiesteDa.clear();
    esegui(d->motore->sincronizzaRegistro());
    EXPECT_EQ(postino.richiesteDa, (std::vector<std::int64_t>{3}));
}

TEST_F(Filo, UnRecordGiaApplicatoSiSaltaSenzaRegole) {
    auto d = dispositivo();
    esegui(d->motore->sincronizzaRegistro());
    // Same seq as the last one, with a busta that the rules would refuse: skipped, no change.
    Json doppio = {{"seq", 3}, {"busta", {{"v", 1}, {"tipo", "persona+"}}}};
    EXPECT_FALSE(d->motore->_applica(doppio));
    EXPECT_THROW(d->motore->_applica(Json{{"seq", "4"}}), ErroreProtocollo);
    EXPECT_THROW(d->motore->_applica(Json{{"seq", 4}, {"busta", "x"}}), ErroreProtocollo);
    EXPECT_EQ(d->motore->registro.size(), 3u);
}

TEST_F(Filo, IlRegistroSalvatoSiRiapplicaAllAvvioOSiDimentica) {
    RegistroProva r;  // a ledger of its own, founded by "t1" as well
    r.riempi(60);
    auto d = dispositivo();
    esegui(d->archivio->scrivi(QStringLiteral("registro"), QString::fromStdString(Json(r.registro()).dump())));
    esegui(d->motore->caricaDaArchivio());
    ASSERT_EQ(d->motore->registro.size(), 60u);
    Stato atteso = r.stato(r.pub("t1"));
    for (const Json& rec : r.registro()) atteso.applica(rec["busta"]);
    EXPECT_EQ(d->motore->stato->esporta(r.adesso), atteso.esporta(r.adesso));
    EXPECT_TRUE(d->motore->nelGruppo());
    EXPECT_TRUE(d->motore->sonoTitolare());
    EXPECT_EQ(d->motore->miaEmail(), "tina@gruppo.it");

    // A stored record the rules refuse: the whole stored ledger is forgotten.
    Json guasto = Json(r.registro());
    std::string firma = guasto[10]["busta"]["firma"];
    firma[5] = firma[5] == 'A' ? 'B' : 'A';
    guasto[10]["busta"]["firma"] = firma;
    d->riavvia(postino.url(), r.pub("t1"));
    esegui(d->archivio->scrivi(QStringLiteral("registro"), QString::fromStdString(guasto.dump())));
    esegui(d->motore->caricaDaArchivio());
    EXPECT_TRUE(d->motore->registro.empty());
    EXPECT_FALSE(d->motore->stato->genesi());
    EXPECT_FALSE(d->motore->nelGruppo());

    // Stored text that is not JSON is not a refusal of the rules: it fails the load.
    d->riavvia(postino.url(), r.pub("t1"));
    esegui(d->archivio->scrivi(QStringLiteral("registro"), QStringLiteral("[{")));
    EXPECT_FALSE(errore(d->motore->caricaDaArchivio()).empty());
}

TEST_F(Filo, PingOgniVentiSecondi) {
    TempiBrevi t(20ms);
    auto d = dispositivo();
    esegui(d->motore->avvia());
    ASSERT_TRUE(attendi([&] { return d->motore->collegato; }));
    // 20 seconds are 400 ms here: within 1.3 s three or so pings, and none in the first 400 ms.
    lascia(300ms);
    EXPECT_EQ(postino.ping, 0);
    lascia(1000ms);
    EXPECT_GE(postino.ping, 2);
    EXPECT_LE(postino.ping, 4);
}

TEST(Ritardi, UnPostinoSpentoDaErroriConAtteseCrescenti) {
    TempiBrevi t(25ms);
    QTcpServer libero;
    ASSERT_TRUE(libero.listen(QHostAddress::LocalHost, 0));
    const std::string url = "http://127.0.0.1:" + std::to_string(libero.serverPort());
    libero.close();
    Dispositivo d(url, nuovaChiave()->pub());
    Registratore ev(*d.motore);
    esegui(d.motore->avvia());
    ASSERT_TRUE(attendi([&] { return ev.errori().size() >= 8; }, 15s));
    std::vector<qint64> quando;
    for (const auto& v : ev.eventi)
        if (auto e = come<EvErrore>(*v.e)) {
            EXPECT_EQ(e->messaggio.rfind("collegamento al postino: ", 0), 0u) << e->messaggio;
            quando.push_back(v.ms);
        }
    EXPECT_GE(ev.quanti<EvStato>(), 7u);
    const std::vector<int> attese = {2, 4, 8, 16, 32, 60, 60};
    for (std::size_t i = 0; i < attese.size(); ++i) {
        const qint64 atteso = attese[i] * 25;
        EXPECT_GE(quando[i + 1] - quando[i], atteso - 5) << "attesa " << i;
        EXPECT_LT(quando[i + 1] - quando[i], atteso + 300) << "attesa " << i;
    }
    EXPECT_FALSE(d.motore->collegato);
}

}  // namespace
}  // namespace olmavanti::prova
