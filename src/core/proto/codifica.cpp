// Encodings (base64url, base32, the pairing and session codes) and the short text of a JSON
// value: plain functions with no state of their own (the screens' module carries a copy).
#include <openssl/sha.h>
#include <sodium.h>

#include <nlohmann/json.hpp>

#include "core/proto/protocollo.h"

namespace olmavanti {

namespace {

const char* const kAlfabeto32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

std::span<const unsigned char> byteDi(std::string_view s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

}  // namespace

std::string b64u(std::span<const unsigned char> dati) {
    std::string out(sodium_base64_ENCODED_LEN(dati.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), dati.data(), dati.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(out.size() - 1);  // the encoder counts the terminating NUL
    return out;
}

std::string b64u(std::string_view dati) {
    return b64u(byteDi(dati));
}

Bytes ub64u(std::string_view testo) {
    // Trailing "=" are optional; strip them and decode without padding.
    while (!testo.empty() && testo.back() == '=') testo.remove_suffix(1);
    // No byte count encodes to a length with remainder 1 mod 4; the end-pointer check below
    // rejects input that decoding stopped short of, such as a stray character.
    if (testo.size() % 4 == 1) throw ErroreProtocollo("base64url non valido");
    // The buffer leaves a margin over the decoded size: "QQ" gets room for 4 bytes and decodes to
    // 1.
    Bytes out(testo.size() * 3 / 4 + 3);
    std::size_t lunghezza = 0;
    const char* fine = nullptr;
    if (sodium_base642bin(out.data(), out.size(), testo.data(), testo.size(), nullptr, &lunghezza, &fine,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
        fine != testo.data() + testo.size())
        throw ErroreProtocollo("base64url non valido");
    out.resize(lunghezza);
    return out;
}

std::string _base32(std::span<const unsigned char> dati) {
    std::string out;
    out.reserve((dati.size() * 8 + 4) / 5);
    std::uint32_t acc = 0;
    int n = 0;
    for (unsigned char b : dati) {
        // At most 4 bits stay pending before a byte is added, so 12 bits suffice and the 16-bit
        // mask drops only spent ones; the tail is padded with zero bits: byte 0xFF gives "7" then
        // "4".
        acc = ((acc << 8) | b) & 0xFFFF;
        n += 8;
        while (n > 4) {
            out.push_back(kAlfabeto32[(acc >> (n - 5)) & 31]);
            n -= 5;
        }
    }
    if (n > 0) out.push_back(kAlfabeto32[(acc << (5 - n)) & 31]);
    return out;
}

std::string codiceAbbinamento(std::string_view pubB64u) {
    const Bytes chiave = ub64u(pubB64u);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(chiave.data(), chiave.size(), digest);
    // The 32-byte digest gives 52 characters; the first 8 form "XXXX-XXXX". A malformed key throws
    // from ub64u.
    const std::string b32 = _base32({digest, sizeof digest});
    return b32.substr(0, 4) + "-" + b32.substr(4, 4);
}

std::string codiceSessione(std::string_view pubB64u) {
    const Bytes chiave = ub64u(pubB64u);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(chiave.data(), chiave.size(), digest);
    // Only 4 digest bytes are encoded, 7 characters, of which the first 6 form two groups of
    // three.
    const std::string b32 = _base32({digest, 4});
    return b32.substr(0, 3) + " " + b32.substr(3, 3);
}

std::string testoBreve(const Json* v) {
    // A null pointer and a JSON null both read "null"; strings come without quotes, numbers and
    // booleans as their JSON text.
    if (!v || v->is_null()) return "null";
    if (v->is_string()) return v->get<std::string>();
    if (v->is_array()) return "un array";
    if (v->is_object()) return "un oggetto";
    return v->dump();
}

}  // namespace olmavanti
