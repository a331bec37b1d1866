// One-time codes: RFC 6238 tables, the vectors, lenient secrets and otpauth parameters.
#include <gtest/gtest.h>

#include "aiuti.h"
#include "core/proto/protocollo.h"
#include "core/vault/vault.h"

namespace olmavanti {
namespace {

// Encodes the bytes of an ASCII string with _base32, so the tests can build otpauth secrets from
// keys written as plain text.
std::string seme32(const std::string& ascii) {
    return _base32(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(ascii.data()), ascii.size()));
}

// Each row is checked with eight digits under all three algorithms, and each algorithm gets its
// own key: 20, 32 and 64 bytes of the same repeating digit pattern.
TEST(Totp, TabelleRfc6238) {
    const std::string s1 = seme32("12345678901234567890");
    const std::string s256 = seme32("12345678901234567890123456789012");
    const std::string s512 = seme32("1234567890123456789012345678901234567890123456789012345678901234");
    struct Caso {
        std::int64_t t;
        const char* sha1;
        const char* sha256;
        const char* sha512;
    };
    const Caso casi[] = {
        {59, "94287082", "46119246", "90693936"},         {1111111109, "07081804", "68084774", "25091201"},
        {1111111111, "14050471", "67062674", "99943326"}, {1234567890, "89005924", "91819424", "93441116"},
        {2000000000, "69279037", "90698825", "38618901"}, {20000000000, "65353130", "77737706", "47863826"},
    };
    // The streamed time labels any failed expectation, so a mismatch names its row.
    for (const Caso& c : casi) {
        EXPECT_EQ(totpAdesso("otpauth://totp/x?secret=" + s1 + "&digits=8", c.t), c.sha1) << c.t;
        EXPECT_EQ(totpAdesso("otpauth://totp/x?secret=" + s256 + "&digits=8&algorithm=SHA256", c.t), c.sha256) << c.t;
        EXPECT_EQ(totpAdesso("otpauth://totp/x?secret=" + s512 + "&digits=8&algorithm=SHA512", c.t), c.sha512) << c.t;
    }
}

TEST(Totp, Vettori) {
    const Json& v = prova::vettori()["totp"];
    // The vector stores milliseconds and totpAdesso takes seconds, so integer division by 1000
    // drops the remainder.
    const std::int64_t t = v["timeMs"].get<std::int64_t>() / 1000;
    // A bare secret, with no otpauth URI around it, is accepted and compared with code6. The URI
    // form with digits=8 and an issuer in its label is compared with code8 at the same time.
    EXPECT_EQ(totpAdesso(v["secret"].get<std::string>(), t), v["code6"]);
    EXPECT_EQ(totpAdesso("otpauth://totp/a:b?issuer=a&secret=" + v["secret"].get<std::string>() + "&digits=8", t),
              v["code8"]);
}

TEST(Totp, SegretoTolleranteEParametri) {
    const std::string canonico = "JBSWY3DPEHPK3PXP";
    const std::int64_t t = 1700000000;
    // Every tolerant spelling and every ignored parameter below must reproduce this reference
    // code.
    const auto atteso = totpAdesso(canonico, t);
    ASSERT_TRUE(atteso && atteso->size() == 6);
    for (const std::string variante :
         {"jbswy3dpehpk3pxp", "JBSW Y3DP EHPK 3PXP", "jbsw-y3dp-ehpk-3pxp", "JBSWY3DPEHPK3PXP===="})
        EXPECT_EQ(totpAdesso(variante, t), atteso) << variante;
    const std::string uri = "otpauth://totp/x?secret=" + canonico;
    // The algorithm name is matched without regard to case. The next check makes sure SHA256
    // really changes the code, so this equality cannot pass just because the parameter is ignored.
    EXPECT_EQ(totpAdesso(uri + "&algorithm=sha256", t), totpAdesso(uri + "&algorithm=SHA256", t));
    EXPECT_NE(totpAdesso(uri + "&algorithm=SHA256", t), atteso);
    EXPECT_EQ(totpAdesso(uri + "&algorithm=MD5", t), atteso);  // unknown: SHA-1
    EXPECT_EQ(totpAdesso(uri + "&period=abc", t), atteso);     // not a number: 30
    // A 60-second period changes once a minute.
    const std::int64_t minuto = 1700000040;  // a multiple of 60
    // 1700000040 is 28333334 × 60, so minuto and minuto+59 fall in the same 60-second step and
    // minuto+60 starts the next step.
    EXPECT_EQ(totpAdesso(uri + "&period=60", minuto), totpAdesso(uri + "&period=60", minuto + 59));
    EXPECT_NE(totpAdesso(uri + "&period=60", minuto), totpAdesso(uri + "&period=60", minuto + 60));
    // Leading zeros are kept: find a time whose code starts with 0.
    bool visto = false;
    // This tries times 0 to 5970 in 30-second steps and stops at the first code that starts with
    // 0. Each code must still be six characters long, so the zero was kept as padding.
    for (std::int64_t k = 0; k < 200 && !visto; ++k) {
        const auto c = totpAdesso(canonico, k * 30);
        ASSERT_EQ(c->size(), 6u);
        visto = (*c)[0] == '0';
    }
    EXPECT_TRUE(visto);
    EXPECT_EQ(totpAdesso(uri + "&digits=8", t)->size(), 8u);
    // A bad digit count and a zero period fail with two different standard exception types, not
    // with ErroreVault.
    EXPECT_THROW(totpAdesso(uri + "&digits=9", t), std::out_of_range);
    EXPECT_THROW(totpAdesso(uri + "&period=0", t), std::domain_error);
}

TEST(Totp, AssenteVuotoENonValido) {
    EXPECT_EQ(totpAdesso(std::nullopt), std::nullopt);
    EXPECT_EQ(totpAdesso(std::string()), std::nullopt);
    try {
        // The call must throw ErroreVault, and FAIL() is reached only if it returns. The message
        // text is compared exactly.
        totpAdesso(std::string("JBSW1"));
        FAIL();
    } catch (const ErroreVault& e) {
        EXPECT_STREQ(e.what(), "segreto TOTP non valido");
    }
    EXPECT_THROW(_base32Decodifica("ABC!"), ErroreVault);
    // Unpadded input is accepted: seven characters carry 35 bits, which make four whole bytes, and
    // the three leftover bits are dropped.
    EXPECT_EQ(_base32Decodifica("MZXW6YQ"), (Bytes{'f', 'o', 'o', 'b'}));
}

}  // namespace
}  // namespace olmavanti
