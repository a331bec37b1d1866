// Key requests on one device, without a relay: the item's fields by request names, the answer
// choices and what each request admits, and every check of an incoming request in its order.
#include <limits>
#include "aiuti_richieste.h"
#include "aiuto/orologio.h"
#include "aiuto/voce_aperta.h"
#include "core/stato/permessi.h"
#include "core/stato/registro_prova.h"

namespace olmavanti::prova {
namespace {

// Builds a full item in a project: username, password, the item's own URI, an organisation and two
// custom fields. One custom field is named "uri" so tests can tell it apart from the item's URI.
// The id is built from nome before nome is moved into the item. Moving first would leave nome in
// an unspecified state, so the id could lose its name part. With the default, the id is
// "id-web/stripe".
Voce voceDiProva(std::string nome = "web/stripe") {
    Voce v;
    v.id = "id-" + nome;
    v.nome = std::move(nome);
    v.revisione = "2026-01-01T00:00:00Z";
    v.imposta("username", "acct");
    v.imposta("password", "sk_1");
    v.uri = "https://stripe.com/a";
    v.organizzazione = "org";
    v.impostaCampo("a", "valore a");
    v.impostaCampo("uri", "campo uri");
    return v;
}

// Copies the fields into ordered pairs, in the order Campi iterates them. EXPECT_EQ therefore
// checks order as well as content, and a failure prints every pair.
std::vector<std::pair<std::string, std::string>> coppie(const Campi& c) {
    return {c.begin(), c.end()};
}

TEST(Voce, ValoriECampiPerNomeDiRichiesta) {
    const Voce v = voceDiProva();
    EXPECT_EQ(valoreDi(v, "username"), "acct");
    EXPECT_EQ(valoreDi(v, "notes"), std::nullopt);
    EXPECT_EQ(valoreDi(v, "uri"), "https://stripe.com/a");  // the item's URI, not the custom field
    EXPECT_EQ(valoreDi(v, "a"), "valore a");
    EXPECT_EQ(valoreDi(v, "b"), std::nullopt);
    // haCampo answers for custom fields only. "uri" counts because a custom field has that name,
    // while "notes" and the item's username do not count.
    EXPECT_TRUE(v.haCampo("uri") && v.haCampo("a") && !v.haCampo("notes") && !v.haCampo("b"));
    using C = std::vector<std::pair<std::string, std::string>>;
    // One case of valori: the request names and the exact pairs expected back. In every case the
    // expected pairs are listed alphabetically by name, whatever order the request used.
    struct Caso {
        std::vector<std::string> chiesti;
        C atteso;
    };
    // Traced cases. "uri" named together with "*" gives the item's URI, and the custom "uri" field
    // does not replace it; "*" still adds "a". A missing standard or custom name yields an empty
    // value. "totp" is left out entirely when the item has none. "*" alone gives only custom
    // fields, so "uri" is the custom one there.
    const std::vector<Caso> casi = {
        {{"uri", "*"}, {{"a", "valore a"}, {"uri", "https://stripe.com/a"}}},
        {{"password", "username"}, {{"password", "sk_1"}, {"username", "acct"}}},
        {{"notes", "b", "totp"}, {{"notes", ""}, {"b", ""}}},
        {{"*"}, {{"a", "valore a"}, {"uri", "campo uri"}}},
    };
    // The requested names are printed with any failure, so the failing case can be identified.
    for (const Caso& c : casi) EXPECT_EQ(coppie(v.valori(c.chiesti)), c.atteso) << ::testing::PrintToString(c.chiesti);
}

TEST(Scelta, Etichette) {
    // Minute choices put their count into the label, for example {"token-minuti", 15} gives "15
    // min con token". Any mode that is not recognised, such as "boh" with 3 minutes, gets the same
    // label as an explicit refusal.
    const std::vector<std::pair<Scelta, std::string>> casi = {
        {{"una-volta", 0}, "una volta"},
        {{"sessione-minuti", 30}, "30 min a questa sessione"},
        {{"sessione-sempre", 0}, "sempre a questa sessione"},
        {{"token-minuti", 15}, "15 min con token"},
        {{"token-sempre", 0}, "sempre con token"},
        {{"rifiuta", 0}, "rifiutata"},
        {{"boh", 3}, "rifiutata"},
    };
    for (const auto& [s, e] : casi) EXPECT_EQ(s.etichetta(), e) << s.modo;
}

TEST(RichiestaInArrivo, SceltePossibili) {
    // The time is fixed so that the checks against a minute limit do not depend on the clock.
    const std::int64_t ora = 1'800'000'000;
    struct Caso {
        const char* nome;
        std::vector<std::string> campi;
        std::optional<std::string> limite;
        std::optional<std::string> problema;
        std::vector<std::pair<Scelta, bool>> scelte;
    };
    // What each case shows. Without a limit, every known mode is admitted except "sessione-minuti"
    // with 0 minutes and unknown modes. Asking for "totp" rules out both token modes but still
    // admits "sessione-sempre". A "minuti:60" limit admits up to 60 minutes and forbids
    // "sessione-sempre". A "sessione-sempre" limit forbids "token-sempre" but admits 9999 token
    // minutes. A problem leaves only "rifiuta".
    const std::vector<Caso> casi = {
        {"senza limite",
         {"password"},
         std::nullopt,
         std::nullopt,
         {{{"una-volta", 0}, true},
          {{"sessione-minuti", 30}, true},
          {{"token-sempre", 0}, true},
          {{"rifiuta", 0}, true},
          {{"sessione-minuti", 0}, false},
          {{"altro", 0}, false}}},
        {"totp chiesto",
         {"password", "totp"},
         std::nullopt,
         std::nullopt,
         {{{"token-sempre", 0}, false}, {{"token-minuti", 5}, false}, {{"sessione-sempre", 0}, true}}},
        {"limite minuti:60",
         {"password"},
         "minuti:60",
         std::nullopt,
         {{{"sessione-minuti", 60}, true},
          {{"sessione-minuti", 61}, false},
          {{"sessione-sempre", 0}, false},
          {{"una-volta", 0}, true}}},
        {"limite sessione-sempre",
         {"password"},
         "sessione-sempre",
         std::nullopt,
         {{{"sessione-sempre", 0}, true}, {{"token-sempre", 0}, false}, {{"token-minuti", 9999}, true}}},
        {"con un problema",
         {"password"},
         std::nullopt,
         "vault bloccato su questo dispositivo",
         {{{"rifiuta", 0}, true}, {{"una-volta", 0}, false}, {{"sessione-sempre", 0}, false}}},
    };
    for (const Caso& c : casi) {
        // Each case starts from an empty request with only campi, limite and problema set, so no
        // earlier case can leak into ammessa.
        RichiestaInArrivo r;
        r.campi = c.campi;
        r.limite = c.limite;
        r.problema = c.problema;
        for (const auto& [s, atteso] : c.scelte)
            EXPECT_EQ(r.ammessa(s, ora), atteso) << c.nome << ": " << s.modo << " " << s.minuti;
    }
    // A name-catalogue request. The item name ends in "@nomi" and "nomi" is among the fields, so
    // soloNomi holds, and "*" makes tuttiICampi hold.
    RichiestaInArrivo r;
    r.voce = "web/@nomi";
    r.campi = {"nomi", "*"};
    EXPECT_TRUE(r.soloNomi());
    EXPECT_TRUE(r.tuttiICampi());
    // Before an item is found, the project is the part of the requested name before the slash.
    EXPECT_EQ(r.progetto(), "web");
    // Once an item is found, progetto takes the found item's name and lowercases its project:
    // "Infra/db" gives "infra".
    r.voceTrovata = voceDiProva("Infra/db");
    EXPECT_EQ(r.progetto(), "infra");
}

// A group in memory: Tina (owner, device t1, computer h1), Carlo (colleague of "web", device c1,
// computer hc); an engine on a device's key with a vault whose items are set by hand.
struct Richieste : ::testing::Test {
    // The ledger starts at the current time, so the request ages that tests compute from adesso()
    // line up with it.
    RegistroProva r{adesso()};
    QTemporaryDir cartella;
    // The engine's archive lives in the temporary folder and is discarded together with it.
    std::shared_ptr<ArchivioApp> archivio = esegui(ArchivioApp::apri(cartella.path()));
    std::shared_ptr<Vault> vault = std::make_shared<Vault>("d", "Olmavanti", "http://127.0.0.1:1");
    std::unique_ptr<Motore> m;

    // The ledger gets a genesis on the owner's device t1, the projects web and infra, and a
    // colleague who may approve web. It also records the colleague's device c1, the owner's
    // computer h1, the colleague's computer hc, and a "minuti:60" limit on infra/db. Giving the
    // vault credentials makes it unlocked.
    void SetUp() override {
        r.genesi("t1", "tina@gruppo.it");
        r.ambito("t1", "web");
        r.ambito("t1", "infra");
        r.persona("t1", "carlo@gruppo.it", "collega", {"web"});
        r.dispositivo("t1", "c1", "carlo@gruppo.it");
        r.host("t1", "h1");
        r.host("c1", "hc", "carlo@gruppo.it");
        r.limite("t1", "infra/db", "minuti:60");
        vault->credenziali = Credenziali{};
        // infra/db keeps its username and password but loses its custom fields and gains a totp
        // secret. "Missing field" checks therefore hit it only for custom fields.
        Voce db = voceDiProva("infra/db");
        db.campi.clear();
        db.imposta("totp", "JBSWY3DPEHPK3PXP");
        // An item with nothing but a password, used to show which fields an item lacks.
        Voce senza;
        senza.nome = "web/solo-password";
        senza.organizzazione = "org";
        senza.imposta("password", "x");
        vault->voci = {voceDiProva("web/stripe"), db, senza};
        motoreDi("t1");
    }
    void motoreDi(const std::string& dispositivo) {
        // The engine checks the ledger against t1's key and signs as the given device. Each call
        // replaces the previous engine, and with it any pending requests.
        m = std::make_unique<Motore>(archivio, r.pub("t1"), chiaveDi(dispositivo), "pc", "http://127.0.0.1:1",
                                     Sodio::contesto(), vault);
        // Each ledger record is applied in order, so the engine's state matches the group
        // described in SetUp before any request arrives.
        for (const Json& rec : r.registro()) m->_applica(rec);
    }

    struct Opzioni {
        std::string host = "h1";
        std::string voce = "web/stripe";
        std::vector<std::string> campi = {"username", "password"};
        // Set when the options are built, so a default request is always fresh.
        std::int64_t creata = adesso();
        // An empty value means the host signs the session envelope. Setting another host's name
        // builds a session that the requesting computer did not sign.
        std::string firmaSessione;  // default: the host
        const Firmatario* token = nullptr;
        std::string id = "r1";
    };
    // The request envelope and its token proof.
    std::pair<Json, std::optional<std::string>> richiesta(const Opzioni& o) {
        // The session names the requesting host's key and the public key that the answer is sealed
        // to.
        Json s = Json::object();
        s["host"] = r.pub(o.host);
        s["id"] = "sessione-1";
        s["pub"] = r.pub("sessione/pub");
        Json d = Json::object();
        d["id"] = o.id;
        d["voce"] = o.voce;
        d["sessione"] =
            r.protocollo().busta("sessione", s, r.chiave(o.firmaSessione.empty() ? o.host : o.firmaSessione));
        d["creata"] = o.creata;
        if (o.token) d["token_firma_pub"] = o.token->pub();
        d["campi"] = o.campi;
        d["motivo"] = "deploy";
        Json b = r.protocollo().busta("richiesta", d, r.chiave(o.host));
        // With a token, the proof is the token's signature over Protocollo::messaggioToken applied
        // to the decoded payload. This message differs from the one the envelope's own signature
        // covers.
        std::optional<std::string> prova;
        if (o.token)
            prova = b64u(o.token->firma(Protocollo::messaggioToken("richiesta", ub64u(b["dati"].get<std::string>()))));
        return {b, prova};
    }
    // Handles the request; the failure's message, or "" when it was handled or ignored.
    std::string arriva(const Opzioni& o, std::optional<std::string> hostNome = std::nullopt,
                       std::optional<std::string> prova = std::nullopt) {
        // An explicitly given proof wins even when it is an empty string, because only an engaged
        // optional replaces the generated one. Answers expire 300 seconds after now.
        auto [b, p] = richiesta(o);
        // errore turns success into "", so rejections that the engine drops silently also read as
        // "".
        return errore(m->_nuovaRichiesta(b, prova ? prova : p, adesso() + 300, hostNome));
    }
    std::shared_ptr<RichiestaInArrivo> pendente(const std::string& id = "r1") {
        // Returns null when no request with this id is pending on the current engine.
        auto it = m->richieste.find(id);
        return it == m->richieste.end() ? nullptr : it->second;
    }
};

TEST_F(Richieste, SoloLeRichiesteRecentiEntrano) {
    // The recorder is attached before the requests, so it sees each announcement.
    Registratore ev(*m);
    const std::int64_t ora = adesso();
    const prove::OrologioFermo fermo(ora);  // 300 and 301 seconds must not race the clock
    // The extremes must not overflow the age check (the sanitizer build stops on that).
    const std::vector<std::pair<std::int64_t, bool>> casi = {{ora - 301, false},
                                                             {ora - 300, true},
                                                             {ora + 300, true},
                                                             {ora + 301, false},
                                                             {std::numeric_limits<std::int64_t>::min(), false},
                                                             {std::numeric_limits<std::int64_t>::max(), false}};
    // The window is inclusive on both sides: 300 seconds old or 300 seconds ahead enter, 301 do
    // not. A dropped request is still not an error, so arriva returns "" for every case, and only
    // pendente tells the two outcomes apart.
    int n = 0;
    for (const auto& [creata, entra] : casi) {
        Opzioni o;
        o.id = "r" + std::to_string(++n);
        o.creata = creata;
        EXPECT_EQ(arriva(o), "");
        EXPECT_EQ(pendente(o.id) != nullptr, entra) << creata - ora;
    }
    // Events are delivered after a short wait. Only the two in-window requests may have produced
    // one, and nothing else may have been emitted.
    lascia(50ms);
    EXPECT_EQ(ev.quanti<EvRichiesta>(), 2u);
    EXPECT_EQ(ev.eventi.size(), 2u);
}

// Each case is a request that this device must ignore without trace: no pending request, no event,
// and no item marked as explained. The unpaired host and the off-project items are dropped as if
// they never arrived.
TEST_F(Richieste, CioCheNonToccaAQuestoDispositivoNonLasciaTraccia) {
    struct Caso {
        const char* nome;
        std::string dispositivo;
        Opzioni o;
    };
    Opzioni nonAbbinato;
    nonAbbinato.host = "sconosciuto";
    Opzioni perInfra;
    perInfra.voce = "infra/db";
    Opzioni computerDelCollega;
    computerDelCollega.host = "hc";
    computerDelCollega.voce = "infra/db";
    Opzioni senzaProgetto;
    // A name without a slash belongs to no project, so a colleague who approves only "web" has no
    // claim on it.
    senzaProgetto.voce = "stripe";
    const std::vector<Caso> casi = {
        {"computer non abbinato", "t1", nonAbbinato},
        {"voce che il collega non approva", "c1", perInfra},
        {"voce che il computer non può chiedere", "t1", computerDelCollega},
        {"voce senza progetto al collega", "c1", senzaProgetto},
    };
    for (const Caso& c : casi) {
        // A fresh engine for each case, with a fresh recorder attached to it, so events from one
        // case cannot count for the next.
        motoreDi(c.dispositivo);
        Registratore ev(*m);
        EXPECT_EQ(arriva(c.o), "") << c.nome;
        lascia(30ms);
        EXPECT_TRUE(m->richieste.empty()) << c.nome;
        EXPECT_TRUE(ev.eventi.empty()) << c.nome;
        EXPECT_FALSE(esegui(archivio->leggi("voci_spiegate"))) << c.nome;
    }
    // The colleague's device does receive an item of its project from its person's computer.
    motoreDi("c1");
    // The colleague's computer asking for a web item on the colleague's own device is accepted,
    // with no problem attached.
    Opzioni o;
    o.host = "hc";
    EXPECT_EQ(arriva(o), "");
    ASSERT_TRUE(pendente());
    EXPECT_FALSE(pendente()->problema) << *pendente()->problema;
}

TEST_F(Richieste, SessioneETokenVannoFirmatiDaChiChiede) {
    // The session is signed by hc while the request comes from h1, so the session does not belong
    // to its host.
    Opzioni altra;
    altra.firmaSessione = "hc";
    EXPECT_EQ(arriva(altra), "sessione non firmata dal suo host");
    EXPECT_FALSE(pendente());

    // Taking the key by reference keeps it alive inside the ledger helper, which the Opzioni
    // pointer relies on.
    const Firmatario& token = r.chiave("token/mio");
    Opzioni conToken;
    conToken.token = &token;
    // An explicit empty proof replaces the valid one and is rejected.
    EXPECT_EQ(arriva(conToken, std::nullopt, std::string()), "prova del token non valida");
    // A proof made over the envelope's own message is not a token proof.
    auto [b, p] = richiesta(conToken);
    // Built with the envelope's own prefix for "richiesta". The engine rejects it, so a signature
    // made for one purpose cannot serve as the other.
    const std::string propria =
        b64u(token.firma(_concat(Protocollo::_prefisso("richiesta"), ub64u(b["dati"].get<std::string>()))));
    EXPECT_EQ(errore(m->_nuovaRichiesta(b, propria, adesso() + 300, std::nullopt)), "prova del token non valida");
    // With the generated proof the request is accepted, and the token's key is stored on it.
    EXPECT_EQ(arriva(conToken), "");
    ASSERT_TRUE(pendente());
    EXPECT_EQ(pendente()->tokenFirmaPub, token.pub());
}

TEST_F(Richieste, LaRichiestaInAttesaDiceCosaManca) {
    const prove::OrologioFermo fermo(adesso());  // the expiry below is compared to the second
    Registratore ev(*m);
    Opzioni o;
    // Asks for a field the item lacks ("totp") and for all custom fields ("*") on an item that has
    // none.
    o.campi = {"password", "totp", "*"};
    o.voce = "web/solo";
    // The hint from the relay is passed in as the host's name.
    EXPECT_EQ(arriva(o, "portatile dell'agente"), "");
    auto a = pendente();
    ASSERT_TRUE(a);
    // The requested "web/solo" was resolved to "web/solo-password", as the problem text shows.
    // Every missing piece is listed, with "*" shown as custom fields.
    EXPECT_EQ(a->problema, "la voce «web/solo-password» non ha: totp, campi personalizzati");
    // The ledger's signed name; the relay's own only as a hint.
    EXPECT_EQ(a->hostNome, "computer h1");
    EXPECT_EQ(a->hostNomePostino, "portatile dell'agente");
    // The pairing code is derived from the host's public key, so the owner can compare it with the
    // one the computer showed.
    EXPECT_EQ(a->hostCodice, codiceAbbinamento(r.pub("h1")));
    EXPECT_EQ(a->host, r.pub("h1"));
    EXPECT_EQ(a->bustaPub, r.pub("sessione/pub"));
    EXPECT_EQ(a->etichetta, "sessione-1");
    EXPECT_EQ(a->motivo, "deploy");
    // The clock is frozen, so the expiry equals now plus the 300 seconds passed by arriva.
    EXPECT_EQ(a->scade, adesso() + 300);
    EXPECT_TRUE(a->daSpiegare);
    // Any attached problem leaves refusal as the only admitted choice.
    EXPECT_FALSE(a->ammessa({"una-volta", 0}));
    EXPECT_TRUE(a->ammessa({"rifiuta", 0}));

    // The same id again is a repeated delivery; the same item again is no longer explained.
    EXPECT_EQ(arriva(o), "");
    // The same id was sent again just before: it returned "" and counts as one announcement, as
    // the final count of three shows.
    o.id = "r2";
    o.voce = "infra/db";
    o.campi = {"password", "totp"};
    // infra/db has a password and a totp, so nothing is missing. Its "minuti:60" limit comes from
    // the ledger.
    EXPECT_EQ(arriva(o), "");
    auto b = pendente("r2");
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->problema);
    EXPECT_EQ(b->hostNome, "computer h1");
    EXPECT_EQ(b->limite, "minuti:60");
    EXPECT_FALSE(b->ammessa({"sessione-sempre", 0}));
    EXPECT_TRUE(b->ammessa({"sessione-minuti", 60}));
    // A second request for the same item: it was explained once already, so it no longer needs an
    // explanation.
    o.id = "r3";
    EXPECT_EQ(arriva(o), "");
    ASSERT_TRUE(pendente("r3"));
    EXPECT_FALSE(pendente("r3")->daSpiegare);
    lascia(50ms);
    // Three announcements: r1, r2 and r3. The repeated r1 is not counted.
    EXPECT_EQ(ev.quanti<EvRichiesta>(), 3u);
    // The stored list is in name order, not in the order the items were first explained.
    const auto spiegate = Json::parse(esegui(archivio->leggi("voci_spiegate"))->toStdString());
    EXPECT_EQ(spiegate, Json::array({"infra/db", "web/solo-password"}));
}

TEST_F(Richieste, VaultBloccatoOVoceIntrovabile) {
    Opzioni o;
    o.voce = "web/nulla";
    // An unknown item is still held pending so it can be refused. The problem names the project
    // that was searched.
    EXPECT_EQ(arriva(o), "");
    ASSERT_TRUE(pendente());
    EXPECT_EQ(pendente()->problema, "nessuna voce «web/nulla» fra le voci del progetto «web»");

    // Without credentials the vault counts as locked for every request that follows.
    vault->credenziali.reset();
    for (const char* voce : {"web/stripe", "@nomi"}) {
        // Ids are made distinct for each item so the two requests do not collide as a repeated
        // delivery.
        o.id = std::string("bloccata ") + voce;
        o.voce = voce;
        EXPECT_EQ(arriva(o), "");
        auto a = pendente(o.id);
        ASSERT_TRUE(a) << voce;
        EXPECT_FALSE(a->voceTrovata);
        EXPECT_EQ(a->problema, "vault bloccato su questo dispositivo");
        // Nothing could be looked up, so there is nothing to explain.
        EXPECT_FALSE(a->daSpiegare);
        EXPECT_TRUE(a->ammessa({"rifiuta", 0}));
        EXPECT_FALSE(a->ammessa({"una-volta", 0}));
    }
}

// A waiting request holds only the fields it asks for; locking the vault takes even those away,
// and from then on the request can only be refused.
TEST_F(Richieste, BloccareIlVaultTogliLaVoceAlleRichiesteInAttesa) {
    Opzioni o;
    // One standard field and one custom field.
    o.campi = {"password", "a"};
    EXPECT_EQ(arriva(o), "");
    auto a = pendente();
    // The item kept on the request is trimmed to the requested fields. Username and URI are gone,
    // and only the custom field "a" remains, yet valori still gives the same answer as the full
    // item.
    ASSERT_TRUE(a && a->voceTrovata);
    const Voce& v = *a->voceTrovata;
    EXPECT_EQ(v.nome, "web/stripe");
    EXPECT_EQ(valoreDi(v, "password"), "sk_1");
    EXPECT_EQ(campiDi(v), (std::vector<std::pair<std::string, std::string>>{{"a", "valore a"}}));
    EXPECT_EQ(v.username, std::nullopt);
    EXPECT_EQ(v.uri, std::nullopt);
    EXPECT_EQ(coppie(v.valori(a->campi)), coppie(voceDiProva().valori(a->campi)));  // the answer is the same

    Registratore ev(*m);
    vault->credenziali.reset();
    // The engine is told that the vault is locked. It removes the held item from each waiting
    // request and attaches the locked-vault problem to it.
    m->vaultBloccato();
    EXPECT_FALSE(a->voceTrovata);
    EXPECT_EQ(a->problema, "vault bloccato su questo dispositivo");
    EXPECT_FALSE(a->ammessa({"una-volta", 0}));
    // decidi checks the same admission rule, so an approval fails while the request stays pending
    // for a refusal.
    EXPECT_EQ(errore(m->decidi("r1", {"una-volta", 0})), "scelta non ammessa per questa voce");
    ASSERT_TRUE(pendente());
    lascia(50ms);
    // At least one state event is expected, though the exact number is not fixed.
    EXPECT_GE(ev.quanti<EvStato>(), 1u);
}

TEST_F(Richieste, IlCatalogoDeiNomiMostraSoloCioCheSiPuoChiedere) {
    Voce personale;
    personale.nome = "web/mia";
    personale.imposta("password", "p");
    vault->voci.push_back(personale);  // no organisation: a personal item
    // Reads the "nomi" value as a JSON list of objects and keeps each "nome". value() throws when
    // the item has no such field.
    auto nomi = [&](const Voce& v) {
        std::vector<std::string> out;
        for (const Json& e : Json::parse(valoreDi(v, "nomi").value())) out.push_back(e["nome"].get<std::string>());
        return out;
    };
    // The owner's device, for the owner's computer: everything, personal items included.
    EXPECT_EQ(nomi(m->_catalogo("@nomi", r.pub("h1"))),
              (std::vector<std::string>{"infra/db", "web/mia", "web/solo-password", "web/stripe"}));
    // "web/@nomi" limits the catalogue to the project before the slash, and the list is in name
    // order.
    EXPECT_EQ(nomi(m->_catalogo("web/@nomi", r.pub("h1"))),
              (std::vector<std::string>{"web/mia", "web/solo-password", "web/stripe"}));
    // For the colleague's computer: only what Carlo may approve.
    EXPECT_EQ(nomi(m->_catalogo("@nomi", r.pub("hc"))),
              (std::vector<std::string>{"web/mia", "web/solo-password", "web/stripe"}));
    // The colleague's own device never sees personal items.
    motoreDi("c1");
    // On the colleague's own device the catalogue leaves out the personal item that the owner's
    // device showed for the same computer.
    Opzioni o;
    o.host = "hc";
    o.voce = "web/@nomi";
    o.campi = {"nomi"};
    EXPECT_EQ(arriva(o), "");
    ASSERT_TRUE(pendente());
    ASSERT_TRUE(pendente()->voceTrovata);
    // The found item is a generated one, named like the request, whose "nomi" value holds the
    // catalogue.
    EXPECT_EQ(pendente()->voceTrovata->nome, "web/@nomi");
    EXPECT_EQ(nomi(*pendente()->voceTrovata), (std::vector<std::string>{"web/solo-password", "web/stripe"}));
    EXPECT_FALSE(pendente()->problema);
    vault->credenziali.reset();
    // A locked vault makes _catalogo throw ErroreVault rather than return an empty list.
    try {
        m->_catalogo("@nomi", r.pub("hc"));
        ADD_FAILURE() << "un vault bloccato non dà il catalogo";
    } catch (const ErroreVault& e) {
        EXPECT_STREQ(e.what(), "vault bloccato su questo dispositivo");
    }
}

TEST_F(Richieste, ValoriConIlCodiceDelMomento) {
    // Index 1 is infra/db, in the order SetUp filled the vault.
    const Voce db = vault->voci[1];
    // Asking for "totp" returns the current code computed from the secret, never the secret
    // itself.
    const Campi v = esegui(m->_valori(db, {"totp", "password"}));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(*v.trova("password"), "sk_1");
    EXPECT_EQ(*v.trova("totp"), *totpAdesso(totpDi(db)));
    // The code is six characters long.
    EXPECT_EQ(v.trova("totp")->size(), 6u);
    // An item without a secret still answers "totp", with an empty value.
    EXPECT_EQ(*esegui(m->_valori(vault->voci[0], {"totp"})).trova("totp"), "");
}

TEST_F(Richieste, IlVaultSiAggiornaDaSoloEDiceQuandoNonRiesce) {
    // The vault server is unreachable: each periodic refresh reports its failure.
    TempiBrevi brevi(5ms);
    // Periodic timers are shortened to 5 ms, so the failing refresh repeats quickly.
    Registratore ev(*m);
    esegui(m->avvia());
    ASSERT_TRUE(attendi([&] {
        // rfind with position 0 only matches at the start, which makes it a prefix test on the
        // reported error.
        for (const std::string& e : ev.errori())
            if (e.rfind("vault: ", 0) == 0) return true;
        return false;
    }));
    // A locked vault is left alone.
    vault->credenziali.reset();
    // A direct refresh with a locked vault still completes, and the engine is then stopped.
    esegui(m->aggiornaVault());
    esegui(m->ferma());
}

}  // namespace
}  // namespace olmavanti::prova
