/*
 * Exercises the protocol layer built on libsodium: base64url and base32 encoding, pairing codes,
 * signers made from seeds, signed JSON envelopes and the order in which apri refuses them, the
 * bound on JSON nesting, the rule for plain-HTTP addresses, keys derived from a token, signed auth
 * headers, sealed boxes, and the guarded memory area that holds plaintext. Most tests build a
 * value with one call and take it apart with another call or with raw libsodium functions, so both
 * directions are checked together. The last test sends every kind of output to a Python script as
 * JSON on stdin, checks the verdicts it prints back, and opens the envelopes the script made.
 */
#include "core/proto/protocollo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <QProcess>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace olmavanti {
namespace {

using ::testing::HasSubstr;

// The 32-byte seed is one byte repeated, so the same byte gives the same key pair and different
// bytes give different keys; later tests rely on this.
std::shared_ptr<const Firmatario> firmatario(unsigned char riempi) {
    Bytes seme(32, riempi);
    return Firmatario::daSeme(Sodio::contesto(), seme);
}

// Only ErroreProtocollo is caught and turned into its text; any other exception type propagates
// and fails the test as an error.
std::string messaggioDi(const std::function<void()>& f) {
    try {
        f();
    } catch (const ErroreProtocollo& e) {
        return e.what();
    }
    return "<nessun errore>";
}

// Padding is never written but is accepted on decode. Example: 0xfb 0xff is 111110 111111
// 1111(00), which gives "-_8". 32 bytes is 256 bits, or 43 six-bit characters, and 64 bytes gives
// 86.
TEST(Codifica, Base64urlSenzaPadding) {
    EXPECT_EQ(b64u(Bytes{}), "");
    EXPECT_TRUE(ub64u("").empty());
    EXPECT_EQ(b64u(Bytes{0xfb, 0xff}), "-_8");
    EXPECT_EQ(b64u(Bytes{0xfb}), "-w");
    EXPECT_EQ(ub64u("-_8"), (Bytes{0xfb, 0xff}));
    EXPECT_EQ(ub64u("-_8="), (Bytes{0xfb, 0xff}));
    EXPECT_EQ(ub64u("-w=="), (Bytes{0xfb}));
    // A round trip through every byte value catches any misplaced alphabet entry.
    const Bytes tutti = [] {
        Bytes b;
        for (int i = 0; i < 256; ++i) b.push_back(static_cast<unsigned char>(i));
        return b;
    }();
    EXPECT_EQ(ub64u(b64u(tutti)), tutti);
    EXPECT_EQ(b64u(Bytes(32, 7)).size(), 43u);
    EXPECT_EQ(b64u(Bytes(64, 7)).size(), 86u);
}

// Refused inputs: a length of 1 mod 4 ("abcde", "a"), the standard-alphabet characters + and /, a
// space, and "=" before the end.
TEST(Codifica, Base64urlMalformato) {
    for (const char* cattivo : {"abcde", "ab+c", "ab/c", "a b", "ab=c", "a"})
        EXPECT_EQ(messaggioDi([&] { ub64u(cattivo); }), "base64url non valido") << cattivo;
}

TEST(Codifica, Base32) {
    EXPECT_EQ(_base32(Bytes{}), "");
    EXPECT_EQ(_base32(Bytes{0xff}), "74");  // 11111 111(00)
    // Five zero bytes are 40 bits, exactly eight characters with no leftover bits.
    EXPECT_EQ(_base32(Bytes(5, 0)), "AAAAAAAA");
    // RFC 4648 test vectors, without the padding.
    EXPECT_EQ(_base32(_utf8("foobar")), "MZXW6YTBOI");
    EXPECT_EQ(_base32(_utf8("fooba")), "MZXW6YTB");
    EXPECT_EQ(_base32(_utf8("f")), "MY");
}

// The pairing code is eight base32 characters split 4-4 by a dash at index 4. It is fixed for a
// given key, differs between keys, and a key that is not valid base64url raises the decoder's
// error.
TEST(Codifica, CodiceAbbinamento) {
    const std::string pub = firmatario(1)->pub();
    const std::string codice = codiceAbbinamento(pub);
    ASSERT_EQ(codice.size(), 9u);
    EXPECT_EQ(codice[4], '-');
    for (std::size_t i = 0; i < codice.size(); ++i)
        if (i != 4) EXPECT_NE(std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567").find(codice[i]), std::string::npos);
    EXPECT_EQ(codice, codiceAbbinamento(pub));
    EXPECT_NE(codice, codiceAbbinamento(firmatario(2)->pub()));
    EXPECT_EQ(messaggioDi([] { codiceAbbinamento("x"); }), "base64url non valido");
}

TEST(Codifica, AdessoEConcat) {
    // adesso is in Unix seconds, and a tick may fall between the two readings, hence the
    // one-second allowance.
    const auto prima = static_cast<std::int64_t>(time(nullptr));
    const auto t = adesso();
    EXPECT_GE(t, prima);
    EXPECT_LE(t, prima + 1);
    EXPECT_EQ(_concat(Bytes{1, 2}, Bytes{3}), (Bytes{1, 2, 3}));
    EXPECT_EQ(_utf8("è"), (Bytes{0xc3, 0xa8}));
}

TEST(Firmatario, DaSeme) {
    EXPECT_EQ(firmatario(3)->pub(), firmatario(3)->pub());
    EXPECT_EQ(firmatario(3)->pub().size(), 43u);
    // The seed must be exactly 32 bytes; one byte fewer or more throws invalid_argument, not
    // ErroreProtocollo.
    EXPECT_THROW(Firmatario::daSeme(Sodio::contesto(), Bytes(31, 0)), std::invalid_argument);
    EXPECT_THROW(Firmatario::daSeme(Sodio::contesto(), Bytes(33, 0)), std::invalid_argument);
}

class Buste : public ::testing::Test {
protected:
    Protocollo p{Sodio::contesto()};
    std::shared_ptr<const Firmatario> io = firmatario(9);
    // The members are out of alphabetical order and hold a non-ASCII string, so the tests can see
    // whether order and UTF-8 survive the envelope.
    Json dati = Json::parse(R"({"b":1,"a":"città","z":[true,null]})");
};

TEST_F(Buste, ApreCioCheFirma) {
    const Json b = p.busta("persona+", dati, *io);
    // The first 24 characters are exactly v then tipo, so this checks that those two members are
    // written first. The five members are v, tipo, dati, chiave and firma.
    EXPECT_EQ(b.dump().substr(0, 24), R"({"v":1,"tipo":"persona+")");
    ASSERT_EQ(b.size(), 5u);
    EXPECT_EQ(b["chiave"], io->pub());
    EXPECT_EQ(p.apri(b), dati);
    EXPECT_EQ(p.apri(b, "persona+"), dati);
    EXPECT_EQ(p.apri(b).dump(), dati.dump());  // member order kept
}

// Each case breaks one thing in a valid envelope, and the expected message shows which check fires
// first: version, then expected type (even when the signature is also bad), base64url decoding,
// key and signature length, signature, and finally that the data is an object.
TEST_F(Buste, RifiutiNellOrdine) {
    const Json buona = p.busta("proposta", dati, *io);
    auto con = [&](auto modifica) {
        Json b = buona;
        modifica(b);
        return b;
    };
    // The array payload is signed correctly, over the type's prefix followed by the data bytes, so
    // only the final object check can refuse it.
    auto arrayFirmato = [&] {
        const std::string d = "[1,2]";
        Json b = buona;
        b["dati"] = b64u(d);
        b["firma"] = b64u(io->firma(_concat(Protocollo::_prefisso("proposta"), _utf8(d))));
        return b;
    };
    // Swapping one inner base64url character keeps the data decodable but changes its bytes, so
    // the only failure left is the signature.
    const Json altroDato = [&] {
        std::string d = buona["dati"];
        d[3] = d[3] == 'A' ? 'B' : 'A';
        return con([&](Json& b) { b["dati"] = d; });
    }();
    struct Caso {
        const char* nome;
        Json busta;
        std::optional<std::string> tipo;
        std::string messaggio;
    };
    // The "tipo cambiato" and "altra chiave" cases show that the type is part of the signed
    // message and that the signature is checked against the key carried in the envelope.
    const std::vector<Caso> casi = {
        {"non oggetto", Json::array(), std::nullopt, "busta non valida o versione sconosciuta"},
        {"senza v", con([](Json& b) { b.erase("v"); }), std::nullopt, "busta non valida o versione sconosciuta"},
        {"v 2", con([](Json& b) { b["v"] = 2; }), "proposta", "busta non valida o versione sconosciuta"},
        {"v testo", con([](Json& b) { b["v"] = "1"; }), std::nullopt, "busta non valida o versione sconosciuta"},
        {"tipo atteso", buona, "richiesta", "tipo atteso richiesta, arrivato proposta"},
        {"tipo mancante", con([](Json& b) { b.erase("tipo"); }), "richiesta", "tipo atteso richiesta, arrivato null"},
        {"tipo prima della firma", con([](Json& b) { b["firma"] = "!"; }), "richiesta",
         "tipo atteso richiesta, arrivato proposta"},
        {"firma malformata", con([](Json& b) { b["firma"] = "abcde"; }), std::nullopt, "base64url non valido"},
        {"chiave corta", con([&](Json& b) { b["chiave"] = b64u(Bytes(31, 1)); }), std::nullopt,
         "chiave o firma di lunghezza sbagliata"},
        {"firma mancante", con([](Json& b) { b.erase("firma"); }), std::nullopt,
         "chiave o firma di lunghezza sbagliata"},
        {"dati cambiati", altroDato, std::nullopt, "firma non valida"},
        {"tipo cambiato", con([](Json& b) { b["tipo"] = "proposta-esito"; }), std::nullopt, "firma non valida"},
        {"altra chiave", con([](Json& b) { b["chiave"] = firmatario(4)->pub(); }), std::nullopt, "firma non valida"},
        {"array", arrayFirmato(), "proposta", "dati non oggetto"},
    };
    for (const auto& c : casi) {
        EXPECT_EQ(messaggioDi([&] {
                      if (c.tipo)
                          p.apri(c.busta, *c.tipo);
                      else
                          p.apri(c.busta);
                  }),
                  c.messaggio)
            << c.nome;
    }
}

TEST_F(Buste, DatiNonJsonDannoL_erroreDelDecoder) {
    // Both payloads are signed correctly: one is truncated JSON and the other holds a 0xff byte.
    // They surface as the JSON library's parse_error rather than as ErroreProtocollo.
    for (std::string d : {std::string("{\"a\":"), std::string("{\"a\":\"\xff\"}")}) {
        Json b = p.busta("x", dati, *io);
        b["dati"] = b64u(d);
        b["firma"] = b64u(io->firma(_concat(Protocollo::_prefisso("x"), _utf8(d))));
        EXPECT_THROW(p.apri(b), Json::parse_error);
    }
}

// Nesting is bounded at every parse of outside JSON, and a deep value that is already parsed is
// named by its kind in messages, never printed: printing recurses once per level.
TEST_F(Buste, AnnidamentoProfondo) {
    // annidato(n, x) is n opening brackets, then x, then n closing brackets.
    auto annidato = [](int livelli, const std::string& dentro = "") {
        return std::string(livelli, '[') + dentro + std::string(livelli, ']');
    };
    // Exactly kProfonditaJson levels are accepted, and the cases below show that one more is
    // refused.
    EXPECT_EQ(analizzaJson(annidato(kProfonditaJson)).size(), 1u);
    // The 1000 brackets are inside a string, so they add no depth: 500 + 500 characters come back
    // unchanged.
    EXPECT_EQ(analizzaJson(R"({"a":")" + annidato(500) + R"("})")["a"].get<std::string>().size(), 1000u);
    EXPECT_EQ(analizzaJson(R"(["\"[[[[", 1])").size(), 2u);  // brackets inside texts do not count
    // Each refusal is a Json::parse_error whose text names the 64-level bound, including unclosed
    // input 200000 braces deep.
    for (const std::string& t :
         {annidato(kProfonditaJson + 1), "{\"a\":" + annidato(100000) + "}", std::string(200000, '{')}) {
        try {
            analizzaJson(t);
            ADD_FAILURE() << "accettato";
        } catch (const Json::parse_error& e) {
            EXPECT_THAT(e.what(), HasSubstr("JSON annidato oltre 64 livelli"));
        }
    }

    Json profondo = Json::parse(annidato(100000));  // as a parser without the bound would give
    Json b = p.busta("proposta", dati, *io);
    b["tipo"] = std::move(profondo);  // moved: a copy would recurse too
    // An array or object in tipo is named only by its kind, while a number is printed as its
    // value.
    EXPECT_EQ(messaggioDi([&] { p.apri(b, "richiesta"); }), "tipo atteso richiesta, arrivato un array");
    b["tipo"] = Json::object();
    EXPECT_EQ(messaggioDi([&] { p.apri(b, "richiesta"); }), "tipo atteso richiesta, arrivato un oggetto");
    b["tipo"] = 7;
    EXPECT_EQ(messaggioDi([&] { p.apri(b, "richiesta"); }), "tipo atteso richiesta, arrivato 7");

    // A signed payload nested too deep is refused by the envelope's decoder.
    const std::string d = "{\"a\":" + annidato(100000) + "}";
    // The payload is signed correctly, so only the depth bound in the decoder can refuse it.
    b = p.busta("x", dati, *io);
    b["dati"] = b64u(d);
    b["firma"] = b64u(io->firma(_concat(Protocollo::_prefisso("x"), _utf8(d))));
    EXPECT_THROW(p.apri(b), Json::parse_error);
}

TEST(Indirizzi, HttpInChiaroSoloVersoQuestoComputer) {
    for (const char* url : {"https://vault.esempio.it", "http://127.0.0.1:9", "http://127.1.2.3/x", "http://localhost",
                            "http://LOCALHOST:80", "http://[::1]:9/", "http://u:p@127.0.0.1:1", "ftp://altro"})
        EXPECT_EQ(rifiutoIndirizzo(url, "del vault"), std::nullopt) << url;
    for (const char* url : {"http://10.0.0.1", "http://127.0.0.1.esempio.it", "http://127.0.0.256", "http://127.0.1",
                            "http://localhost.esempio.it", "http://127.0.0.1@esempio.it", "HTTP://vault.esempio.it"})
        EXPECT_NE(rifiutoIndirizzo(url, "del vault"), std::nullopt) << url;
    // The switch is process-wide, so it is turned back off to keep other tests from seeing it.
    consentiHttpInChiaro(true);
    EXPECT_EQ(rifiutoIndirizzo("http://vault.esempio.it", "del vault"), std::nullopt);
    consentiHttpInChiaro(false);
}

// A token is 32 random bytes. tokenPubbliche derives two public values from it (the Python check
// below names them box and signature keys), the same on every call and different from each other;
// 16 bytes are refused.
TEST_F(Buste, Token) {
    const Segreto token = p.tokenNuovo();
    ASSERT_EQ(token.size(), 32u);
    const auto [busta1, firma1] = p.tokenPubbliche(token.vista());
    const auto [busta2, firma2] = p.tokenPubbliche(token.vista());
    EXPECT_EQ(busta1, busta2);
    EXPECT_EQ(firma1, firma2);
    EXPECT_NE(busta1, firma1);
    EXPECT_EQ(messaggioDi([&] { p.tokenPubbliche(Bytes(16, 1)); }), "token di lunghezza sbagliata");

    // The proof signs messaggioToken(tipo, data bytes) with the token's signer and is checked
    // against the public signing value, firma1.
    const ChiaviToken k = p.tokenChiavi(token.vista());
    const Json b = p.busta("richiesta", dati, *io);
    const Bytes datiB = ub64u(b["dati"].get<std::string>());
    const std::string prova = b64u(k.firmatario->firma(Protocollo::messaggioToken("richiesta", datiB)));
    EXPECT_NO_THROW(p.verificaFirmaToken(b, firma1, prova));
    // The envelope's own signature is not a proof, and a proof is not an envelope signature.
    EXPECT_EQ(messaggioDi([&] { p.verificaFirmaToken(b, io->pub(), b["firma"].get<std::string>()); }),
              "prova del token non valida");
    // Placing the token key and proof in the envelope's own fields still fails, because apri signs
    // a different message.
    Json conProva = b;
    conProva["chiave"] = firma1;
    conProva["firma"] = prova;
    EXPECT_EQ(messaggioDi([&] { p.apri(conProva); }), "firma non valida");
    // A proof of the wrong length throws invalid_argument instead of the protocol error.
    EXPECT_THROW(p.verificaFirmaToken(b, firma1, b64u(Bytes(10, 0))), std::invalid_argument);
}

// The header is public key, seconds and signature, separated by dots. The signed text joins a
// fixed label, the method GET, the path with its query and the seconds, one per line, so dropping
// the query or shifting the time by one second no longer verifies.
TEST_F(Buste, IntestazioneAuthFirmaPercorsoEQuery) {
    const std::string h = p.intestazioneAuth(*io, "/v1/registro?da=0", 1700000000);
    const auto punto1 = h.find('.');
    const auto punto2 = h.find('.', punto1 + 1);
    EXPECT_EQ(h.substr(0, punto1), io->pub());
    EXPECT_EQ(h.substr(punto1 + 1, punto2 - punto1 - 1), "1700000000");
    const Bytes firma = ub64u(h.substr(punto2 + 1));
    EXPECT_TRUE(Protocollo::verifica(io->chiavePubblica(), firma,
                                     _utf8("olmavanti/v1/auth\nGET\n/v1/registro?da=0\n1700000000")));
    EXPECT_FALSE(
        Protocollo::verifica(io->chiavePubblica(), firma, Protocollo::messaggioAuth("/v1/registro", 1700000000)));
    EXPECT_FALSE(
        Protocollo::verifica(io->chiavePubblica(), firma, Protocollo::messaggioAuth("/v1/registro?da=0", 1700000001)));
}

// The data is sealed to a crypto_box public key and must open to exactly dati.dump().
TEST_F(Buste, Sigilla) {
    unsigned char pub[crypto_box_PUBLICKEYBYTES], sk[crypto_box_SECRETKEYBYTES];
    crypto_box_keypair(pub, sk);
    const std::string s = p.sigilla(dati, b64u(Bytes(pub, pub + sizeof pub)));
    const Bytes sigillo = ub64u(s);
    Bytes chiaro(sigillo.size() - crypto_box_SEALBYTES);
    ASSERT_EQ(crypto_box_seal_open(chiaro.data(), sigillo.data(), sigillo.size(), pub, sk), 0);
    EXPECT_EQ(std::string(chiaro.begin(), chiaro.end()), dati.dump());
    EXPECT_NE(s, p.sigilla(dati, b64u(Bytes(pub, pub + sizeof pub))));  // fresh ephemeral key each time
    // A 31-byte recipient key throws invalid_argument.
    EXPECT_THROW(p.sigilla(dati, b64u(Bytes(31, 0))), std::invalid_argument);
}

// What is sealed from guarded memory is the text dump() would write, escapes included, and
// opens as sealed; a text that is not UTF-8 is refused as dump() refuses it.
TEST_F(Buste, SigillaUnTestoScrittoInMemoriaGuardata) {
    unsigned char pub[crypto_box_PUBLICKEYBYTES], sk[crypto_box_SECRETKEYBYTES];
    crypto_box_keypair(pub, sk);
    const std::vector<std::string> testi = {"",
                                            "semplice",
                                            "vir\"go\"lette e \\ barra",
                                            std::string("\b\f\n\r\t\x01\x1f\x7f", 8),
                                            std::string("nul\0dentro", 10),
                                            "città — 🔑",
                                            "</script>&"};
    // One area serves every iteration, and each Uso in the loop ends at the end of its iteration.
    AreaGuardata area;
    for (const std::string& t : testi) {
        AreaGuardata::Uso uso(area);
        // inizio opens an object, chiave writes a key, testo writes a string value and fine closes
        // the object; the returned span points into the use's memory.
        const std::span<const unsigned char> testo = testoJsonIn(*uso, [&](ScritturaJson& w) {
            w.inizio();
            w.chiave("richiesta");
            w.testo("r1");
            w.chiave("campi");
            w.inizio();
            w.chiave(t);
            w.testo(t);
            w.chiave("b");
            w.testo(t);
            w.fine();
            w.fine();
        });
        // t also serves as a key, so escaping is checked in keys as well as in values.
        const Json atteso = {{"richiesta", "r1"}, {"campi", {{t, t}, {"b", t}}}};
        EXPECT_EQ(std::string(testo.begin(), testo.end()), atteso.dump()) << ::testing::PrintToString(t);
        const Bytes sigillo = ub64u(p.sigillaTesto(testo, b64u(Bytes(pub, pub + sizeof pub))));
        Bytes chiaro(sigillo.size() - crypto_box_SEALBYTES);
        ASSERT_EQ(crypto_box_seal_open(chiaro.data(), sigillo.data(), sigillo.size(), pub, sk), 0);
        EXPECT_EQ(Json::parse(chiaro.begin(), chiaro.end()), atteso);
    }
    // Refused forms: a lone 0xff byte, an overlong encoding of NUL, an encoded UTF-16 surrogate,
    // and a truncated three-byte sequence.
    for (const std::string cattivo : {"\xff", "\xc0\x80", "\xed\xa0\x80", "tronco \xe2\x82"}) {
        AreaGuardata::Uso uso(area);
        EXPECT_THROW(testoJsonIn(*uso, [&](ScritturaJson& w) { w.testo(cattivo); }), std::invalid_argument);
        EXPECT_ANY_THROW((void)Json(cattivo).dump());  // the same refusal
    }
}

// Whatever ends a use, the area is wiped; a use within a use never shares it; a piece larger
// than the block is served from a block of its own.
TEST(AreaGuardata, OgniUsoFinisceCancellato) {
    // Blocks of 64 bytes, so the 1000-byte piece below cannot fit in one.
    AreaGuardata area(64);
    unsigned char* primo = nullptr;
    try {
        AreaGuardata::Uso uso(area);
        const std::span<unsigned char> a = uso->prendi(10);
        std::fill(a.begin(), a.end(), 0xAB);
        primo = a.data();
        {
            AreaGuardata::Uso dentro(area);
            // The inner use is given a different area object than the outer use.
            EXPECT_NE(&*dentro, &area);
            const std::span<unsigned char> b = dentro->prendi(10);
            std::fill(b.begin(), b.end(), 0xCD);
        }
        EXPECT_EQ(primo[9], 0xAB);  // the inner use did not empty the outer one
        const std::span<unsigned char> grande = uso->prendi(1000);
        std::fill(grande.begin(), grande.end(), 0xEF);
        // 10 + 1000: the oversized piece is counted like any other.
        EXPECT_EQ(uso->presi(), 1010u);
        // Leaving by an exception shows that the wipe runs during unwinding too.
        throw std::runtime_error("interrotto a metà");
    } catch (const std::runtime_error&) {
    }
    // Once the use ends, nothing is counted as taken and the first piece's bytes are zero.
    EXPECT_EQ(area.presi(), 0u);
    ASSERT_NE(primo, nullptr);
    EXPECT_TRUE(std::all_of(primo, primo + 10, [](unsigned char c) { return c == 0; }));
    // The kept block is reused from its start.
    AreaGuardata::Uso ancora(area);
    EXPECT_EQ(ancora->prendi(4).data(), primo);
}

// Everything made here checked with PyNaCl and hashlib; envelopes made there opened here.
TEST(ControlloIndipendente, PyNaClEHashlib) {
    Protocollo p(Sodio::contesto());
    auto io = firmatario(5);
    Json casi;
    casi["buste"] = Json::array();
    // Each envelope carries its data under "atteso" so the script can compare what it opens.
    for (const auto& [tipo, dati] : std::vector<std::pair<std::string, Json>>{
             {"persona+", Json::parse(R"({"email":"è@x.it","ruolo":"titolare","n":[1,2.5]})")},
             {"risposta", Json::parse(R"({"id":"r1","sigillo":"abc"})")},
             {"vuoto", Json::object()}}) {
        Json b = p.busta(tipo, dati, *io);
        b["atteso"] = dati;
        casi["buste"].push_back(b);
    }
    const Segreto token = p.tokenNuovo();
    const ChiaviToken k = p.tokenChiavi(token.vista());
    const Json bt = p.busta("richiesta", Json{{"voce", "progetto/db"}}, *io);
    casi["token"] = {
        {"token", b64u(token.vista())},
        {"prova",
         {{"busta", bt},
          {"firma",
           b64u(k.firmatario->firma(Protocollo::messaggioToken("richiesta", ub64u(bt["dati"].get<std::string>()))))}}}};
    // The nonce includes a non-ASCII character, so both sides must sign the same UTF-8 bytes.
    casi["sfida"] = {{"pub", io->pub()}, {"nonce", "nonce-Ä-123"}, {"firma", p.firmaSfida(*io, "nonce-Ä-123")}};
    casi["auth"] = {{"pub", io->pub()},
                    {"percorso", "/v1/registro?da=0"},
                    {"intestazione", p.intestazioneAuth(*io, "/v1/registro?da=0")}};
    unsigned char pub[crypto_box_PUBLICKEYBYTES], sk[crypto_box_SECRETKEYBYTES];
    crypto_box_keypair(pub, sk);
    const Json valori = Json::parse(R"({"password":"s3gr€to","totp":"123456"})");
    // The script gets the secret key, so it can open the sealed values and send them back for
    // comparison.
    casi["sigilli"] = Json::array({{{"segreta", b64u(Bytes(sk, sk + sizeof sk))},
                                    {"sigillo", p.sigilla(valori, b64u(Bytes(pub, pub + sizeof pub)))}}});
    casi["codici"] = Json::array({io->pub(), firmatario(6)->pub(), k.firmatario->pub()});

    QProcess py;
    // The script path comes from OLMAVANTI_DIR_PROVE. Start and finish are bounded at 10 and 30
    // seconds, and stderr is shown if the script fails.
    py.start("/usr/bin/python3", {QStringLiteral(OLMAVANTI_DIR_PROVE "/core/proto/controllo_nacl.py")});
    ASSERT_TRUE(py.waitForStarted(10000));
    py.write(QByteArray::fromStdString(casi.dump()));
    py.closeWriteChannel();
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const Json r = Json::parse(py.readAllStandardOutput().toStdString());

    EXPECT_EQ(r["buste"], Json::array({true, true, true}));
    // Both sides must derive the same two public values from the raw token.
    const auto [boxPub, firmaPub] = p.tokenPubbliche(token.vista());
    EXPECT_EQ(r["token_pubbliche"], Json::array({boxPub, firmaPub}));
    EXPECT_EQ(r["token_prova"], true);
    EXPECT_EQ(r["token_prova_busta"], false);
    EXPECT_EQ(r["sfida"], true);
    EXPECT_EQ(r["auth"], true);
    EXPECT_EQ(r["sigilli"][0], valori);
    EXPECT_EQ(r["codici"], Json::array({codiceAbbinamento(io->pub()), codiceAbbinamento(firmatario(6)->pub()),
                                        codiceAbbinamento(k.firmatario->pub())}));
    // The session's matching code, as the agent prints it and the card shows it.
    EXPECT_EQ(r["codici_sessione"], Json::array({codiceSessione(io->pub()), codiceSessione(firmatario(6)->pub()),
                                                 codiceSessione(k.firmatario->pub())}));
    // The script makes two envelopes. Each must open here under its own type, and appending "x" to
    // the type must break the signature.
    ASSERT_EQ(r["fatte"].size(), 2u);
    for (const auto& f : r["fatte"]) {
        const std::string tipo = f["busta"]["tipo"];
        EXPECT_EQ(p.apri(f["busta"], tipo), f["dati"]) << tipo;
        Json alterata = f["busta"];
        alterata["tipo"] = tipo + "x";
        EXPECT_EQ(messaggioDi([&] { p.apri(alterata); }), "firma non valida");
    }
}

}  // namespace
}  // namespace olmavanti
