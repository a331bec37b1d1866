// Decrypting sync answers, the search, the names catalogue and item bodies (no server).
#include <gtest/gtest.h>
#include <QCoro/QCoroTask>

#include "aiuti.h"
#include "aiuto/attendi.h"
#include "aiuto/voce_aperta.h"
#include "core/proto/protocollo.h"
#include "core/vault/vault.h"

namespace olmavanti {
namespace {

using prova::b64;
using prova::testo;
using prova::vettori;

// Gets the sodium context first, then wraps the raw key bytes in a Segreto, so the tests can build
// keys without a vault.
Segreto segreto(const Bytes& b) {
    Sodio::contesto();
    return Segreto(b.data(), b.size());
}

// The item's id equals its name. The organisation defaults to "o1", so passing std::nullopt makes
// a personal item, which trova leaves out when asked for organisation items only.
Voce voce(std::string nome, std::optional<std::string> org = "o1", std::optional<std::string> uri = std::nullopt) {
    Voce v;
    v.id = nome;
    v.nome = std::move(nome);
    v.organizzazione = std::move(org);
    v.uri = std::move(uri);
    return v;
}

// Returns the ErroreVault message, or "(nessun errore)" when f throws nothing. Exceptions of other
// types still propagate.
std::string messaggio(const std::function<void()>& f) {
    try {
        f();
    } catch (const ErroreVault& e) {
        return e.messaggio();
    }
    return "(nessun errore)";
}

// A sync answer for the key pair of the vectors: organisation o1 opens, o2 does not.
struct SyncProva : ::testing::Test {
    Bytes utente = b64(vettori()["userKey"]["userKeyB64"]);
    // The organisation key in clear: it seals every collection name and o1 item below, and it is
    // the value the decryption must recover for o1.
    Bytes org = b64(vettori()["rsa"]["orgKeyB64"]);
    Chiave64 chiaveUtente = std::make_shared<const Segreto>(segreto(utente));
    // Outputs filled by the decryption: the opened organisation keys and the collection id-to-name
    // pairs.
    ChiaviOrganizzazioni chiavi;
    NomiRaccolte nomi;

    // The answer mixes capitalised and lower-case keys ("Profile", "Id" against "id", "key"), and
    // both spellings must be read alike. o2 carries a key that cannot open, v3 is in the trash, v4
    // has an empty name, and v1 holds duplicate and null custom fields plus an unknown collection
    // id.
    Json risposta() {
        const Json& r = vettori()["rsa"];
        // 64 bytes of 0x5A are v5's own item key. The key is sealed under the user key, and it
        // seals v5's name and TOTP.
        const Bytes chiaveVoce(64, 0x5A);
        Json j = {
            {"Profile",
             {{"PrivateKey", r["wrappedPrivateKey"]},
              {"Organizations", {{{"Id", "o1"}, {"Key", r["type3"]}}, {{"id", "o2"}, {"key", "4.AAAA"}}}}}},
            {"collections",
             {{{"id", "c1"}, {"organizationId", "o1"}, {"name", enc2("web", org)}},
              {{"id", "c2"}, {"organizationId", "o2"}, {"name", enc2("altro", org)}},
              {{"id", "c3"}, {"organizationId", "o1"}, {"name", enc2("infra", org)}}}},
            {"ciphers",
             {{{"id", "v1"},
               {"organizationId", "o1"},
               {"collectionIds", {"c3", "zz", "c1"}},
               {"revisionDate", "2024-01-01T00:00:00Z"},
               {"name", enc2("web/stripe", org)},
               {"notes", ""},
               {"fields",
                {{{"name", enc2("b", org)}, {"value", enc2("1", org)}},
                 {{"name", enc2("A", org)}, {"value", enc2("2", org)}},
                 {{"name", enc2("b", org)}, {"value", enc2("3", org)}},
                 {{"name", enc2("vuoto", org)}, {"value", nullptr}}}},
               {"login",
                {{"username", enc2("u", org)},
                 {"password", enc2("p", org)},
                 {"uris", {{{"uri", enc2("https://Example.com/x", org)}}, {{"uri", enc2("https://b", org)}}}}}}},
              {{"id", "v2"}, {"organizationId", "o2"}, {"name", enc2("non si apre", org)}},
              {{"id", "v3"}, {"deletedDate", "2024-02-02"}, {"name", enc2("cestinata", utente)}},
              {{"id", "v4"}, {"name", ""}},
              {{"id", "v5"},
               {"organizationId", nullptr},
               {"key", enc2(std::string(chiaveVoce.begin(), chiaveVoce.end()), utente)},
               {"name", enc2("con chiave propria", chiaveVoce)},
               {"login", {{"totp", enc2("JBSWY3DPEHPK3PXP", chiaveVoce)}}}}}},
        };
        return j;
    }
};

TEST_F(SyncProva, OrganizzazioniRaccolteECestino) {
    const Json r = risposta();
    // decifraSync is a coroutine; prove::attendi runs it to completion and returns the items.
    const std::vector<Voce> voci = prove::attendi(Vault::decifraSync(r, chiaveUtente, chiavi, nomi));
    ASSERT_EQ(voci.size(), 3u);  // o2's item and the trashed one are absent
    // Only o1's key is opened. Its recovered bytes must equal the vector's organisation key.
    EXPECT_EQ(chiavi.size(), 1u);
    EXPECT_EQ(chiavi[0].first, "o1");
    EXPECT_EQ(base64(chiavi[0].second->vista()), vettori()["rsa"]["orgKeyB64"]);
    // c2 belongs to o2, whose key did not open, so only c1 and c3 are named, in the order they
    // were given.
    ASSERT_EQ(nomi.size(), 2u);
    EXPECT_EQ(nomi[0], (std::pair<std::string, std::string>{"c1", "web"}));
    EXPECT_EQ(nomi[1], (std::pair<std::string, std::string>{"c3", "infra"}));

    const Voce& v = voci[0];
    EXPECT_EQ(v.nome, "web/stripe");
    EXPECT_EQ(v.revisione, "2024-01-01T00:00:00Z");
    // The values stay encrypted until opened.
    ASSERT_TRUE(v.password);
    // The password is kept as its "2." encrypted string; valoreDi decrypts it on demand.
    EXPECT_TRUE(v.password->testo.starts_with("2."));
    EXPECT_EQ(prova::valoreDi(v, "username"), "u");
    EXPECT_EQ(prova::valoreDi(v, "password"), "p");
    // The first of the two URIs is kept, with its case unchanged.
    EXPECT_EQ(v.uri, "https://Example.com/x");
    EXPECT_FALSE(v.note);  // empty encrypted value
    EXPECT_EQ(v.organizzazione, "o1");
    // The unknown id "zz" is dropped. c3 and c1 are resolved to their names.
    EXPECT_EQ(v.raccolte, (std::vector<std::string>{"infra", "web"}));
    // The duplicate "b" keeps its first position but takes the later value, 3. The field with a
    // null value is dropped.
    EXPECT_EQ(prova::campiDi(v), (std::vector<std::pair<std::string, std::string>>{{"b", "3"}, {"A", "2"}}));

    // v4's empty name becomes "(senza nome)". It has no organizationId, so it is personal.
    EXPECT_EQ(voci[1].nome, "(senza nome)");
    EXPECT_EQ(voci[1].organizzazione, std::nullopt);
    EXPECT_EQ(voci[2].nome, "con chiave propria");
    EXPECT_EQ(prova::totpDi(voci[2]), "JBSWY3DPEHPK3PXP");  // under the item's own key
    EXPECT_TRUE(voci[2].chiavePropria);
    AreaGuardata area;
    EXPECT_EQ(voci[2].apriTotpIn(area), "JBSWY3DPEHPK3PXP");  // also when opened into an area
}

TEST_F(SyncProva, RisposteScarneENessunaOrganizzazione) {
    // An empty answer yields no items and throws nothing.
    EXPECT_TRUE(Vault::decifraSyncQui(Json::object(), chiaveUtente, chiavi, nomi).empty());
    // A private key that would not open, and no organisation: it is never opened.
    Json j = {{"profile", {{"privateKey", "2.AAAA|AAAA|AAAA"}, {"organizations", Json::array()}}}};
    // With no organisations the private key is never decrypted, so its bad MAC causes no error.
    EXPECT_TRUE(Vault::decifraSyncQui(j, chiaveUtente, chiavi, nomi).empty());
    EXPECT_TRUE(chiavi.empty());
}

TEST_F(SyncProva, UnaVoceCheNonSiApreFermaTutto) {
    Json r = risposta();
    // v9 has no organisation and is sealed with a key other than the user key, so opening its name
    // fails.
    r["ciphers"].push_back({{"id", "v9"}, {"name", enc2("altra chiave", Bytes(64, 1))}});
    // A stale entry. After the failure only c1 and c3 remain.
    nomi = {{"vecchio", "vecchio"}};
    EXPECT_EQ(messaggio([&] { Vault::decifraSyncQui(r, chiaveUtente, chiavi, nomi); }),
              "MAC non valido: chiave sbagliata o dato alterato");
    EXPECT_EQ(nomi.size(), 2u);  // the maps were already replaced
}

// An exact name match, compared without case, wins even when other names contain it. Otherwise a
// substring of the name or URI must pick one item. The project narrows the search to names under
// that prefix, and the last flag keeps organisation items only.
TEST(Trova, PassaggiEAmbiguita) {
    Vault v("id", "nome", "http://127.0.0.1:1");
    v.voci = {voce("web/stripe"),
              voce("web/stripe-test"),
              voce("app/stripe"),
              voce("/stripe-radice"),
              voce("personale stripe", std::nullopt),
              voce("Infra/DB", "o1", "https://db.example.com")};
    EXPECT_EQ(v.trova("web/stripe", std::nullopt, false).nome, "web/stripe");
    EXPECT_EQ(v.trova("WEB/STRIPE-TEST", std::nullopt, false).nome, "web/stripe-test");
    // The ambiguity message lists every match in stored order. Infra/DB has no "stripe" in it and
    // is left out.
    EXPECT_EQ(messaggio([&] { v.trova("STRIPE", std::nullopt, false); }),
              "«STRIPE» è ambiguo: web/stripe, web/stripe-test, app/stripe, /stripe-radice, personale stripe");
    EXPECT_EQ(messaggio([&] { v.trova("stripe", "web", false); }), "«stripe» è ambiguo: web/stripe, web/stripe-test");
    EXPECT_EQ(v.trova("radice", std::nullopt, false).nome, "/stripe-radice");
    // "/stripe-radice" has an empty project part, so it is not under "web".
    EXPECT_EQ(messaggio([&] { v.trova("radice", "web", false); }),
              "nessuna voce «radice» fra le voci del progetto «web»");
    // The project prefix is compared trimmed and lower-cased.
    EXPECT_EQ(v.trova("db", "infra", false).nome, "Infra/DB");
    EXPECT_EQ(v.trova("DB.EXAMPLE", std::nullopt, false).nome, "Infra/DB");  // by URI
    // Organisation items only, even on an exact name.
    EXPECT_EQ(v.trova("personale stripe", std::nullopt, false).nome, "personale stripe");
    // With the flag set, the personal item is excluded even though its name matches exactly.
    EXPECT_EQ(messaggio([&] { v.trova("personale stripe", std::nullopt, true); }),
              "nessuna voce «personale stripe» nel vault");
}

// catalogoNomi skips items the predicate rejects and sorts the rest by name without regard to
// case. It lists username, password and uri before the custom fields, which are sorted, and it
// leaves out the empty notes. The domain is the lower-cased host without path or query. It is ""
// for a URI with no scheme and null when there is no URI.
TEST(Catalogo, VociCampiDominioERevisione) {
    Voce a = voce("web/b", "o1", "https://Sito.example.com/percorso?q=1");
    a.imposta("username", "u");
    a.imposta("password", "p");
    a.imposta("notes", "");  // there, but empty
    a.impostaCampo("b", "1");
    a.impostaCampo("A", "2");
    Voce b = voce("Web/a");
    b.imposta("notes", "n");
    b.imposta("totp", "JBSWY3DP");
    Voce c = voce("nascosta");
    Voce d = voce("senza schema", "o1", "esempio.it");
    const std::string cat = catalogoNomi({a, b, c, d}, [](const Voce& v) { return v.nome != "nascosta"; });
    EXPECT_EQ(cat, R"([{"nome":"senza schema","campi":["uri"],"dominio":""},)"
                   R"({"nome":"Web/a","campi":["notes","totp"],"dominio":null},)"
                   R"({"nome":"web/b","campi":["username","password","uri","A","b"],"dominio":"sito.example.com"}])");
    // The catalogue text becomes the field "nomi" of an item whose id and name are the given name.
    const Voce v1 = voceDelCatalogo("web/@nomi", cat);
    EXPECT_EQ(v1.id, "web/@nomi");
    EXPECT_EQ(v1.nome, "web/@nomi");
    EXPECT_EQ(prova::valoreDi(v1, "nomi"), cat);
    EXPECT_EQ(v1.revisione.size(), 16u);
    // The revision depends only on the text: another name gives the same value, and one trailing
    // space changes it.
    EXPECT_EQ(v1.revisione, voceDelCatalogo("altro", cat).revisione);
    EXPECT_NE(v1.revisione, voceDelCatalogo("web/@nomi", cat + " ").revisione);
    // The revision is the start of the SHA-256 of the text, checked with Python's hashlib.
    EXPECT_EQ(v1.revisione,
              prova::python("import sys,hashlib;print(hashlib.sha256(sys.stdin.buffer.read()).hexdigest()[:16])", cat));
    // Only "@nomi" on its own, or as the last path segment, marks a names item.
    EXPECT_TRUE(eVoceNomi("@nomi"));
    EXPECT_TRUE(eVoceNomi("web/@nomi"));
    EXPECT_FALSE(eVoceNomi("web@nomi"));
    EXPECT_FALSE(eVoceNomi("@nomi/x"));
}

TEST(Corpo, NotaELogin) {
    const Bytes k(64, 3);
    const Segreto chiave = segreto(k);
    // Passing true builds a secure note: type 2 with secureNote {type:0}. The missing notes become
    // null, and the name is sealed under the given key.
    const Json nota = Vault::_corpoVoce(chiave, "n", Campi(), true, std::nullopt, std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt);
    std::vector<std::string> chiavi;
    for (const auto& [c, _] : nota.items()) chiavi.push_back(c);
    // The expected order is not alphabetical, so this checks the order in which _corpoVoce inserts
    // the keys.
    EXPECT_EQ(chiavi,
              (std::vector<std::string>{"type", "name", "notes", "favorite", "reprompt", "fields", "secureNote"}));
    EXPECT_EQ(nota["type"], 2);
    EXPECT_EQ(nota["secureNote"], (Json{{"type", 0}}));
    EXPECT_TRUE(nota["notes"].is_null());
    EXPECT_EQ(testo(dec2(nota["name"].get<std::string>(), k)), "n");

    Campi campi;
    campi.imposta("x", "1");
    campi.imposta("vuoto", "");
    // The empty field "vuoto" is dropped and "x" gets field type 1. The empty username and URI
    // become null and an empty uris array, and the other values are sealed under k.
    const Json login = Vault::_corpoVoce(chiave, "l", campi, false, "note", "pw", "", std::string(), "TOTP");
    EXPECT_EQ(login["type"], 1);
    EXPECT_FALSE(login.contains("secureNote"));
    ASSERT_EQ(login["fields"].size(), 1u);
    EXPECT_EQ(login["fields"][0]["type"], 1);
    EXPECT_EQ(testo(dec2(login["fields"][0]["value"].get<std::string>(), k)), "1");
    EXPECT_TRUE(login["login"]["username"].is_null());
    EXPECT_EQ(testo(dec2(login["login"]["password"].get<std::string>(), k)), "pw");
    EXPECT_EQ(testo(dec2(login["login"]["totp"].get<std::string>(), k)), "TOTP");
    EXPECT_EQ(login["login"]["uris"], Json::array());
    std::vector<std::string> chiaviLogin;
    for (const auto& [c, _] : login["login"].items()) chiaviLogin.push_back(c);
    EXPECT_EQ(chiaviLogin, (std::vector<std::string>{"username", "password", "totp", "uris"}));
}

// _json turns an empty body into an empty object, wraps JSON that is not an object under "dati"
// whatever the status, and throws with the status code on a body that is not JSON. _k looks up
// keys without regard to case and returns null when none matches.
TEST(Risposte, JsonEChiaviTolleranti) {
    EXPECT_EQ(Vault::_json({200, ""}), Json::object());
    EXPECT_EQ(Vault::_json({400, "[1,2]"}), (Json{{"dati", {1, 2}}}));
    EXPECT_EQ(messaggio([] { Vault::_json({502, "<html>"}); }), "risposta non JSON dal vault (502)");
    const Json j = {{"KdfIterations", 5}, {"kdf", 0}, {"twofactorproviders", {1}}};
    EXPECT_EQ(*Vault::_k(j, "kdfIterations"), 5);
    EXPECT_EQ(*Vault::_k(j, "kdf"), 0);
    EXPECT_EQ(*Vault::_k(j, "twoFactorProviders"), Json::array({1}));
    EXPECT_EQ(Vault::_k(j, "assente"), nullptr);
}

TEST(Raccolte, NomeEOrganizzazione) {
    Vault v("id", "nome", "http://127.0.0.1:1");
    v.nomiRaccolte = {{"c1", "Web"}, {"c2", "infra"}};
    // Collection names are trimmed and compared without regard to case.
    EXPECT_EQ(v.raccoltaDaNome("  WEB "), "c1");
    EXPECT_EQ(v.raccoltaDaNome("manca"), std::nullopt);
    Voce x = voce("web/x", "oX");
    x.raccolte = {"Web"};
    v.voci = {voce("personale", std::nullopt), x};
    // c1 is named "Web", and the only item in a collection called "Web" belongs to oX. The
    // personal item has no organisation and plays no part.
    EXPECT_EQ(v._orgDellaRaccolta("c1"), "oX");
    v.chiaviOrganizzazioni = {{"o1", nullptr}, {"o2", nullptr}};
    // c2 has no items to go by: with two organisation keys this is an error, and with one key that
    // organisation is the answer.
    EXPECT_EQ(messaggio([&] { v._orgDellaRaccolta("c2"); }),
              "non capisco a quale organizzazione appartiene la raccolta");
    v.chiaviOrganizzazioni.pop_back();
    EXPECT_EQ(v._orgDellaRaccolta("c2"), "o1");
}

}  // namespace
}  // namespace olmavanti
