// Key derivation and the vault's encrypted strings (AES-256-CBC + HMAC-SHA256, RSA-OAEP).
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <sodium.h>
#include <QString>

#include <cstring>

#include "core/proto/protocollo.h"
#include "core/vault/fuori_thread.h"
#include "core/vault/vault.h"

namespace olmavanti {

namespace {

// Views the text's bytes without copying. The span is valid only while the source text lives.
std::span<const unsigned char> byteDi(std::string_view s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// unique_ptr deleters for the OpenSSL objects. BIGNUMs are released with BN_clear_free, so the key
// numbers they held are wiped.
struct LiberaCtxMac {
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};
struct LiberaCtxCifra {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct LiberaBn {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct LiberaBnCtx {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, LiberaBn>;

// The one HMAC algorithm object of the vault client, fetched on first use.
EVP_MAC* _hmac() {
    // If the fetch throws, the static is left uninitialised and the next call tries again. Once
    // fetched, the object is kept for the life of the process.
    static EVP_MAC* const mac = [] {
        EVP_MAC* m = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        if (!m) throw std::runtime_error("HMAC non disponibile");
        return m;
    }();
    return mac;
}

const EVP_CIPHER* aes256cbc() {
    // Same pattern as `_hmac`: fetched on first use, kept for good, and retried on the next call
    // if the fetch threw.
    static EVP_CIPHER* const c = [] {
        EVP_CIPHER* a = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
        if (!a) throw std::runtime_error("AES-256-CBC non disponibile");
        return a;
    }();
    return c;
}

// A context bound to SHA-256 once per thread; each MAC only re-keys it.
EVP_MAC_CTX* ctxSha256() {
    // Each thread gets its own context, so concurrent MACs never share state. The digest is set
    // once per thread, and each `EVP_MAC_init` only installs a new key.
    thread_local std::unique_ptr<EVP_MAC_CTX, LiberaCtxMac> ctx = [] {
        std::unique_ptr<EVP_MAC_CTX, LiberaCtxMac> c(EVP_MAC_CTX_new(_hmac()));
        char digest[] = "SHA256";
        OSSL_PARAM p[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                          OSSL_PARAM_construct_end()};
        if (!c || !EVP_MAC_CTX_set_params(c.get(), p)) throw std::runtime_error("HMAC-SHA256 non disponibile");
        return c;
    }();
    return ctx.get();
}

EVP_CIPHER_CTX* ctxAes() {
    // If allocation fails, the thread_local stays null and every call on that thread throws.
    thread_local std::unique_ptr<EVP_CIPHER_CTX, LiberaCtxCifra> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) throw std::bad_alloc();
    return ctx.get();
}

void hmacSha256(std::span<const unsigned char> chiave, std::span<const unsigned char> a,
                std::span<const unsigned char> b, unsigned char out[32]) {
    // Computes HMAC over `a` followed by `b`, which equals the HMAC of their concatenation. `out`
    // must hold 32 bytes.
    EVP_MAC_CTX* c = ctxSha256();
    std::size_t n = 0;
    if (!EVP_MAC_init(c, chiave.data(), chiave.size(), nullptr) || !EVP_MAC_update(c, a.data(), a.size()) ||
        !EVP_MAC_update(c, b.data(), b.size()) || !EVP_MAC_final(c, out, &n, 32) || n != 32)
        throw std::runtime_error("HMAC-SHA256 non riuscito");
}

void pbkdf2(std::span<const unsigned char> password, std::span<const unsigned char> sale, int iterazioni,
            unsigned char* out, std::size_t lunghezza) {
    // Zero or negative iteration counts are a vault error. A failure inside OpenSSL is a runtime
    // error. Sizes are narrowed to int for the OpenSSL call.
    if (iterazioni < 1) throw ErroreVault("numero di iterazioni del vault non valido");
    if (!PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()),
                           sale.data(), static_cast<int>(sale.size()), iterazioni, EVP_sha256(),
                           static_cast<int>(lunghezza), out))
        throw std::runtime_error("PBKDF2 non riuscito");
}

// Splits "T.a|b|c" into the type and the pieces after the first dot.
std::vector<std::string_view> pezzi(std::string_view resto) {
    // Every "|" splits and empty pieces are kept: "a||b" gives {"a","","b"}, "x|" gives {"x",""},
    // and text with no "|" gives one piece.
    std::vector<std::string_view> out;
    std::size_t inizio = 0;
    while (true) {
        const std::size_t barra = resto.find('|', inizio);
        if (barra == std::string_view::npos) {
            out.push_back(resto.substr(inizio));
            return out;
        }
        out.push_back(resto.substr(inizio, barra - inizio));
        inizio = barra + 1;
    }
}

// Standard base64 with padding (strict) into `out`, whose room is kept for the next call.
void base64In(std::string_view testo, Bytes& out) {
    // Every 4 characters decode to at most 3 bytes, so 24 characters get 21 bytes of room, cut to
    // the decoded length afterwards. The length must be a multiple of 4 and every character must
    // be consumed, otherwise invalid_argument is thrown.
    out.resize(testo.size() / 4 * 3 + 3);
    std::size_t lunghezza = 0;
    const char* fine = nullptr;
    if (testo.size() % 4 != 0 ||
        sodium_base642bin(out.data(), out.size(), testo.data(), testo.size(), nullptr, &lunghezza, &fine,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        fine != testo.data() + testo.size())
        throw std::invalid_argument("base64 non valido");
    out.resize(lunghezza);
}

// Opens a type-2 string into what `crea` gives for the ciphertext's length (ordinary bytes,
// guarded memory of its own, or a piece of a guarded area), cut to the plaintext's length.
template <class Uscita, class Crea>
Uscita apri2(std::string_view testo, std::span<const unsigned char> chiave, Crea crea) {
    const std::size_t punto = testo.find('.');
    const std::string_view tipo = punto == std::string_view::npos ? testo : testo.substr(0, punto);
    // "2.iv|ct|mac": the type is the text before the first dot. A missing dot or any other type is
    // a vault error naming the type.
    if (punto == std::string_view::npos || tipo != "2")
        throw ErroreVault("EncString di tipo " + std::string(tipo) + " non gestito");
    const std::vector<std::string_view> p = pezzi(testo.substr(punto + 1));
    if (p.size() != 3) throw ErroreVault("EncString malformata");
    if (chiave.size() != 64) throw std::invalid_argument("la chiave deve essere di 64 byte");
    // The pieces are not secret: buffers of this thread, reused from one string to the next.
    thread_local Bytes iv, cifrato, mac;
    // Each buffer is resized to exactly the decoded length, so bytes from an earlier string never
    // count as data here.
    base64In(p[0], iv);
    base64In(p[1], cifrato);
    base64In(p[2], mac);
    unsigned char atteso[32];
    // The MAC key is the second half of the 64-byte key. The MAC over the IV and the ciphertext is
    // checked before any decryption, so a wrong key or altered data fails here without reaching
    // AES.
    hmacSha256(chiave.subspan(32, 32), iv, cifrato, atteso);
    if (!_uguali({atteso, 32}, mac)) throw ErroreVault("MAC non valido: chiave sbagliata o dato alterato");
    if (iv.size() != 16) throw std::invalid_argument("IV non valido");
    if (cifrato.empty() || cifrato.size() % 16 != 0) throw std::invalid_argument("testo cifrato non valido");
    // `crea` gets room for the full ciphertext, padding included. The result is cut to the
    // plaintext length below.
    Uscita out = crea(cifrato.size());
    // The padding is removed here, not by the context: with it on, the context would keep the
    // last block of plaintext in its own buffer after the call.
    EVP_CIPHER_CTX* c = ctxAes();
    int n1 = 0;
    // With padding off, a single Update turns every whole block into output. Because the
    // ciphertext is a multiple of 16 bytes, the entire length must come back from that one call.
    if (!EVP_DecryptInit_ex2(c, aes256cbc(), chiave.data(), iv.data(), nullptr) || !EVP_CIPHER_CTX_set_padding(c, 0) ||
        !EVP_DecryptUpdate(c, out.data(), &n1, cifrato.data(), static_cast<int>(cifrato.size())) ||
        static_cast<std::size_t>(n1) != cifrato.size())
        throw std::runtime_error("decifratura AES non riuscita");
    // PKCS#7 check: the last byte n must be between 1 and 16, and the last n bytes must all equal
    // n. Example: a 5-byte plaintext in one 16-byte block ends in eleven bytes of value 11, giving
    // length 16 - 11 = 5.
    const unsigned char riempimento = out.data()[cifrato.size() - 1];
    bool valido = riempimento >= 1 && riempimento <= 16;
    for (std::size_t i = 0; valido && i < riempimento; ++i) valido = out.data()[cifrato.size() - 1 - i] == riempimento;
    if (!valido) {
        // The whole decrypted output is wiped before the exception discards it.
        sodium_memzero(out.data(), cifrato.size());
        throw std::runtime_error("riempimento non valido nel testo cifrato");
    }
    const std::size_t lunghezza = cifrato.size() - riempimento;
    // The padding bytes are zeroed so nothing past the returned length keeps decrypted bytes.
    sodium_memzero(out.data() + lunghezza, riempimento);
    // Chosen at compile time per output kind: Bytes is resized, Segreto is shortened with
    // `accorcia`, and a span is narrowed to its first `lunghezza` bytes.
    if constexpr (std::is_same_v<Uscita, Bytes>) {
        out.resize(lunghezza);
        return out;
    } else if constexpr (std::is_same_v<Uscita, Segreto>) {
        out.accorcia(lunghezza);
        return out;
    } else {
        return out.first(lunghezza);
    }
}

// Guarded memory needs libsodium initialised.
Segreto guardato(std::size_t n) {
    Sodio::contesto();
    return Segreto(n);
}

// Adapters with the signature `apri2` expects from `crea`.
Bytes creaBytes(std::size_t n) {
    return Bytes(n);
}
Segreto creaSegreto(std::size_t n) {
    return guardato(n);
}

// A minimal DER reader: tag, length, contents.
struct Der {
    // `dati` shrinks from the front as each element is read.
    std::span<const unsigned char> dati;

    bool leggi(unsigned char tagAtteso, std::span<const unsigned char>& contenuto) {
        // Tags are single bytes. In short form the second byte is the length. In long form its low
        // 7 bits give 1 to 4 big-endian length bytes: 0x82 0x01 0x00 means 256 content bytes after
        // a 4-byte header.
        if (dati.size() < 2 || dati[0] != tagAtteso) return false;
        std::size_t lunghezza = dati[1];
        std::size_t testa = 2;
        if (lunghezza & 0x80) {
            const std::size_t nb = lunghezza & 0x7F;
            // A length-of-length of 0 or above 4 is refused, as is a header cut short.
            if (nb == 0 || nb > 4 || dati.size() < 2 + nb) return false;
            lunghezza = 0;
            for (std::size_t i = 0; i < nb; ++i) lunghezza = (lunghezza << 8) | dati[2 + i];
            testa += nb;
        }
        // The subtraction is safe because `testa` never exceeds the size checked above. It
        // confirms the content fits in the remaining bytes.
        if (dati.size() - testa < lunghezza) return false;
        contenuto = dati.subspan(testa, lunghezza);
        dati = dati.subspan(testa + lunghezza);
        return true;
    }
    // Skips one element of any tag.
    bool salta() {
        // Reads the next element with whatever tag it has and discards its content.
        if (dati.empty()) return false;
        std::span<const unsigned char> x;
        return leggi(dati[0], x);
    }
};

Bn intero(std::span<const unsigned char> contenuto) {
    // Positive integers only (the top bit of the first byte clear).
    if (contenuto.empty() || (contenuto[0] & 0x80)) return nullptr;
    // BN_bin2bn returns null on failure, which callers treat as unreadable input.
    return Bn(BN_bin2bn(contenuto.data(), static_cast<int>(contenuto.size()), nullptr));
}

}  // namespace

// ---- ChiaveRsa ----

ChiaveRsa::ChiaveRsa(evp_pkey_st* chiave) : _chiave(chiave) {}
ChiaveRsa::~ChiaveRsa() {
    // A moved-from key holds null and is not freed again.
    if (_chiave) EVP_PKEY_free(_chiave);
}
ChiaveRsa::ChiaveRsa(ChiaveRsa&& altra) noexcept : _chiave(std::exchange(altra._chiave, nullptr)) {}

// ---- base64 ----

std::string base64(std::span<const unsigned char> dati) {
    // The encoded length includes a terminating NUL, which the resize below drops.
    std::string out(sodium_base64_ENCODED_LEN(dati.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), dati.data(), dati.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

Bytes base64Decodifica(std::string_view testo) {
    Bytes out;
    base64In(testo, out);
    return out;
}

// ---- key derivation ----

Segreto masterKeyQui(std::string_view password, std::string_view email, int iterazioni) {
    const QByteArray sale =
        QString::fromUtf8(email.data(), static_cast<qsizetype>(email.size())).trimmed().toLower().toUtf8();
    Segreto out = guardato(32);
    pbkdf2(byteDi(password), byteDi(std::string_view(sale.constData(), static_cast<std::size_t>(sale.size()))),
           iterazioni, out.data(), out.size());
    return out;
}

QCoro::Task<Chiave64> masterKey(std::string password, std::string email, int iterazioni) {
    // Hundreds of thousands of iterations: off the event loop's thread.
    auto dati = std::make_shared<std::pair<std::string, std::string>>(std::move(password), std::move(email));
    auto lavoro = [dati, iterazioni] {
        Chiave64 k = std::make_shared<const Segreto>(masterKeyQui(dati->first, dati->second, iterazioni));
        sodium_memzero(dati->first.data(), dati->first.size());
        return k;
    };
    auto futuro = fuoriThread(std::move(lavoro));
    auto esito = co_await futuro;
    co_return esitoDi(std::move(esito));
}

std::string masterPasswordHash(const Segreto& chiave, std::string_view password) {
    unsigned char out[32];
    // One PBKDF2 round, using the master key as the password and the password as the salt. The
    // 32-byte result is returned as base64.
    pbkdf2(chiave.vista(), byteDi(password), 1, out, sizeof out);
    return base64({out, sizeof out});
}

Segreto _hkdfExpand32(std::span<const unsigned char> chiave, std::string_view etichetta) {
    // Single-block HKDF-Expand: T(1) = HMAC(key, label || 0x01), which is 32 bytes. The input key
    // is used directly as the pseudorandom key.
    const unsigned char uno = 0x01;
    Segreto out = guardato(32);
    hmacSha256(chiave, byteDi(etichetta), {&uno, 1}, out.data());
    return out;
}

Segreto stretch(const Segreto& chiave) {
    // The 64-byte key is the "enc" half followed by the "mac" half. That is the layout `apri2` and
    // `enc2` read, with AES on the first 32 bytes and HMAC on the last 32.
    Segreto out = guardato(64);
    const Segreto enc = _hkdfExpand32(chiave.vista(), "enc");
    const Segreto mac = _hkdfExpand32(chiave.vista(), "mac");
    std::memcpy(out.data(), enc.data(), 32);
    std::memcpy(out.data() + 32, mac.data(), 32);
    return out;
}

// ---- type-2 strings ----

bool _uguali(std::span<const unsigned char> a, std::span<const unsigned char> b) {
    // Only a length mismatch returns early. Equal-length inputs are always compared over every
    // byte.
    if (a.size() != b.size()) return false;
    unsigned char acc = 0;
    for (std::size_t i = 0; i < a.size(); ++i) acc |= static_cast<unsigned char>(a[i] ^ b[i]);
    // Keep the compiler from turning the loop into an early exit.
    volatile unsigned char risultato = acc;
    return risultato == 0;
}

Bytes dec2(std::string_view testo, std::span<const unsigned char> chiave) {
    // Decrypts into ordinary heap bytes owned by the caller.
    return apri2<Bytes>(testo, chiave, &creaBytes);
}

void dec2Per(std::string_view testo, std::span<const unsigned char> chiave,
             const std::function<void(std::span<const unsigned char>)>& usa) {
    // A buffer of this thread, kept from one value to the next and wiped after each: a sync
    // checks thousands of values, and an allocation for each costs more than its crypto.
    thread_local Bytes spazio;
    // `presi` records how many bytes were handed out. On any exit, including a throw from `apri2`
    // or from `usa`, exactly that many bytes are wiped. The span given to `usa` is valid only
    // during the call.
    std::size_t presi = 0;
    struct Cancella {
        Bytes& b;
        std::size_t& n;
        ~Cancella() { sodium_memzero(b.data(), n); }
    } cancella{spazio, presi};
    const std::span<unsigned char> aperto =
        apri2<std::span<unsigned char>>(testo, chiave, [&](std::size_t n) -> std::span<unsigned char> {
            // The buffer only grows, so after a large value it keeps its size for the rest of the
            // thread.
            if (spazio.size() < n) spazio.resize(n);  // what it held was wiped after its last use
            presi = n;
            return {spazio.data(), n};
        });
    usa(aperto);
}

Segreto dec2Segreto(std::string_view testo, std::span<const unsigned char> chiave) {
    // Decrypts into guarded memory sized for the ciphertext and then shortened.
    return apri2<Segreto>(testo, chiave, &creaSegreto);
}

std::span<unsigned char> dec2In(std::string_view testo, std::span<const unsigned char> chiave, AreaGuardata& area) {
    // The plaintext lands in a piece of the caller's guarded area. The returned span points into
    // that area.
    return apri2<std::span<unsigned char>>(testo, chiave, [&](std::size_t n) { return area.prendi(n); });
}

std::string enc2(std::string_view testo, std::span<const unsigned char> chiave) {
    if (chiave.size() != 64) throw std::invalid_argument("la chiave deve essere di 64 byte");
    unsigned char iv[16];
    // A fresh random 16-byte IV for each call.
    if (RAND_bytes(iv, sizeof iv) != 1) throw std::runtime_error("generatore casuale non disponibile");
    // PKCS#7 padding added here, in a buffer wiped after use: with it on, the context would keep
    // the last partial block of plaintext in its own buffer after the call.
    const std::size_t riempimento = 16 - testo.size() % 16;
    Bytes chiaro(testo.size() + riempimento);
    struct Cancella {
        Bytes& b;
        ~Cancella() { sodium_memzero(b.data(), b.size()); }
    } cancella{chiaro};
    if (!testo.empty()) std::memcpy(chiaro.data(), testo.data(), testo.size());
    std::memset(chiaro.data() + testo.size(), static_cast<int>(riempimento), riempimento);
    Bytes cifrato(chiaro.size());
    EVP_CIPHER_CTX* c = ctxAes();
    int n1 = 0;
    if (!EVP_EncryptInit_ex2(c, aes256cbc(), chiave.data(), iv, nullptr) || !EVP_CIPHER_CTX_set_padding(c, 0) ||
        !EVP_EncryptUpdate(c, cifrato.data(), &n1, chiaro.data(), static_cast<int>(chiaro.size())) ||
        static_cast<std::size_t>(n1) != chiaro.size())
        throw std::runtime_error("cifratura AES non riuscita");
    unsigned char mac[32];
    // Encrypt-then-MAC over the IV and the ciphertext with the key's second half. The result is
    // "2.<iv>|<ciphertext>|<mac>" in standard padded base64.
    hmacSha256(chiave.subspan(32, 32), {iv, 16}, cifrato, mac);
    return "2." + base64({iv, 16}) + "|" + base64(cifrato) + "|" + base64({mac, 32});
}

// ---- RSA ----

Bytes decRsa(std::string_view testo, const ChiaveRsa& chiave) {
    const std::size_t punto = testo.find('.');
    const std::string_view tipo = punto == std::string_view::npos ? std::string_view() : testo.substr(0, punto);
    const char* hash = nullptr;
    // Types 4 and 6 use SHA-1 and types 3 and 5 use SHA-256, for both the OAEP digest and MGF1.
    // Text with no dot gives an empty type and is refused.
    if (tipo == "4" || tipo == "6")
        hash = "SHA1";
    else if (tipo == "3" || tipo == "5")
        hash = "SHA256";
    else
        throw ErroreVault("EncString RSA di tipo " + std::string(tipo) + " non gestito");
    const ErroreVault illeggibile("chiave dell'organizzazione non decifrabile");
    Bytes cifrato;
    try {
        // Only the first piece after the dot is used. A decoding error becomes the same
        // unreadable-key error.
        cifrato = base64Decodifica(pezzi(testo.substr(punto + 1)).front());
    } catch (const std::invalid_argument&) {
        throw illeggibile;
    }
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_from_pkey(nullptr, chiave.get(), nullptr), &EVP_PKEY_CTX_free);
    // OSSL_PARAM_construct_utf8_string takes a writable char*, so the digest name is copied into
    // local buffers. "SHA256" plus its NUL is 7 bytes.
    char h1[8], h2[8];
    std::strcpy(h1, hash);
    std::strcpy(h2, hash);
    int imbottitura = RSA_PKCS1_OAEP_PADDING;
    OSSL_PARAM p[] = {OSSL_PARAM_construct_int(OSSL_ASYM_CIPHER_PARAM_PAD_MODE, &imbottitura),
                      OSSL_PARAM_construct_utf8_string(OSSL_ASYM_CIPHER_PARAM_OAEP_DIGEST, h1, 0),
                      OSSL_PARAM_construct_utf8_string(OSSL_ASYM_CIPHER_PARAM_MGF1_DIGEST, h2, 0),
                      OSSL_PARAM_construct_end()};
    std::size_t lunghezza = 0;
    // The first decrypt, with no output buffer, reports the size needed. The second writes the
    // data and sets the actual length.
    if (!ctx || EVP_PKEY_decrypt_init_ex(ctx.get(), p) <= 0 ||
        EVP_PKEY_decrypt(ctx.get(), nullptr, &lunghezza, cifrato.data(), cifrato.size()) <= 0)
        throw illeggibile;
    Bytes out(lunghezza);
    if (EVP_PKEY_decrypt(ctx.get(), out.data(), &lunghezza, cifrato.data(), cifrato.size()) <= 0) throw illeggibile;
    out.resize(lunghezza);
    return out;
}

ChiaveRsa chiavePrivataPkcs8(std::span<const unsigned char> der) {
    const ErroreVault illeggibile("chiave privata del vault non leggibile");
    // PrivateKeyInfo ::= SEQUENCE { version, algorithm, OCTET STRING privateKey, ... }
    Der esterno{der};
    std::span<const unsigned char> seq, ottetti, rsa;
    if (!esterno.leggi(0x30, seq)) throw illeggibile;
    Der info{seq};
    if (!info.salta() || !info.salta() || !info.leggi(0x04, ottetti)) throw illeggibile;
    // RSAPrivateKey ::= SEQUENCE { version, n, e, d, p, q, ... }
    Der interno{ottetti};
    if (!interno.leggi(0x30, rsa)) throw illeggibile;
    Der elementi{rsa};
    // Only n, d, p and q (positions 1, 3, 4 and 5) are kept. The version and e are read but
    // ignored, and anything after q is never read.
    Bn numeri[6];
    for (int i = 0; i < 6; ++i) {
        std::span<const unsigned char> c;
        if (!elementi.leggi(0x02, c)) throw illeggibile;
        if (i == 1 || i >= 3) {
            numeri[i] = intero(c);
            if (!numeri[i]) throw illeggibile;
        }
    }
    BIGNUM* n = numeri[1].get();
    BIGNUM* d = numeri[3].get();
    BIGNUM* p = numeri[4].get();
    BIGNUM* q = numeri[5].get();
    // The public exponent and the CRT values follow from d, p and q: e = d^-1 mod lcm(p-1, q-1).
    std::unique_ptr<BN_CTX, LiberaBnCtx> bc(BN_CTX_new());
    Bn p1(BN_dup(p)), q1(BN_dup(q)), g(BN_new()), lambda(BN_new()), e(BN_new()), dp(BN_new()), dq(BN_new()),
        qinv(BN_new()), prodotto(BN_new());
    if (!bc || !p1 || !q1 || !g || !lambda || !e || !dp || !dq || !qinv || !prodotto) throw std::bad_alloc();
    // Worked case with p=5, q=11, d=3: p-1=4, q-1=10, their product is 40, the gcd is 2, so
    // lambda=20. Then e=7 because 3·7=21≡1 mod 20, dp=3 mod 4=3, dq=3 mod 10=3, and qinv=1 because
    // 11≡1 mod 5. A factor of 1, or a d with no inverse, is refused.
    if (BN_is_zero(p) || BN_is_zero(q) || !BN_sub_word(p1.get(), 1) || !BN_sub_word(q1.get(), 1) ||
        BN_is_zero(p1.get()) || BN_is_zero(q1.get()) || !BN_mul(prodotto.get(), p1.get(), q1.get(), bc.get()) ||
        !BN_gcd(g.get(), p1.get(), q1.get(), bc.get()) ||
        !BN_div(lambda.get(), nullptr, prodotto.get(), g.get(), bc.get()) ||
        !BN_mod_inverse(e.get(), d, lambda.get(), bc.get()) || !BN_mod(dp.get(), d, p1.get(), bc.get()) ||
        !BN_mod(dq.get(), d, q1.get(), bc.get()) || !BN_mod_inverse(qinv.get(), q, p, bc.get()))
        throw illeggibile;
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(), &OSSL_PARAM_BLD_free);
    // All eight values are supplied, so the key carries its CRT parameters as well as n, e and d.
    if (!bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, d) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qinv.get()))
        throw illeggibile;
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> parametri(OSSL_PARAM_BLD_to_param(bld.get()),
                                                                      &OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr),
                                                                    &EVP_PKEY_CTX_free);
    EVP_PKEY* chiave = nullptr;
    // EVP_PKEY_KEYPAIR builds a key with its private parts. The new EVP_PKEY is then owned by the
    // returned ChiaveRsa.
    if (!parametri || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &chiave, EVP_PKEY_KEYPAIR, parametri.get()) <= 0 || !chiave)
        throw illeggibile;
    return ChiaveRsa(chiave);
}

}  // namespace olmavanti
