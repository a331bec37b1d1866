// Group state: normalisation, lookups, order, fingerprint and the rules of every entry type.
#include <gtest/gtest.h>

#include <QProcess>
#include <nlohmann/json.hpp>

#include "aiuti.h"

using namespace olmavanti;
using namespace olmavanti::prova;

namespace {

// Expected refusal messages shared by the normalisation and rule tests, so a change of wording is
// made in one place.
const std::string kEmail = "email non valida";
const std::string kNome = "nome di progetto non valido (lettere, cifre, - _ .)";

// Runs f and returns the message of any ErroreProtocollo it throws, or an empty string if it
// returns normally. Other exception types propagate and fail the test.
std::string errore(auto&& f) {
    try {
        f();
    } catch (const ErroreProtocollo& e) {
        return e.messaggio();
    }
    return "";
}

// Returns the keys in the map's own order. The tests use it to check that replacing keeps a
// position and re-adding moves to the end.
std::vector<std::string> chiaviDi(const auto& mappa) {
    return mappa.chiavi();
}

}  // namespace

// Emails are trimmed and lowercased, and the test accepts a bare word with no @ such as
// "titolare". Length is capped at 120: 118 x's plus "@b" is accepted, while 119 x's plus "@b" (121
// characters) is refused.
TEST(Normalizza, Email) {
    EXPECT_EQ(normEmail("  Tina.Rossi@Gruppo.IT "), "tina.rossi@gruppo.it");
    EXPECT_EQ(normEmail("  Titolare "), "titolare");
    EXPECT_EQ(normEmail("a@b"), "a@b");
    for (const std::string& cattiva : {std::string("a@"), std::string(119, 'x') + "@b", std::string("ti na@g.it"),
                                      std::string("tina.gruppo.it"), std::string("")})
        EXPECT_EQ(errore([&] { normEmail(cattiva); }), kEmail) << cattiva;
    EXPECT_EQ(normEmail(std::string(118, 'x') + "@b").size(), 120u);
    // A JSON null or an object is refused with the same message as a malformed text.
    EXPECT_EQ(errore([] { normEmail(Json(nullptr)); }), kEmail);
    EXPECT_EQ(errore([] { normEmail(Json::parse(R"({"a@b":1})")); }), kEmail);
}

// Project names are trimmed and lowercased, including non-ASCII capitals. Letters and digits of
// any script are allowed, with - _ and . as the only punctuation.
TEST(Normalizza, NomeAmbito) {
    EXPECT_EQ(nomeAmbito(" INFRA "), "infra");
    EXPECT_EQ(nomeAmbito("Città_2.0-β"), "città_2.0-β");
    EXPECT_EQ(nomeAmbito("ÀÉ١٢٣"), "àé١٢٣");  // accented capitals, Arabic-Indic digits
    EXPECT_EQ(nomeAmbito(std::string(40, 'a')), std::string(40, 'a'));
    EXPECT_EQ(nomeAmbito(std::string(20, 'a') + std::string("\xF0\x9D\x90\x80")),
              std::string(20, 'a') + "\xF0\x9D\x90\x80");
    // Refused inputs include a space, a slash, an empty or blank name, 41 characters (one over the
    // 40 accepted above), a newline and a symbol.
    for (const std::string& cattivo : {std::string("in fra"), std::string("in/fra"), std::string(""), std::string("  "),
                                      std::string(41, 'a'), std::string("a\nb"), std::string("a$")})
        EXPECT_EQ(errore([&] { nomeAmbito(cattivo); }), kNome) << cattivo;
    EXPECT_EQ(nomeAmbito(Json(42)), "42");  // a value's text form
}

// The project of an entry path is the trimmed, lowercased part before the first slash. There is no
// project when that part is empty or the path has no slash.
TEST(Normalizza, ProgettoDellaVoce) {
    EXPECT_EQ(progettoDellaVoce("Infra/db"), "infra");
    EXPECT_EQ(progettoDellaVoce(" Infra /a/b"), "infra");
    EXPECT_EQ(progettoDellaVoce("/x"), std::nullopt);
    EXPECT_EQ(progettoDellaVoce(" /x"), std::nullopt);
    EXPECT_EQ(progettoDellaVoce("x"), std::nullopt);
}

// The fingerprint is asserted to be the first 32 hex digits of SHA-256 over the comma-joined
// decimal numbers. The test checks two fixed values and one cross-check against Python's hashlib.
TEST(Impronta, EsempiEHashlib) {
    const std::vector<std::int64_t> tre{1, 2, 3};
    EXPECT_EQ(improntaVista(tre), "8a6ae15122001229edb8866f56e342af");
    EXPECT_EQ(improntaVista({}), "e3b0c44298fc1c149afbf4c8996fb924");
    // An independent SHA-256 over a longer view, with gaps and large numbers.
    std::vector<std::int64_t> seq;
    std::string testo;
    // i runs 1, 8, … 1996, which gives 286 values. Each is multiplied by 1000003, so the view has
    // gaps and numbers up to about two billion.
    for (std::int64_t i = 1; i < 2000; i += 7) {
        seq.push_back(i * 1000003);
        testo += (testo.empty() ? "" : ",") + std::to_string(i * 1000003);
    }
    // Requires /usr/bin/python3; the ASSERT fails the test if it cannot start. The text goes in on
    // stdin and is not written to disk.
    QProcess py;
    py.start("/usr/bin/python3",
             {"-c", "import hashlib,sys; print(hashlib.sha256(sys.stdin.buffer.read()).hexdigest()[:32])"});
    ASSERT_TRUE(py.waitForStarted(10000));
    py.write(QByteArray::fromStdString(testo));
    py.closeWriteChannel();
    ASSERT_TRUE(py.waitForFinished(10000));
    EXPECT_EQ(improntaVista(seq), py.readAllStandardOutput().trimmed().toStdString());
}

// Covers the rules for the first entry. It must be a genesis, signed by the key named in its own
// dispositivo.pub, and must match a pinned genesis key when one is set.
TEST(Genesi, PrimaVoce) {
    RegistroProva r;
    Stato s = r.stato();
    EXPECT_TRUE(rifiutata(s, r.persona("t1", "a@b.it"), "il registro deve iniziare con la genesi"));
    // dispositivo.pub of another key
    Json d = {{"nome", "T"}, {"dispositivo", {{"pub", r.pub("x")}, {"nome", "n"}}}, {"creato", 1}};
    // A device key that differs from the signer is refused. So is a genesis with no dispositivo at
    // all, with the same message.
    EXPECT_TRUE(rifiutata(s, r.busta("t1", "gruppo.genesi", d), "la genesi va firmata dal suo dispositivo"));
    EXPECT_TRUE(
        rifiutata(s, r.busta("t1", "gruppo.genesi", {{"creato", 1}}), "la genesi va firmata dal suo dispositivo"));
    Stato fissata = r.stato(r.pub("t1"));
    EXPECT_TRUE(rifiutata(fissata, r.genesi("x1"), "genesi diversa da quella fissata"));
    // Malformed members refuse with a message of their own.
    Json cattiva = {{"dispositivo", {{"pub", r.pub("t1")}}}, {"persona", "tina@gruppo.it"}};
    EXPECT_EQ(errore([&] { s.applica(r.busta("t1", "gruppo.genesi", cattiva)); }),
              "voce del registro malformata: \"persona\" deve essere un oggetto");
    cattiva = {{"dispositivo", {{"pub", r.pub("t1")}}}, {"nome", 7}};
    EXPECT_EQ(errore([&] { s.applica(r.busta("t1", "gruppo.genesi", cattiva)); }),
              "voce del registro malformata: \"nome\" deve essere testo");
    // Every refusal above leaves the state equal to a freshly made one, so a bad first entry
    // changes nothing.
    EXPECT_EQ(s, r.stato());

    // The owner's email is normalised on the way in, so lookups use the lowercase trimmed form.
    s.applica(r.genesi("t1", " Tina@Gruppo.it "));
    EXPECT_EQ(s.genesi(), r.pub("t1"));
    EXPECT_TRUE(s.eTitolare("tina@gruppo.it"));
    EXPECT_EQ(s.personaDi(r.pub("t1"))->email, "tina@gruppo.it");
    EXPECT_EQ(s.chiavi().trova(r.pub("t1"))->tipo, "dispositivo");
    // A second genesis is refused, and an unknown type is refused with its name in the message.
    EXPECT_TRUE(rifiutata(s, r.genesi("t1"), "genesi già presente"));
    EXPECT_TRUE(rifiutata(s, r.busta("t1", "boh", {{"creato", 1}}), "tipo sconosciuto nel registro: boh"));
}

// With a null persona the genesis still creates an owner, stored under "titolare" with the genesis
// nome. Creato and the device nome are kept exactly as carried, even when they are text or a
// number.
TEST(Genesi, SenzaPersona) {
    RegistroProva r;
    Stato s = r.stato(r.pub("t1"));
    Json d = {{"nome", "Tina"},
              {"persona", nullptr},
              {"dispositivo", {{"pub", r.pub("t1")}, {"nome", 5}}},
              {"creato", "ieri"}};
    s.applica(r.busta("t1", "gruppo.genesi", d));
    const Persona* p = s.persona("titolare");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->nome, "Tina");
    EXPECT_EQ(p->ruolo, "titolare");
    EXPECT_EQ(p->creato, "ieri");  // kept as carried
    EXPECT_FALSE(p->da);
    EXPECT_EQ(s.dispositivi().trova(r.pub("t1"))->nome, 5);
}

// The fixture inherits Gruppo, which supplies the state s and the builder r used below. As the
// tests show, the group starts with tina, carlo and dora, with devices and the computers hc and
// hd.
class Regole : public ::testing::Test, public Gruppo {};

TEST_F(Regole, OrdineDelleMappe) {
    const std::vector<std::string> prima = chiaviDi(s.persone());
    EXPECT_EQ(prima, (std::vector<std::string>{"tina@gruppo.it", "carlo@gruppo.it", "dora@gruppo.it"}));
    // Replacing a person keeps its position, while removing and re-adding puts it at the end.
    s.applica(r.persona("t1", "carlo@gruppo.it", "collega", {"web"}, std::nullopt, "Carlo"));
    EXPECT_EQ(chiaviDi(s.persone()), prima);  // replaced in place
    EXPECT_EQ(s.persone().trova("carlo@gruppo.it")->nome, "Carlo");
    s.applica(r.togliPersona("t1", "carlo@gruppo.it"));
    s.applica(r.persona("t1", "carlo@gruppo.it"));
    EXPECT_EQ(chiaviDi(s.persone()), (std::vector<std::string>{"tina@gruppo.it", "dora@gruppo.it", "carlo@gruppo.it"}));
    // The same for devices, over enough removals to compact the map.
    for (int i = 0; i < 40; ++i) s.applica(r.dispositivo("t1", "x" + std::to_string(i)));
    for (int i = 0; i < 39; ++i) s.applica(r.togliDispositivo("t1", "x" + std::to_string(i)));
    s.applica(r.dispositivo("t1", "x0"));
    EXPECT_EQ(chiaviDi(s.dispositivi()),
              (std::vector<std::string>{r.pub("t1"), r.pub("d1"), r.pub("x39"), r.pub("x0")}));
}

// Only an owner's device may add people. The email, role, projects, expiry and name are each
// validated, and an owner cannot have an expiry.
TEST_F(Regole, PersonaPiu) {
    EXPECT_TRUE(rifiutata(s, r.persona("c1", "x@y.it"), "solo un dispositivo del titolare può farlo"));
    EXPECT_TRUE(rifiutata(s, r.persona("t1", "x y@z.it"), kEmail));
    EXPECT_TRUE(rifiutata(s, r.persona("t1", "x@y.it", "capo"), "ruolo non valido"));
    EXPECT_TRUE(
        rifiutata(s, r.busta("t1", "persona+", {{"email", "x@y.it"}, {"ambiti", "infra"}}), "progetti non validi"));
    EXPECT_TRUE(rifiutata(s, r.persona("t1", "x@y.it", "collega", {"ok", "non ok"}), kNome));
    EXPECT_TRUE(rifiutata(s, r.persona("t1", "tina@gruppo.it", "collega"), "non si toglie l'ultimo titolare"));
    EXPECT_TRUE(rifiutata(s, r.busta("t1", "persona+", {{"email", "x@y.it"}, {"scade", 1.5}}), "scadenza non valida"));
    EXPECT_TRUE(rifiutata(s, r.busta("t1", "persona+", {{"email", "x@y.it"}, {"scade", "1"}}), "scadenza non valida"));
    EXPECT_TRUE(rifiutata(s, r.persona("t1", "x@y.it", "titolare", {}, r.adesso + 10), "un titolare non scade"));
    // A name of 81 characters is refused, while 80 is accepted further down.
    EXPECT_TRUE(
        rifiutata(s, r.persona("t1", "x@y.it", "collega", {}, std::nullopt, std::string(81, 'n')), "nome non valido"));
    EXPECT_TRUE(rifiutata(s, r.busta("t1", "persona+", {{"email", "x@y.it"}, {"ruolo", 1}}),
                          "voce del registro malformata: \"ruolo\" deve essere testo"));
    EXPECT_TRUE(rifiutata(s, r.busta("t1", "persona+", {{"email", "x@y.it"}, {"nome", 3}}), "nome non valido"));
    // An owner's projects are checked but not kept; a colleague's are kept once, sorted.
    EXPECT_TRUE(rifiutata(s, r.persona("t1", "x@y.it", "titolare", {"a b"}), kNome));
    s.applica(r.persona("t1", "x@y.it", "titolare", {"web"}));
    EXPECT_TRUE(s.persone().trova("x@y.it")->ambiti.empty());
    // Projects are lowercased, deduplicated and sorted. "Web" and "WEB" collapse into "web", and
    // in this ordering the non-ASCII "äb" comes after "zeta".
    s.applica(r.persona("t1", "y@y.it", "collega", {"Web", "infra", "WEB", "Zeta", "äb"}, std::nullopt,
                        std::string(80, 'n')));
    EXPECT_EQ(s.persone().trova("y@y.it")->ambiti, (std::vector<std::string>{"infra", "web", "zeta", "äb"}));
    // Null ruolo is a colleague, ambiti items are turned into text.
    Json d = {{"email", "Z@Y.it"}, {"ruolo", nullptr}, {"ambiti", {42, " Alfa "}}, {"creato", 9}};
    s.applica(r.busta("t1", "persona+", d));
    const Persona* z = s.persona("z@y.it");
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->ruolo, "collega");
    EXPECT_EQ(z->ambiti, (std::vector<std::string>{"42", "alfa"}));
    EXPECT_EQ(z->creato, 9);
    EXPECT_EQ(z->da, r.pub("t1"));
    // With two owners one may demote itself.
    s.applica(r.persona("t1", "tina@gruppo.it", "collega"));
    EXPECT_FALSE(s.eTitolare("tina@gruppo.it"));
    EXPECT_TRUE(s.eTitolare("x@y.it"));
}

// A person cannot be removed when unknown or when it is the last owner. A device cannot remove the
// person it belongs to.
TEST_F(Regole, PersonaMeno) {
    EXPECT_TRUE(rifiutata(s, r.togliPersona("t1", "nessuno@gruppo.it"), "persona sconosciuta"));
    EXPECT_TRUE(rifiutata(s, r.togliPersona("t1", "tina@gruppo.it"), "non si toglie l'ultimo titolare"));
    s.applica(r.persona("t1", "ugo@gruppo.it", "titolare"));
    EXPECT_TRUE(
        rifiutata(s, r.togliPersona("t1", "tina@gruppo.it"), "un dispositivo non toglie la sua stessa persona"));
    // An expired colleague can be removed, and takes its devices and computers along.
    s.applica(r.persona("t1", "dora@gruppo.it", "collega", {"web"}, r.adesso + 5));
    r.adesso += 5;
    EXPECT_EQ(s.persona("dora@gruppo.it"), nullptr);
    EXPECT_TRUE(s.dispositivi().contiene(r.pub("d1")));  // kept while merely expired
    EXPECT_EQ(s.personaDi(r.pub("hd")), nullptr);
    // Removal accepts an untrimmed, mixed-case email. It drops the person's devices and computers,
    // while the key record still remembers the former owner.
    s.applica(r.togliPersona("t1", " Dora@gruppo.it"));
    EXPECT_FALSE(s.persone().contiene("dora@gruppo.it"));
    EXPECT_FALSE(s.dispositivi().contiene(r.pub("d1")));
    EXPECT_FALSE(s.hostAbbinati().contiene(r.pub("hd")));
    EXPECT_EQ(s.chiavi().trova(r.pub("hd"))->persona, "dora@gruppo.it");  // never forgotten
}

// The prefisso must be the project name plus a slash, compared case-insensitively. Raccolta may be
// up to 200 characters, and descrizione must be text or null.
TEST_F(Regole, Ambiti) {
    EXPECT_TRUE(rifiutata(s, r.ambito("c1", "x"), "solo un dispositivo del titolare può farlo"));
    Json d = {{"nome", "Dati"}, {"prefisso", "dati"}, {"creato", 1}};
    EXPECT_TRUE(rifiutata(s, r.busta("t1", "ambito+", d), "il prefisso di un progetto è il suo nome: dati/"));
    d["prefisso"] = "DATI/";
    d["raccolta"] = std::string(201, 'r');
    EXPECT_TRUE(rifiutata(s, r.busta("t1", "ambito+", d), "raccolta o descrizione non valide"));
    d["raccolta"] = std::string(200, 'r');
    d["descrizione"] = 12;
    EXPECT_TRUE(rifiutata(s, r.busta("t1", "ambito+", d), "raccolta o descrizione non valide"));
    d["descrizione"] = nullptr;
    s.applica(r.busta("t1", "ambito+", d));
    const Ambito* a = s.ambiti().trova("dati");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->prefisso, "dati/");
    EXPECT_EQ(a->raccolta->size(), 200u);

    EXPECT_TRUE(rifiutata(s, r.togliAmbito("t1", "nessuno"), "progetto sconosciuto"));
    EXPECT_TRUE(rifiutata(s, r.togliAmbito("t1", "a b"), kNome));
    s.applica(r.persona("t1", "dora@gruppo.it", "collega", {"alfa", "web", "zeta"}));
    // Removing a project also strips it from every colleague's list. The remaining projects keep
    // their order of creation.
    s.applica(r.togliAmbito("t1", " WEB"));
    EXPECT_EQ(s.persone().trova("carlo@gruppo.it")->ambiti, (std::vector<std::string>{"infra"}));
    EXPECT_EQ(s.persone().trova("dora@gruppo.it")->ambiti, (std::vector<std::string>{"alfa", "zeta"}));
    EXPECT_EQ(chiaviDi(s.ambiti()), (std::vector<std::string>{"infra", "dati"}));
}

// A key already in the group is refused, whether it is a device or a computer. A colleague may add
// keys only for itself, and a public key must decode as base64url to the right length.
TEST_F(Regole, DispositiviPiu) {
    EXPECT_TRUE(rifiutata(s, r.dispositivo("t1", "c1"), "chiave già nel gruppo"));
    EXPECT_TRUE(rifiutata(s, r.dispositivo("t1", "hc"), "chiave già nel gruppo"));
    EXPECT_TRUE(rifiutata(s, r.dispositivo("c1", "n1", "dora@gruppo.it"),
                          "un collega aggiunge dispositivi e computer solo per sé"));
    EXPECT_TRUE(
        rifiutata(s, r.dispositivo("t1", "n1", "chi@gruppo.it"), "persona sconosciuta o scaduta: chi@gruppo.it"));
    EXPECT_TRUE(
        rifiutata(s, r.busta("t1", "dispositivo+", {{"pub", "abc"}}), "chiave pubblica di lunghezza sbagliata"));
    EXPECT_TRUE(rifiutata(s, r.busta("t1", "dispositivo+", {{"pub", "a*c"}}), "base64url non valido"));
    EXPECT_TRUE(rifiutata(s, r.busta("t1", "dispositivo+", {{"pub", 5}}), "chiave pubblica di lunghezza sbagliata"));
    s.applica(r.dispositivo("c1", "c2"));  // a colleague for itself
    EXPECT_EQ(s.dispositivi().trova(r.pub("c2"))->persona, "carlo@gruppo.it");
    EXPECT_EQ(s.dispositivi().trova(r.pub("c2"))->da, r.pub("c1"));
    // A removed device's key comes back only for the same person and as a device.
    s.applica(r.togliDispositivo("c1", "c2"));
    const std::string gia =
        "questa chiave era già di carlo@gruppo.it: per un'altra persona o un altro uso serve una chiave nuova";
    EXPECT_TRUE(rifiutata(s, r.dispositivo("t1", "c2", "dora@gruppo.it"), gia));
    EXPECT_TRUE(rifiutata(s, r.host("c1", "c2"), gia));
    s.applica(r.dispositivo("t1", "c2", "carlo@gruppo.it"));
}

// A device's key cannot be removed while it is the last device of an owner. After t1 removes
// itself its signatures are refused, but a colleague's device may still remove itself.
TEST_F(Regole, DispositiviMeno) {
    EXPECT_TRUE(rifiutata(s, r.togliDispositivo("t1", "ignoto"), "dispositivo sconosciuto"));
    EXPECT_TRUE(rifiutata(s, r.togliDispositivo("c1", "d1"), "un collega toglie solo i suoi dispositivi"));
    EXPECT_TRUE(rifiutata(s, r.togliDispositivo("t1", "t1"), "non si toglie l'ultimo dispositivo del titolare"));
    EXPECT_TRUE(rifiutata(s, r.busta("t1", "dispositivo-", {{"pub", 1}}),
                          "voce del registro malformata: \"pub\" deve essere testo"));
    s.applica(r.persona("t1", "ugo@gruppo.it", "titolare"));
    EXPECT_TRUE(rifiutata(s, r.togliDispositivo("t1", "t1"), "non si toglie l'ultimo dispositivo del titolare"));
    s.applica(r.dispositivo("t1", "u1", "ugo@gruppo.it"));
    s.applica(r.togliDispositivo("t1", "t1"));  // removes itself: the other owner still has one
    EXPECT_TRUE(rifiutata(s, r.persona("t1", "x@y.it"), "firmata da un dispositivo che non fa parte del gruppo"));
    s.applica(r.togliDispositivo("d1", "d1"));
}

// Pairing hc again for the same person renames it without moving it in the order. Pairing it to
// another person, or pairing a device key as a computer, is refused.
TEST_F(Regole, Host) {
    s.applica(r.host("c1", "hc", std::nullopt, "nuovo nome"));  // paired again: renamed in place
    EXPECT_EQ(s.hostAbbinati().trova(r.pub("hc"))->nome, "nuovo nome");
    EXPECT_EQ(chiaviDi(s.hostAbbinati()), (std::vector<std::string>{r.pub("hc"), r.pub("hd")}));
    EXPECT_TRUE(rifiutata(s, r.host("d1", "hc"), "quel computer è già abbinato a un'altra persona"));
    EXPECT_TRUE(rifiutata(
        s, r.host("t1", "hc", "dora@gruppo.it"),
        "questa chiave era già di carlo@gruppo.it: per un'altra persona o un altro uso serve una chiave nuova"));
    EXPECT_TRUE(rifiutata(
        s, r.host("t1", "c1"),
        "questa chiave era già di carlo@gruppo.it: per un'altra persona o un altro uso serve una chiave nuova"));
    EXPECT_TRUE(rifiutata(s, r.togliHost("t1", "ignoto"), "computer sconosciuto"));
    EXPECT_TRUE(rifiutata(s, r.togliHost("c1", "hd"), "un collega scollega solo i suoi computer"));
    EXPECT_EQ(s.personaDi(r.pub("hc"))->email, "carlo@gruppo.it");
    s.applica(r.togliHost("t1", "hd"));
    EXPECT_EQ(s.personaDi(r.pub("hd")), nullptr);
    EXPECT_EQ(s.personaDi("sconosciuta"), nullptr);
}

// A computer's key cannot sign entries. Once its person expires, a device that was valid a second
// earlier can no longer sign.
TEST_F(Regole, Firmatari) {
    EXPECT_TRUE(rifiutata(s, r.dispositivo("hc", "n1"), "firmata da un dispositivo che non fa parte del gruppo"));
    s.applica(r.persona("t1", "dora@gruppo.it", "collega", {"web"}, r.adesso + 1));
    EXPECT_NE(s.persona("dora@gruppo.it"), nullptr);  // one second before: active
    s.applica(r.dispositivo("d1", "d2"));
    r.adesso += 1;
    EXPECT_EQ(s.persona("dora@gruppo.it"), nullptr);
    EXPECT_FALSE(s.puoApprovare("dora@gruppo.it", "web/x"));
    EXPECT_TRUE(rifiutata(s, r.dispositivo("d1", "d3"), "firmata da un dispositivo di una persona tolta o scaduta"));
    EXPECT_TRUE(
        rifiutata(s, r.dispositivo("t1", "d3", "dora@gruppo.it"), "persona sconosciuta o scaduta: dora@gruppo.it"));
}

// Limits may be set only by an owner. A minute limit must be from 1 to 525600, and voce and
// massimo must both be text.
TEST_F(Regole, Limiti) {
    EXPECT_TRUE(rifiutata(s, r.limite("c1", "web/a", "sempre"), "solo un dispositivo del titolare può farlo"));
    for (const std::string m : {"minuti:0", "minuti:525601", "minuti:", "minuti:6x", "mai", "minuti:-5"})
        EXPECT_TRUE(rifiutata(s, r.limite("t1", "web/a", m), "limite non valido")) << m;
    EXPECT_TRUE(rifiutata(s, r.busta("t1", "limite", {{"voce", 1}, {"massimo", "sempre"}}), "limite non valido"));
    EXPECT_TRUE(rifiutata(s, r.busta("t1", "limite", {{"voce", "a"}, {"massimo", 60}}), "limite non valido"));
    // All five values are accepted, and each new value replaces the last for the same entry path.
    // Only minuti:60 remains, as a single limit.
    for (const std::string m : {"minuti:525600", "una-volta", "sessione-sempre", "sempre", "minuti:60"})
        s.applica(r.limite("t1", "web/a", m));
    EXPECT_EQ(*s.limiti().trova("web/a"), "minuti:60");
    EXPECT_EQ(s.limiti().size(), 1u);
}

// Envelopes and payloads of the wrong shape are refused, with the state unchanged.
TEST_F(Regole, BusteMalformate) {
    Json b = r.persona("t1", "x@y.it");
    Json altra = b;
    altra["dati"] = b64u(std::string_view("{\"email\":\"q@y.it\"}"));
    EXPECT_TRUE(rifiutata(s, altra, "firma non valida"));
    altra = b;
    altra["tipo"] = "persona-";
    EXPECT_TRUE(rifiutata(s, altra, "firma non valida"));
    EXPECT_TRUE(rifiutata(s, Json::array(), "busta non valida o versione sconosciuta"));
    EXPECT_TRUE(rifiutata(s, Json(nullptr), "busta non valida o versione sconosciuta"));
    // Signed, but not an object, not JSON at all, or with a "tipo" that is not text.
    const Firmatario& t1 = r.chiave("t1");
    // Builds a correctly signed envelope around any tipo and raw payload bytes. Each refusal below
    // therefore comes from payload parsing or type checks, not from the signature.
    auto firmata = [&](const Json& tipo, std::string_view dati) {
        const std::string tipoTesto = tipo.is_string() ? tipo.get<std::string>() : tipo.dump();
        Json x = Json::object();
        x["v"] = 1;
        x["tipo"] = tipo;
        x["dati"] = b64u(dati);
        x["chiave"] = t1.pub();
        const Bytes dd(dati.begin(), dati.end());
        x["firma"] = b64u(t1.firma(_concat(Protocollo::_prefisso(tipoTesto), dd)));
        return x;
    };
    EXPECT_TRUE(rifiutata(s, firmata("limite", "[1]"), "dati non oggetto"));
    EXPECT_TRUE(rifiutata(s, firmata(3, "{}"), "voce del registro malformata: \"tipo\" deve essere testo"));
    EXPECT_FALSE(errore([&] { s.applica(firmata("limite", "{nope")); }).empty());
    // The payload is a JSON string holding a byte that is not valid UTF-8. Any non-empty message
    // counts as a proper refusal.
    EXPECT_FALSE(errore([&] { s.applica(firmata("limite", "\"\xff\"")); }).empty());
    const Json tipi[] = {"persona+", "persona-", "ambito+",   "ambito-",   "dispositivo+", "dispositivo-",
                         "host+",    "host-",    "permesso+", "permesso-", "limite"};
    const Json valori[] = {nullptr, 1, -1.5, true, "x", Json::array({1, "a"}), Json::object({{"a", 1}})};
    const char* campi[] = {"email",   "ruolo", "ambiti", "scade",   "nome",     "prefisso", "raccolta", "pub",
                           "persona", "id",    "voce",   "massimo", "soggetto", "host",     "modo"};
    // Tries 11 types × 7 values × 15 fields, which is 1155 single-field payloads. A refused
    // payload must leave the state unchanged. An accepted one is undone, so every attempt starts
    // from the same state.
    for (const Json& tipo : tipi)
        for (const Json& v : valori)
            for (const char* c : campi) {
                const Stato prima = s;
                try {
                    s.applica(r.busta("t1", tipo.get<std::string>(), {{c, v}}));
                } catch (const ErroreProtocollo& e) {
                    EXPECT_FALSE(e.messaggio().empty());
                    EXPECT_EQ(s, prima) << tipo << " " << c << "=" << v;
                    continue;
                }
                s = prima;
            }
}
