#pragma once
// The stand-in server's own crypto: key derivation, type-2 strings, RSA key pairs and seals.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vaultprova {

using Bytes = std::vector<unsigned char>;

std::string base64(const Bytes& dati);
Bytes daBase64(std::string_view testo);  // throws std::invalid_argument
Bytes casuali(std::size_t n);
std::string tokenCasuale();  // 32 random bytes, base64url

Bytes pbkdf2Sha256(std::string_view password, std::string_view sale, int iterazioni, std::size_t lunghezza);
Bytes pbkdf2Sha256(const Bytes& password, std::string_view sale, int iterazioni, std::size_t lunghezza);
// HKDF-Expand (SHA-256) of a pseudo-random key with an info label.
Bytes hkdfEspandi(const Bytes& prk, std::string_view info, std::size_t lunghezza);
Bytes hmac(const char* digest, const Bytes& chiave, const Bytes& dati);
bool uguali(const Bytes& a, const Bytes& b);

// "2.iv|ct|mac" under a 64-byte key.
std::string cifra2(const Bytes& testo, const Bytes& chiave64);
bool sembra2(std::string_view testo);

struct CoppiaRsa {
    Bytes pkcs8;  // PrivateKeyInfo, DER
    Bytes spki;   // SubjectPublicKeyInfo, DER
};
CoppiaRsa nuovaCoppiaRsa();
// RSA-OAEP to a public key: type 3 (SHA-256) or 4 (SHA-1), as "T.base64".
std::string sigillaRsa(const Bytes& spki, const Bytes& testo, int tipo);

// RFC 6238 code of a base32 secret at a time.
std::string codiceTotp(std::string_view segretoBase32, std::int64_t quando);

}  // namespace vaultprova
