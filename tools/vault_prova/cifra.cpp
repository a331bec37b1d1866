/*
 * Implements the server's crypto helpers over OpenSSL and Qt's base64. Every OpenSSL failure
 * passes through controlla and becomes a std::runtime_error naming the step, while bad base64 or
 * base32 input raises std::invalid_argument. PBKDF2 and HKDF share kdf, which fetches the
 * algorithm by name and derives into a buffer of the asked length. cifra2 joins a random IV,
 * AES-256-CBC and hmac into type-2 strings; nuovaCoppiaRsa and sigillaRsa produce DER key pairs
 * and OAEP seals; codiceTotp decodes base32 and reuses hmac.
 */
#include "cifra.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <QByteArray>

#include <memory>
#include <stdexcept>

namespace vaultprova {

namespace {

void controlla(bool ok, const char* cosa) {
    if (!ok) throw std::runtime_error(std::string("crypto: ") + cosa + " non riuscito");
}

Bytes kdf(const char* nome, OSSL_PARAM* parametri, std::size_t lunghezza) {
    // The algorithm is fetched from the default library context on each call; the parameter array
    // points into the caller's locals, which stay alive until EVP_KDF_derive returns.
    std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> k(EVP_KDF_fetch(nullptr, nome, nullptr), &EVP_KDF_free);
    controlla(k != nullptr, nome);
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> c(EVP_KDF_CTX_new(k.get()), &EVP_KDF_CTX_free);
    Bytes out(lunghezza);
    controlla(c && EVP_KDF_derive(c.get(), out.data(), out.size(), parametri) == 1, nome);
    return out;
}

}  // namespace

std::string base64(const Bytes& dati) {
    return QByteArray(reinterpret_cast<const char*>(dati.data()), static_cast<qsizetype>(dati.size()))
        .toBase64()
        .toStdString();
}

Bytes daBase64(std::string_view testo) {
    auto r = QByteArray::fromBase64Encoding(QByteArray(testo.data(), static_cast<qsizetype>(testo.size())),
                                            QByteArray::AbortOnBase64DecodingErrors);
    if (!r) throw std::invalid_argument("base64 non valido");
    return Bytes(r.decoded.begin(), r.decoded.end());
}

Bytes casuali(std::size_t n) {
    Bytes b(n);
    controlla(RAND_bytes(b.data(), static_cast<int>(n)) == 1, "RAND_bytes");
    return b;
}

std::string tokenCasuale() {
    // 32 bytes give 43 base64url characters once the padding is dropped.
    const Bytes b = casuali(32);
    return QByteArray(reinterpret_cast<const char*>(b.data()), 32)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

Bytes pbkdf2Sha256(const Bytes& password, std::string_view sale, int iterazioni, std::size_t lunghezza) {
    unsigned int iter = static_cast<unsigned int>(iterazioni);
    // Non-const arrays because OSSL_PARAM_construct_utf8_string takes a char pointer, and a size
    // of 0 lets OpenSSL measure the string itself; the const_casts below only satisfy the
    // signature, as the KDF reads the buffers.
    char digest[] = "SHA256";
    OSSL_PARAM p[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<unsigned char*>(password.data()),
                                          password.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(sale.data()), sale.size()),
        OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_ITER, &iter),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
    return kdf("PBKDF2", p, lunghezza);
}

Bytes pbkdf2Sha256(std::string_view password, std::string_view sale, int iterazioni, std::size_t lunghezza) {
    return pbkdf2Sha256(Bytes(password.begin(), password.end()), sale, iterazioni, lunghezza);
}

Bytes hkdfEspandi(const Bytes& prk, std::string_view info, std::size_t lunghezza) {
    // Expand-only mode skips the extract step, so prk is used directly as the HMAC key; lengths
    // above 255 × 32 bytes fail in OpenSSL and throw.
    int modo = EVP_KDF_HKDF_MODE_EXPAND_ONLY;
    char digest[] = "SHA256";
    OSSL_PARAM p[] = {
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &modo),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(prk.data()), prk.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size()),
        OSSL_PARAM_construct_end()};
    return kdf("HKDF", p, lunghezza);
}

Bytes hmac(const char* digest, const Bytes& chiave, const Bytes& dati) {
    // Sized for the largest digest and trimmed to what was written: 32 bytes for SHA256, 20 for
    // SHA1.
    Bytes out(EVP_MAX_MD_SIZE);
    std::size_t n = 0;
    controlla(EVP_Q_mac(nullptr, "HMAC", nullptr, digest, nullptr, chiave.data(), chiave.size(), dati.data(),
                        dati.size(), out.data(), out.size(), &n) != nullptr,
              "HMAC");
    out.resize(n);
    return out;
}

bool uguali(const Bytes& a, const Bytes& b) {
    // Different lengths return false at once; equal lengths are compared in a time that does not
    // depend on where the bytes differ.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string cifra2(const Bytes& testo, const Bytes& chiave64) {
    // The first 32 bytes are the AES-256 key, the only ones EVP reads, and the last 32 the HMAC
    // key.
    if (chiave64.size() != 64) throw std::invalid_argument("chiave di 64 byte attesa");
    const Bytes iv = casuali(16);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> c(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // CBC with PKCS#7 padding adds 1 to 16 bytes: a 32-byte text gives 48 bytes of ciphertext, a
    // 5-byte one gives 16.
    Bytes ct(testo.size() + 16);
    int a = 0, b = 0;
    controlla(c && EVP_EncryptInit_ex(c.get(), EVP_aes_256_cbc(), nullptr, chiave64.data(), iv.data()) &&
                  EVP_EncryptUpdate(c.get(), ct.data(), &a, testo.data(), static_cast<int>(testo.size())) &&
                  EVP_EncryptFinal_ex(c.get(), ct.data() + a, &b),
              "AES");
    ct.resize(static_cast<std::size_t>(a + b));
    Bytes dati = iv;
    dati.insert(dati.end(), ct.begin(), ct.end());
    // The MAC covers the IV followed by the ciphertext; the result is "2." then the three base64
    // parts joined by '|'.
    const Bytes mac = hmac("SHA256", Bytes(chiave64.begin() + 32, chiave64.end()), dati);
    return "2." + base64(iv) + "|" + base64(ct) + "|" + base64(mac);
}

bool sembra2(std::string_view testo) {
    // A shape check only, nothing decoded: "2.a|b|c" passes, "2.a|b" and "2.a|b|c|d" do not.
    if (testo.substr(0, 2) != "2.") return false;
    std::size_t pezzi = 1;
    for (char c : testo)
        if (c == '|') ++pezzi;
    return pezzi == 3;
}

CoppiaRsa nuovaCoppiaRsa() {
    // A 2048-bit key; the private half leaves as PKCS#8 DER, with the encoder's buffer wiped
    // before release, and the public half as SubjectPublicKeyInfo DER.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> k(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}),
                                                          &EVP_PKEY_free);
    controlla(k != nullptr, "RSA keygen");
    CoppiaRsa coppia;
    std::unique_ptr<OSSL_ENCODER_CTX, decltype(&OSSL_ENCODER_CTX_free)> enc(
        OSSL_ENCODER_CTX_new_for_pkey(k.get(), EVP_PKEY_KEYPAIR, "DER", "PrivateKeyInfo", nullptr),
        &OSSL_ENCODER_CTX_free);
    unsigned char* dati = nullptr;
    std::size_t n = 0;
    controlla(enc && OSSL_ENCODER_to_data(enc.get(), &dati, &n) == 1, "PKCS#8");
    coppia.pkcs8.assign(dati, dati + n);
    OPENSSL_clear_free(dati, n);
    unsigned char* pub = nullptr;
    const int lp = i2d_PUBKEY(k.get(), &pub);
    controlla(lp > 0, "SPKI");
    coppia.spki.assign(pub, pub + lp);
    OPENSSL_free(pub);
    return coppia;
}

std::string sigillaRsa(const Bytes& spki, const Bytes& testo, int tipo) {
    const unsigned char* p = spki.data();
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> k(d2i_PUBKEY(nullptr, &p, static_cast<long>(spki.size())),
                                                          &EVP_PKEY_free);
    controlla(k != nullptr, "SPKI");
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> c(EVP_PKEY_CTX_new_from_pkey(nullptr, k.get(), nullptr),
                                                                  &EVP_PKEY_CTX_free);
    // Type 3 uses SHA-256 for both OAEP and MGF1; any other value uses SHA-1 for both.
    const EVP_MD* md = tipo == 3 ? EVP_sha256() : EVP_sha1();
    controlla(c && EVP_PKEY_encrypt_init(c.get()) > 0 &&
                  EVP_PKEY_CTX_set_rsa_padding(c.get(), RSA_PKCS1_OAEP_PADDING) > 0 &&
                  EVP_PKEY_CTX_set_rsa_oaep_md(c.get(), md) > 0 && EVP_PKEY_CTX_set_rsa_mgf1_md(c.get(), md) > 0,
              "RSA-OAEP");
    std::size_t n = 0;
    // The first call, with a null buffer, only reports the output size; the second encrypts.
    controlla(EVP_PKEY_encrypt(c.get(), nullptr, &n, testo.data(), testo.size()) > 0, "RSA-OAEP");
    Bytes out(n);
    controlla(EVP_PKEY_encrypt(c.get(), out.data(), &n, testo.data(), testo.size()) > 0, "RSA-OAEP");
    out.resize(n);
    return std::to_string(tipo) + "." + base64(out);
}

std::string codiceTotp(std::string_view segretoBase32, std::int64_t quando) {
    // RFC 4648 base32, upper case, padding and blanks ignored.
    Bytes chiave;
    unsigned int acc = 0;
    int bit = 0;
    for (char c : segretoBase32) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a';
        else if (c >= '2' && c <= '7')
            v = c - '2' + 26;
        else if (c == '=' || c == ' ')
            continue;
        else
            throw std::invalid_argument("segreto base32 non valido");
        // Five bits enter per character; once eight or more are held, the top eight become a byte
        // and the rest stay. For "ME": M=12 gives 5 bits, E=4 makes the 10 bits 0110000100, 0x61
        // is emitted and two zero bits remain, dropped at the end.
        acc = (acc << 5) | static_cast<unsigned int>(v);
        bit += 5;
        if (bit >= 8) {
            chiave.push_back(static_cast<unsigned char>(acc >> (bit - 8)));
            bit -= 8;
            acc &= (1u << bit) - 1;
        }
    }
    Bytes contatore(8);
    // 30-second steps written as an 8-byte big-endian counter: quando 59 gives step 1, seven zero
    // bytes then 01.
    std::uint64_t t = static_cast<std::uint64_t>(quando / 30);
    for (int i = 7; i >= 0; --i, t >>= 8) contatore[static_cast<std::size_t>(i)] = static_cast<unsigned char>(t);
    const Bytes m = hmac("SHA1", chiave, contatore);
    // The low four bits of the last byte choose where four bytes are read; with a 20-byte SHA-1
    // result the largest offset, 15, reaches byte 18. The top bit is masked to leave 31 bits.
    const int o = m.back() & 15;
    const std::uint32_t v = ((m[o] & 0x7Fu) << 24) | (m[o + 1] << 16) | (m[o + 2] << 8) | m[o + 3];
    // Six digits, zero-padded on the left: 4821 becomes "004821".
    std::string s = std::to_string(v % 1000000);
    return std::string(6 - s.size(), '0') + s;
}

}  // namespace vaultprova
