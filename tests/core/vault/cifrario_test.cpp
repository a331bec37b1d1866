// Key derivation and encrypted strings against the vectors and an independent implementation.
#include <gtest/gtest.h>
#include <QCoro/QCoroTask>

#include <algorithm>

#include "aiuti.h"
#include "aiuto/attendi.h"
#include "core/vault/vault.h"

namespace olmavanti {
namespace {

using prova::b64;
using prova::testo;
using prova::vettori;

// Puts the secret into base64 so it can be compared with the *B64 fields of the vectors.
std::string daSegreto(const Segreto& s) {
    return base64(s.vista());
}

// The master key, its password hash and the stretched key must all equal the vector values; the
// synchronous masterKeyQui given the normalised e-mail must give the same master key.
TEST(Derivazione, VettoriDelKdf) {
    const Json& k = vettori()["kdf"];
    // Async path: off the event loop's thread, same bytes.
    const Chiave64 master = prove::attendi(masterKey(k["password"], k["rawEmail"], k["iterations"]));
    EXPECT_EQ(daSegreto(*master), k["masterKeyB64"]);
    EXPECT_EQ(masterPasswordHash(*master, k["password"].get<std::string>()), k["masterPasswordHashB64"]);
    EXPECT_EQ(daSegreto(stretch(*master)), k["stretchedKeyB64"]);
    // The salt is the e-mail trimmed and lower-cased, whatever the caller passed.
    EXPECT_EQ(daSegreto(masterKeyQui(k["password"].get<std::string>(), k["normalizedEmail"].get<std::string>(),
                                     k["iterations"])),
              k["masterKeyB64"]);
}

TEST(Derivazione, ChiaveUtenteSiApreConLaChiaveAllungata) {
    const Bytes allungata = b64(vettori()["kdf"]["stretchedKeyB64"]);
    const Json& u = vettori()["userKey"];
    // Both encryptions of the user key, one with a fixed IV and one made by the SDK, must open
    // under the stretched key to the same user key.
    for (const char* k : {"encUserKeyFixedIv", "encUserKeyFromSdk"})
        EXPECT_EQ(base64(dec2(u[k].get<std::string>(), allungata)), u["userKeyB64"]) << k;
}

TEST(Stringhe2, VettoriDiTipo2) {
    const Json& t = vettori()["type2"];
    const Bytes k = b64(t["keyB64"]);
    EXPECT_EQ(testo(dec2(t["fixedIvEnc"].get<std::string>(), k)), t["plaintext"]);
    EXPECT_EQ(testo(dec2(t["sdkEnc"].get<std::string>(), k)), t["plaintext"]);
    EXPECT_EQ(testo(dec2(t["knownAnswer"].get<std::string>(), b64(t["knownAnswerKeyB64"]))), t["knownAnswerPlaintext"]);
}

TEST(Stringhe2, AndataERitornoConChiaviDiverse) {
    const Bytes k = b64(vettori()["type2"]["keyB64"]);
    Bytes altra = k;
    // Byte 40 lies in bytes 32..63 of the 64-byte key, the half the Python script below uses as
    // the HMAC key (k[32:]). The AES half stays the same, so only the MAC check can fail.
    altra[40] ^= 1;  // only the MAC half differs
    const std::string a = enc2("segreto ü", k);
    const std::string b = enc2("segreto ü", k);
    EXPECT_NE(a, b);  // fresh IV
    EXPECT_EQ(testo(dec2(a, k)), "segreto ü");
    EXPECT_EQ(testo(dec2(b, k)), "segreto ü");
    try {
        dec2(a, altra);
        FAIL();
    } catch (const ErroreVault& e) {
        EXPECT_STREQ(e.what(), "MAC non valido: chiave sbagliata o dato alterato");
    }
    // The empty text is one full block of padding.
    const std::string vuoto = enc2("", k);
    // The piece between the first and last '|' is the ciphertext. PKCS#7 turns 0 bytes of text
    // into one padding block, so it decodes to exactly 16 bytes.
    const auto barra = vuoto.find('|');
    EXPECT_EQ(b64(vuoto.substr(barra + 1, vuoto.rfind('|') - barra - 1)).size(), 16u);
    EXPECT_EQ(dec2(vuoto, k).size(), 0u);
}

TEST(Stringhe2, OgniBitAlteratoDaIlMessaggioDelMac) {
    const Bytes k = b64(vettori()["type2"]["keyB64"]);
    const std::string s = enc2("un valore qualsiasi", k);
    // Skips the "2." prefix; the three pieces are IV, ciphertext and MAC.
    const std::string resto = s.substr(2);
    const auto b1 = resto.find('|'), b2 = resto.rfind('|');
    const std::string pezzi[3] = {resto.substr(0, b1), resto.substr(b1 + 1, b2 - b1 - 1), resto.substr(b2 + 1)};
    for (int p = 0; p < 3; ++p) {
        Bytes dati = b64(pezzi[p]);
        // Flips the low bit of the middle byte of one piece per pass. Whether the IV, the
        // ciphertext or the MAC is changed, the MAC message is expected, so the MAC must be
        // checked before decryption or unpadding can fail.
        dati[dati.size() / 2] ^= 0x01;
        std::string alterati[3] = {pezzi[0], pezzi[1], pezzi[2]};
        alterati[p] = base64(dati);
        try {
            dec2("2." + alterati[0] + "|" + alterati[1] + "|" + alterati[2], k);
            FAIL() << p;
        } catch (const ErroreVault& e) {
            EXPECT_STREQ(e.what(), "MAC non valido: chiave sbagliata o dato alterato") << p;
        }
    }
}

TEST(Stringhe2, FormeRifiutate) {
    // 64 bytes of 7; each case is expected to fail on its form or type, whatever the key.
    const Bytes k(64, 7);
    // Cases: two pieces, four pieces, type 0, no dot at all (the whole string is then read as the
    // type), and type 20.
    const std::pair<std::string, std::string> casi[] = {
        {"2.QUFBQUFBQUFBQUFBQUFBQQ==|QUFB", "EncString malformata"},
        {"2.a|b|c|d", "EncString malformata"},
        {"0.QUFB|QUFB|QUFB", "EncString di tipo 0 non gestito"},
        {"senzapunto", "EncString di tipo senzapunto non gestito"},
        {"20.a|b|c", "EncString di tipo 20 non gestito"},
    };
    for (const auto& [s, atteso] : casi) {
        try {
            dec2(s, k);
            FAIL() << s;
        } catch (const ErroreVault& e) {
            EXPECT_EQ(e.messaggio(), atteso) << s;
        }
    }
    // Bad base64 is not a vault error: callers that skip vault errors let it through.
    EXPECT_THROW(dec2("2.@@@@|QUFB|QUFB", k), std::invalid_argument);
    // EXPECT_THROW also passes if ErroreVault derives from std::invalid_argument; this second call
    // checks that the exception is not an ErroreVault.
    try {
        dec2("2.@@@@|QUFB|QUFB", k);
    } catch (const ErroreVault&) {
        ADD_FAILURE() << "base64 non valido trattato come ErroreVault";
    } catch (...) {
    }
}

// The script checks our MAC over IV and ciphertext with k[32:], decrypts with k[:32], then
// encrypts the reversed bytes under a fresh IV. That tests both directions against code that is
// not ours.
TEST(Stringhe2, PythonApreCioCheScriviamoEViceversa) {
    // python3-cryptography: AES-256-CBC + HMAC-SHA256 written without our code.
    const std::string script = R"(
import sys, json, base64, hmac, hashlib, os
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives import padding
d = json.load(sys.stdin); k = base64.b64decode(d['k'])
iv, ct, mac = [base64.b64decode(x) for x in d['s'][2:].split('|')]
assert hmac.compare_digest(hmac.new(k[32:], iv + ct, hashlib.sha256).digest(), mac)
dec = Cipher(algorithms.AES(k[:32]), modes.CBC(iv)).decryptor()
u = padding.PKCS7(128).unpadder()
pt = u.update(dec.update(ct) + dec.finalize()) + u.finalize()
iv2 = os.urandom(16); p = padding.PKCS7(128).padder()
enc = Cipher(algorithms.AES(k[:32]), modes.CBC(iv2)).encryptor()
ct2 = enc.update(p.update(pt[::-1]) + p.finalize()) + enc.finalize()
m2 = hmac.new(k[32:], iv2 + ct2, hashlib.sha256).digest()
print(json.dumps({'pt': pt.decode(), 's': '2.' + '|'.join(base64.b64encode(x).decode() for x in (iv2, ct2, m2))}))
)";
    const Bytes k = b64(vettori()["type2"]["keyB64"]);
    Json in = {{"k", base64(k)}, {"s", enc2("abc-€-xyz", k)}};
    const Json out = Json::parse(prova::python(script, in.dump()));
    EXPECT_EQ(out["pt"], "abc-€-xyz");
    std::string atteso = "abc-€-xyz";
    // Python reversed the UTF-8 bytes, not the characters, and std::reverse on the std::string
    // does the same, so the bytes match.
    std::reverse(atteso.begin(), atteso.end());  // Python reversed the bytes
    EXPECT_EQ(testo(dec2(out["s"].get<std::string>(), k)), atteso);
}

// The same organisation key is wrapped as type 4, type 3 and an SDK-made type 4, and each must
// open with the PKCS#8 key.
TEST(Rsa, ChiaveOrganizzazioneDiTipo3E4) {
    const Json& r = vettori()["rsa"];
    const ChiaveRsa chiave = chiavePrivataPkcs8(b64(r["privateKeyPkcs8B64"]));
    for (const char* t : {"type4", "type3", "type4FromSdk"})
        EXPECT_EQ(base64(decRsa(r[t].get<std::string>(), chiave)), r["orgKeyB64"]) << t;
    // As a sync delivers it: PKCS#8 wrapped in a type-2 string under the user key.
    const Bytes der = dec2(r["wrappedPrivateKey"].get<std::string>(), b64(vettori()["userKey"]["userKeyB64"]));
    EXPECT_EQ(base64(der), r["privateKeyPkcs8B64"]);
    // Types 5 and 6 are 3 and 4 with a MAC piece after the ciphertext, which is ignored.
    const std::string t4 = r["type4"], t3 = r["type3"];
    // Built as the type digit 6, the rest of the type-4 string after its digit, and a dummy MAC
    // piece.
    EXPECT_EQ(base64(decRsa("6" + t4.substr(1) + "|QUFBQQ==", chiave)), r["orgKeyB64"]);
    EXPECT_EQ(base64(decRsa("5" + t3.substr(1) + "|QUFBQQ==", chiave)), r["orgKeyB64"]);
}

TEST(Rsa, Rifiuti) {
    const Json& r = vettori()["rsa"];
    const ChiaveRsa chiave = chiavePrivataPkcs8(b64(r["privateKeyPkcs8B64"]));
    const std::string t4 = r["type4"];
    // Type 2 is refused by the RSA path. With no dot the type is empty, hence the double space in
    // the message. A type-4 ciphertext labelled 3 and bad base64 both give the decryption error,
    // unlike dec2, which lets bad base64 through.
    const std::pair<std::string, std::string> casi[] = {
        {"2" + t4.substr(1), "EncString RSA di tipo 2 non gestito"},
        {"senzapunto", "EncString RSA di tipo  non gestito"},
        {"3" + t4.substr(1), "chiave dell'organizzazione non decifrabile"},  // wrong hash
        {"4.@@@", "chiave dell'organizzazione non decifrabile"},
    };
    for (const auto& [s, atteso] : casi) {
        try {
            decRsa(s, chiave);
            FAIL() << s;
        } catch (const ErroreVault& e) {
            EXPECT_EQ(e.messaggio(), atteso) << s;
        }
    }
    Bytes der = b64(r["privateKeyPkcs8B64"]);
    // Unreadable DER: empty input, a tiny SEQUENCE holding only the integer 0, the first 200 bytes
    // of the real key, and an empty OCTET STRING.
    for (Bytes rotta :
         {Bytes{}, Bytes{0x30, 0x03, 0x02, 0x01, 0x00}, Bytes(der.begin(), der.begin() + 200), Bytes{0x04, 0x00}}) {
        try {
            chiavePrivataPkcs8(rotta);
            FAIL();
        } catch (const ErroreVault& e) {
            EXPECT_STREQ(e.what(), "chiave privata del vault non leggibile");
        }
    }
}

TEST(Confronto, Uguali) {
    // Two empty inputs are equal; a length difference alone makes the result false.
    EXPECT_TRUE(_uguali({}, {}));
    EXPECT_FALSE(_uguali(Bytes{1, 2}, Bytes{1, 2, 3}));
    EXPECT_TRUE(_uguali(Bytes{1, 2, 3}, Bytes{1, 2, 3}));
    EXPECT_FALSE(_uguali(Bytes{1, 2, 3}, Bytes{1, 2, 4}));
}

}  // namespace
}  // namespace olmavanti
