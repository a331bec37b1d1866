#pragma once
// Encodings, device keys, signed envelopes, seals and tokens.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/proto/area_guardata.h"
#include "core/proto/segreto.h"

namespace olmavanti {

using Bytes = std::vector<unsigned char>;
using Json = nlohmann::ordered_json;

// The protocol's (and the engine's) failure: what() is the Italian message alone.
class ErroreProtocollo : public std::runtime_error {
public:
    explicit ErroreProtocollo(const std::string& messaggio) : std::runtime_error(messaggio) {}
    std::string messaggio() const { return what(); }
};

// Initialised libsodium. `contesto()` initialises it once and fails when it cannot.
class Sodio {
public:
    static const Sodio& contesto();

private:
    Sodio() = default;
};

std::string b64u(std::span<const unsigned char> dati);
std::string b64u(std::string_view dati);
// The base64url text of `dati` written into `area` (for a secret's text form).
std::string_view b64uIn(std::span<const unsigned char> dati, AreaGuardata& area);
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool utf8Valido(const unsigned char* s, std::size_t n);
Bytes ub64u(std::string_view testo);
std::string _base32(std::span<const unsigned char> dati);
std::string codiceAbbinamento(std::string_view pubB64u);
// The matching code of an agent session: six base32 characters of the SHA-256 of its sealing key,
// written "ABC DEF" so that nobody takes it for a pairing code. Agent and card show the same one.
std::string codiceSessione(std::string_view pubB64u);
std::int64_t adesso();

// Whether two moments in seconds are at most `scarto` apart. Any two int64 values, so a time
// from outside needs no range check before it (a plain difference can overflow).
constexpr bool entroScarto(std::int64_t a, std::int64_t b, std::int64_t scarto) {
    const __int128 d = static_cast<__int128>(a) - static_cast<__int128>(b);
    return d <= scarto && d >= -static_cast<__int128>(scarto);
}

// Nesting bound for every JSON that comes from outside. Copying, comparing and printing a value
// recurse once per level, so a deeply nested value would overflow the stack far from the parse.
inline constexpr int kProfonditaJson = 64;
// Parses outside JSON text. Deeper nesting than kProfonditaJson, like malformed text, raises
// Json::parse_error (so every caller that handles bad JSON handles this too).
Json analizzaJson(std::string_view testo);
// Plain http to another computer exposes what is sent to anyone on the path; it is refused
// unless the person allowed it in the configuration. Process-wide: one application per process.
void consentiHttpInChiaro(bool si);
// The refusal message for a server address ("del vault", "del postino" name whose it is), or
// nothing when the address may be used: https, or http to this computer.
std::optional<std::string> rifiutoIndirizzo(std::string_view url, std::string_view diChi);
// A value's text for a message: strings bare, scalars as JSON, arrays and objects by their kind only.
std::string testoBreve(const Json* valore);
// The source of `adesso`: the system clock unless a test fixes it (nullptr gives it back).
using FonteOra = std::int64_t (*)();
void impostaFonteOra(FonteOra fonte);
Bytes _utf8(std::string_view testo);
Bytes _concat(std::span<const unsigned char> a, std::span<const unsigned char> b);

// An Ed25519 key pair made from a 32-byte seed; the secret key never leaves guarded memory.
class Firmatario {
public:
    static std::shared_ptr<const Firmatario> daSeme(const Sodio& sodio, std::span<const unsigned char> seme);

    std::string pub() const { return b64u(_pub); }
    const Bytes& chiavePubblica() const { return _pub; }
    // Detached Ed25519 signature of the message.
    Bytes firma(std::span<const unsigned char> messaggio) const;

    Firmatario(const Firmatario&) = delete;
    Firmatario& operator=(const Firmatario&) = delete;

private:
    Firmatario() = default;
    Bytes _pub;
    Segreto _segreta;
};

// The two key pairs behind an approval token.
struct ChiaviToken {
    Bytes bustaPub;        // X25519 public key
    Segreto bustaSegreta;  // X25519 secret key
    std::shared_ptr<const Firmatario> firmatario;
};

class Protocollo {
public:
    explicit Protocollo(const Sodio& sodio) : _sodio(sodio) {}

    Json busta(std::string_view tipo, const Json& dati, const Firmatario& chi) const;
    Json apri(const Json& busta, std::optional<std::string_view> tipoAtteso = std::nullopt) const;
    static Bytes _prefisso(std::string_view tipo);

    // The JSON text of `valori` sealed to the recipient; the text exists only in guarded memory.
    std::string sigilla(const Json& valori, std::string_view destinatarioB64u) const;
    // A text already in guarded memory (testoJsonIn), sealed to the recipient.
    std::string sigillaTesto(std::span<const unsigned char> testo, std::string_view destinatarioB64u) const;

    Segreto tokenNuovo() const;
    ChiaviToken tokenChiavi(std::span<const unsigned char> token) const;
    // (box public key, signing public key) as base64url.
    std::pair<std::string, std::string> tokenPubbliche(std::span<const unsigned char> token) const;
    void verificaFirmaToken(const Json& busta, std::string_view pubToken, std::string_view firma) const;

    std::string intestazioneAuth(const Firmatario& chi, std::string_view percorso) const;
    std::string intestazioneAuth(const Firmatario& chi, std::string_view percorso, std::int64_t quando) const;
    std::string firmaSfida(const Firmatario& chi, std::string_view nonce) const;

    // The signed messages, for whoever verifies them (the relay checks both).
    static Bytes messaggioAuth(std::string_view percorso, std::int64_t quando);
    static Bytes messaggioSfida(std::string_view nonce);
    // A pairing is filed with a signature by the key being paired, over its members as sent
    // (absent ones as ""), so that nobody files a pairing for a key that is not theirs.
    static Bytes messaggioAbbinamento(std::string_view tipo, std::string_view pub, std::string_view nome,
                                      std::string_view piattaforma, std::string_view persona);
    static Bytes messaggioToken(std::string_view tipo, std::span<const unsigned char> dati);
    // Ed25519 detached verification; false on any length or signature mismatch.
    static bool verifica(std::span<const unsigned char> pub, std::span<const unsigned char> firma,
                         std::span<const unsigned char> messaggio);

    const Sodio& sodio() const { return _sodio; }

private:
    const Sodio& _sodio;
};

// The compact JSON text of `j` (as dump() writes it), written straight into guarded memory: no
// growing buffer leaves a part of it behind.
Segreto testoJsonGuardato(const Json& j);

// Writes the compact JSON text of one object, texts escaped as dump() escapes them, for
// testoJsonIn: the values go from where they were opened straight into the text.
class ScritturaJson {
public:
    void inizio();                        // "{"
    void fine();                          // "}"
    void chiave(std::string_view nome);   // "nome": after a comma when needed
    void testo(std::string_view valore);  // a JSON string; invalid UTF-8 fails

private:
    friend std::span<const unsigned char> testoJsonIn(AreaGuardata&, const std::function<void(ScritturaJson&)>&);
    void _metti(std::string_view s);
    unsigned char* _dati = nullptr;  // null while only counting
    std::size_t _limite = 0;
    std::size_t _scritti = 0;
    bool _primo = true;
};
// The text that `scrivi` writes, in one piece of `area` of its exact length (it is called twice:
// once to count, once to write, and must write the same both times).
std::span<const unsigned char> testoJsonIn(AreaGuardata& area, const std::function<void(ScritturaJson&)>& scrivi);

}  // namespace olmavanti
