// Permissions and limits: admission, validity over time, search, rights.
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "aiuti.h"

using namespace olmavanti;
using namespace olmavanti::prova;

namespace {

// Runs the callable and returns the message of an ErroreProtocollo it throws, or an empty string
// when nothing is thrown; any other exception is not caught here and fails the test.
std::string errore(auto&& f) {
    try {
        f();
    } catch (const ErroreProtocollo& e) {
        return e.messaggio();
    }
    return "";
}

// Each test gets a fresh copy of the group Gruppo builds in its constructor, so r and s already
// hold the owner, the two colleagues, their devices, their computers and both projects.
class Permessi : public ::testing::Test, public Gruppo {};

}  // namespace

// Only "minuti:" followed by plain decimal digits is accepted, with a value from 1 to 525600 (365
// × 1440, one year of minutes); zero, larger values, signs, spaces, trailing letters, other units
// and overflowing digit strings all give nullopt.
TEST(Limiti, MinutiDi) {
    EXPECT_EQ(minutiDi("minuti:1"), 1);
    EXPECT_EQ(minutiDi("minuti:525600"), 525600);
    for (const char* no : {"minuti:0", "minuti:525601", "minuti:", "minuti:1a", "minuti:+5", "minuti: 5", "5", "ore:5",
                           "minuti:99999999999999999999"})
        EXPECT_EQ(minutiDi(no), std::nullopt) << no;
    EXPECT_EQ(minutiDi(std::nullopt), std::nullopt);
}

// Each row checks a permission mode and length against an item limit: with no limit or "sempre"
// anything passes; "minuti:60" admits timed modes up to 3600 seconds and "una-volta" but not
// unbounded ones; "sessione-sempre" admits any token-minuti length and sessione-sempre but not
// token-sempre.
TEST(Limiti, EntroLimite) {
    struct Caso {
        const char* modo;
        std::optional<std::int64_t> durata;  // scade - creato
        std::optional<std::string> limite;
        bool atteso;
    };
    const Caso casi[] = {
        {"token-sempre", std::nullopt, std::nullopt, true},
        {"token-sempre", std::nullopt, "sempre", true},
        {"sessione-minuti", 3600, "minuti:60", true},
        {"sessione-minuti", 3601, "minuti:60", false},
        {"token-minuti", 60, "minuti:60", true},
        {"sessione-sempre", std::nullopt, "minuti:60", false},
        {"token-sempre", std::nullopt, "minuti:60", false},
        {"una-volta", std::nullopt, "minuti:60", true},
        {"sessione-minuti", std::nullopt, "minuti:60", false},
        {"sessione-minuti", 60, "minuti:0", false},
        {"token-sempre", std::nullopt, "sessione-sempre", false},
        {"token-minuti", 999999999, "sessione-sempre", true},
        {"sessione-sempre", std::nullopt, "sessione-sempre", true},
        {"una-volta", std::nullopt, "una-volta", true},
        {"sessione-minuti", 60, "una-volta", false},
    };
    const std::int64_t inizio = 1000;
    for (const auto& c : casi) {
        // The end is the start plus the length, so the 3600 row ends at 4600 and the 3601 row at
        // 4601, one second past the 60-minute limit.
        const auto fine = c.durata ? std::optional<std::int64_t>(inizio + *c.durata) : std::nullopt;
        const auto limite = c.limite ? std::optional<std::string_view>(*c.limite) : std::nullopt;
        EXPECT_EQ(entroLimite(c.modo, fine, inizio, limite), c.atteso) << c.modo << " " << c.limite.value_or("-");
    }
    // Extreme times do not overflow.
    EXPECT_FALSE(entroLimite("sessione-minuti", INT64_MAX, INT64_MIN, "minuti:60"));
}

// base is a well-formed token-minuti permission for any computer; each case changes a copy and
// expects the exact message, with an empty string meaning the data passed.
TEST(Permesso, Validazione) {
    RegistroProva r;
    const Json base = r.datiPermesso("p1", "web/a", "*", "token-minuti");
    auto con = [&](auto&& modifica) {
        Json d = base;
        modifica(d);
        return errore([&] { _validaPermesso(d); });
    };
    EXPECT_EQ(con([](Json&) {}), "");
    // "una-volta" is refused as a permission mode, even though it is a valid limit value.
    EXPECT_EQ(con([](Json& d) { d["modo"] = "una-volta"; }), "modo del permesso non valido");
    EXPECT_EQ(con([](Json& d) { d["soggetto"]["tipo"] = "sessione"; }), "soggetto del permesso non coerente col modo");
    EXPECT_EQ(con([](Json& d) { d["soggetto"]["tipo"] = "altro"; }), "soggetto del permesso non coerente col modo");
    // A missing public key is reported as a wrong length, not as incomplete data.
    EXPECT_EQ(con([](Json& d) { d["soggetto"].erase("firma_pub"); }), "chiave pubblica di lunghezza sbagliata");
    EXPECT_EQ(con([](Json& d) { d["soggetto"]["busta_pub"] = "AAAA"; }), "chiave pubblica di lunghezza sbagliata");
    // A string that is not base64url fails on decoding before its length is checked.
    EXPECT_EQ(con([](Json& d) { d["soggetto"]["firma_pub"] = "!!"; }), "base64url non valido");
    EXPECT_EQ(con([](Json& d) { d["scade"] = nullptr; }), "un permesso a tempo deve avere la scadenza");
    // Switching to an unbounded mode while scade is still set is refused.
    EXPECT_EQ(con([](Json& d) { d["modo"] = "token-sempre"; }), "un permesso 'sempre' non ha scadenza");
    // Every structural fault, such as a missing field, a wrong JSON type, a fractional scade or
    // one beyond the int64 range (UINT64_MAX), gives the same generic message.
    for (auto guasto : std::initializer_list<void (*)(Json&)>{
             [](Json& d) { d.erase("creato"); },
             [](Json& d) {
                 d["campi"] = {"password", 3};
             },
             [](Json& d) { d["campi"] = "password"; }, [](Json& d) { d.erase("id"); }, [](Json& d) { d["voce"] = 1; },
             [](Json& d) { d["soggetto"] = "x"; }, [](Json& d) { d["soggetto"]["firma_pub"] = 1; },
             [](Json& d) { d["scade"] = 1.5; }, [](Json& d) { d["creato"] = "1"; }, [](Json& d) { d["motivo"] = 1; },
             [](Json& d) { d["richiesta"] = Json::object(); }, [](Json& d) { d["scade"] = 18446744073709551615ull; }})
        EXPECT_EQ(con(guasto), "permesso incompleto");
    // After validation alone chiave is empty; it is filled only when the ledger admits the
    // permission (see Ammissione), and converting to data and back gives an equal value.
    const Permesso p = _validaPermesso(base);
    EXPECT_EQ(p.campi, (std::vector<std::string>{"username", "password"}));
    EXPECT_EQ(p.chiave, "");
    EXPECT_EQ(Permesso::dai(p.comeDati()), p);
}

// Dora holds only web, so infra/db is refused for her; Carlo holds infra but may not use "*", may
// not name an unpaired computer, and may not name Dora's hd, which cannot ask for infra.
TEST_F(Permessi, Ammissione) {
    EXPECT_TRUE(rifiutata(s, r.permesso("d1", r.datiPermesso("p1", "infra/db")),
                          "questa persona non può dare permessi su questa voce"));
    EXPECT_TRUE(rifiutata(s, r.permesso("c1", r.datiPermesso("p1", "infra/db")),
                          "solo il titolare dà permessi validi per qualunque computer"));
    EXPECT_TRUE(rifiutata(s, r.permesso("c1", r.datiPermesso("p1", "infra/db", "ignoto")),
                          "permesso per un computer non abbinato"));
    EXPECT_TRUE(rifiutata(s, r.permesso("c1", r.datiPermesso("p1", "infra/db", "hd")),
                          "quel computer non può chiedere questa voce"));
    s.applica(r.limite("t1", "infra/db", "minuti:60"));
    // With the 60-minute limit, 3601 seconds is refused while exactly 3600 is accepted a few lines
    // below.
    EXPECT_TRUE(rifiutata(s,
                          r.permesso("c1", r.datiPermesso("p1", "infra/db", "hc", "sessione-minuti", r.adesso + 3601)),
                          "permesso oltre il limite della voce"));
    EXPECT_TRUE(rifiutata(s, r.permesso("c1", r.datiPermesso("p1", "infra/db", "hc", "una-volta")),
                          "modo del permesso non valido"));
    s.applica(r.permesso("c1", r.datiPermesso("p1", "infra/db", "hc", "sessione-minuti", r.adesso + 3600)));
    const Permesso* p = s.permessoValido("p1");
    ASSERT_NE(p, nullptr);
    // The admitted permission records the public key of the device that gave it.
    EXPECT_EQ(p->chiave, r.pub("c1"));
    // Ids are unique across the ledger: a new permission with the same id is refused, even from
    // the owner and for another item.
    EXPECT_TRUE(rifiutata(s, r.permesso("t1", r.datiPermesso("p1", "web/a")), "permesso già esistente"));

    EXPECT_TRUE(rifiutata(s, r.revoca("t1", "nessuno"), "permesso sconosciuto"));
    EXPECT_TRUE(rifiutata(s, r.revoca("d1", "p1"), "questa persona non può revocare permessi su questa voce"));
    // A "permesso-" entry whose id is a number is refused as malformed.
    EXPECT_TRUE(rifiutata(s, r.busta("t1", "permesso-", {{"id", 7}}),
                          "voce del registro malformata: \"id\" deve essere testo"));
    s.applica(r.revoca("t1", "p1"));
    const Stato revocato = s;
    // Repeating a revocation is accepted, leaves the state unchanged and lists p1 only once.
    s.applica(r.revoca("c1", "p1"));  // again: accepted, nothing changes
    EXPECT_EQ(s, revocato);
    EXPECT_EQ(s.revocati(), (std::vector<std::string>{"p1"}));
    EXPECT_EQ(s.permessoValido("p1"), nullptr);
    // A revoked id stays taken and cannot be given again.
    EXPECT_TRUE(rifiutata(s, r.permesso("c1", r.datiPermesso("p1", "infra/db", "hc", "sessione-minuti")),
                          "permesso già esistente"));
}

TEST_F(Permessi, ValiditaNelTempo) {
    const std::int64_t t0 = r.adesso;
    s.applica(r.permesso("c1", r.datiPermesso("tempo", "web/a", "hc", "sessione-minuti", t0 + 600)));
    s.applica(r.permesso("c1", r.datiPermesso("sempre", "web/a", "hc", "sessione-sempre")));
    // scade is exclusive: the permission holds at t0 + 599 but not at t0 + 600.
    EXPECT_NE(s.permessoValido("tempo", t0 + 599), nullptr);
    EXPECT_EQ(s.permessoValido("tempo", t0 + 600), nullptr);
    r.adesso = t0 + 600;
    // Without an explicit moment the check uses r.adesso, which is put back to t0 right after so
    // later checks run at the original time.
    EXPECT_EQ(s.permessoValido("tempo"), nullptr);
    r.adesso = t0;

    // The giver loses the project, then gets it back.
    s.applica(r.persona("t1", "carlo@gruppo.it", "collega", {"infra"}));
    // Validity follows the giver's current projects: removing web from Carlo makes it lapse, and
    // giving web back revives it with no new entry.
    EXPECT_EQ(s.permessoValido("sempre"), nullptr);
    s.applica(r.persona("t1", "carlo@gruppo.it", "collega", {"infra", "web"}));
    EXPECT_NE(s.permessoValido("sempre"), nullptr);
    // A later limit cuts it, a raised one brings it back.
    s.applica(r.limite("t1", "web/a", "minuti:60"));
    // A limit added later applies to permissions already recorded, and a looser one restores them.
    EXPECT_EQ(s.permessoValido("sempre"), nullptr);
    s.applica(r.limite("t1", "web/a", "sessione-sempre"));
    EXPECT_NE(s.permessoValido("sempre"), nullptr);
    // The computer is unpaired, then paired again for the same person.
    s.applica(r.togliHost("c1", "hc"));
    EXPECT_EQ(s.permessoValido("sempre"), nullptr);
    s.applica(r.host("c1", "hc"));
    EXPECT_NE(s.permessoValido("sempre"), nullptr);
    // The giving device is removed: gone even though Carlo has another device.
    s.applica(r.dispositivo("c1", "c2"));
    // The c1 device removes itself after adding c2; validity is tied to the giving device, not to
    // the person.
    s.applica(r.togliDispositivo("c1", "c1"));
    EXPECT_EQ(s.permessoValido("sempre"), nullptr);
    EXPECT_TRUE(s.permessiAttivi().empty());
    // permessi() still lists every recorded permission, valid or not.
    EXPECT_EQ(s.permessi().size(), 2u);  // still recorded
}

// A timed permission whose `creato` is put just before a far `scade` passes the limit check, but
// must not answer before that moment: the forged start gains nothing.
TEST_F(Permessi, NonValidoPrimaDelCreato) {
    const std::int64_t t0 = r.adesso;
    // One year in seconds, 31,536,000.
    const std::int64_t anno = 365 * 86400;
    s.applica(r.limite("t1", "web/a", "minuti:60"));
    Json dati = r.datiPermesso("falso", "web/a", "hc", "sessione-minuti", t0 + anno);
    // With creato set 60 seconds before scade, the stated length is only 60 seconds, within the
    // 3600-second limit.
    dati["creato"] = t0 + anno - 60;
    s.applica(r.permesso("c1", dati));
    EXPECT_EQ(s.permessoValido("falso"), nullptr);
    EXPECT_EQ(s.permessoValido("falso", t0 + 3600), nullptr);
    EXPECT_EQ(s.trovaPermesso("web/a", r.pub("hc"), r.pub("sessione/falso"), std::nullopt), nullptr);
    EXPECT_TRUE(s.permessiAttivi().empty());
    // Within the skew it holds, as it does at its own moment until it ends.
    EXPECT_NE(s.permessoValido("falso", t0 + anno - 60 - kScartoOrologio), nullptr);
    EXPECT_EQ(s.permessoValido("falso", t0 + anno - 61 - kScartoOrologio), nullptr);
    EXPECT_NE(s.permessoValido("falso", t0 + anno - 1), nullptr);
    // Extreme moments stay defined.
    EXPECT_EQ(s.permessoValido("falso", std::numeric_limits<std::int64_t>::min()), nullptr);
}

TEST_F(Permessi, Ricerca) {
    s.applica(r.permesso("c1", r.datiPermesso("sess", "web/a", "hc", "sessione-sempre")));
    Json altro = r.datiPermesso("sess2", "web/a", "hc", "sessione-sempre");
    // sess2 covers the same session key as sess and is recorded after it.
    altro["soggetto"]["busta_pub"] = r.pub("sessione/sess");  // covers the same session, recorded later
    s.applica(r.permesso("c1", altro));
    s.applica(r.permesso("t1", r.datiPermesso("tok", "web/a", "*", "token-sempre")));
    const std::string sess = r.pub("sessione/sess"), tok = r.pub("token/tok");

    const Permesso* p = s.trovaPermesso("web/a", r.pub("hc"), sess, std::nullopt);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->id, "sess");                                                       // the first recorded
    EXPECT_EQ(s.trovaPermesso("web/a", r.pub("hd"), sess, std::nullopt), nullptr);  // other computer
    EXPECT_EQ(s.trovaPermesso("web/b", r.pub("hc"), sess, std::nullopt), nullptr);  // other item
    // Token permission only by the token key, session permission only by the session key.
    EXPECT_EQ(s.trovaPermesso("web/a", r.pub("hd"), std::nullopt, tok)->id, "tok");  // "*": any computer
    // With "*" any computer string matches, even one that is not a key.
    EXPECT_EQ(s.trovaPermesso("web/a", "chiunque", std::nullopt, tok)->id, "tok");
    // Keys are matched by role: a token key does not find a permission through the session slot,
    // nor a session key through the token slot.
    EXPECT_EQ(s.trovaPermesso("web/a", r.pub("hc"), tok, std::nullopt), nullptr);
    EXPECT_EQ(s.trovaPermesso("web/a", r.pub("hd"), std::nullopt, sess), nullptr);
    EXPECT_EQ(s.trovaPermesso("web/a", r.pub("hd"), r.pub("token-busta/tok"), std::nullopt), nullptr);
    s.applica(r.revoca("c1", "sess"));
    // Once sess is revoked, the search falls through to the next recorded match, sess2.
    EXPECT_EQ(s.trovaPermesso("web/a", r.pub("hc"), sess, std::nullopt)->id, "sess2");
    std::vector<std::string> attivi;
    for (const Permesso* x : s.permessiAttivi()) attivi.push_back(x->id);
    // Active permissions keep recording order and leave out the revoked sess.
    EXPECT_EQ(attivi, (std::vector<std::string>{"sess2", "tok"}));
}

TEST_F(Permessi, Diritti) {
    EXPECT_TRUE(s.puoApprovare("tina@gruppo.it", "qualunque"));
    EXPECT_FALSE(s.puoApprovare("carlo@gruppo.it", "senza-progetto"));
    // " INFRA /db" still matches Carlo's infra project, so case and the spaces around the project
    // name do not matter.
    EXPECT_TRUE(s.puoApprovare("carlo@gruppo.it", " INFRA /db"));
    EXPECT_FALSE(s.puoApprovare("dora@gruppo.it", "infra/db"));
    // With no person, approval is always refused.
    EXPECT_FALSE(s.puoApprovare(std::nullopt, "infra/db"));
    s.applica(r.persona("t1", "dora@gruppo.it", "collega", {"fantasma"}));  // no such project: names only
    EXPECT_TRUE(s.puoApprovare("dora@gruppo.it", "fantasma/x"));
    // A computer can ask for items in the projects of the person it is paired to; once Dora holds
    // only "fantasma", web items are closed to hd.
    EXPECT_TRUE(s.hostPuoChiedere(r.pub("hd"), "fantasma/x"));
    EXPECT_FALSE(s.hostPuoChiedere(r.pub("hd"), "web/x"));
    EXPECT_FALSE(s.hostPuoChiedere(r.pub("c1"), "web/x"));  // a device is not a computer
    s.applica(r.host("t1", "ht"));
    // A computer paired through the owner's device can ask for any item.
    EXPECT_TRUE(s.hostPuoChiedere(r.pub("ht"), "tutto"));
}
