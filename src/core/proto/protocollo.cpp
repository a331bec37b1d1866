/*
 * Implements the protocol's primitives: base64url and strict UTF-8 checks, a replaceable clock,
 * JSON parsing with a nesting bound, and the refusal of plain http to other hosts. `busta` signs
 * the exact `dump()` text of its data, prefixed by `_prefisso(tipo)`, and `apri` checks the shape,
 * type and lengths, verifies that same prefix and text, and only then parses the payload. Secret
 * JSON text is written twice, once to count and once into guarded memory of that exact size
 * (`testoJsonGuardato` through the nlohmann serializer, `testoJsonIn` through `ScritturaJson`),
 * and is then sealed with `crypto_box_seal`. A 32-byte token yields, through keyed BLAKE2b, an
 * Ed25519 signer and an X25519 box pair. The clock source and the http switch are process-wide
 * atomics.
 */
#include "core/proto/protocollo.h"

#include <sodium.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>

namespace olmavanti {

namespace {

// Reinterprets the string's bytes as unsigned without copying, so the span is valid only while
// `s`'s storage is.
std::span<const unsigned char> byteDi(std::string_view s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// A base64url member of an envelope; missing or null counts as the empty text.
Bytes membroB64u(const Json& busta, const char* nome) {
    auto it = busta.find(nome);
    if (it == busta.end() || it->is_null()) return {};
    // A member that is present but not a string, such as a number or an object, is a protocol
    // error rather than the empty text.
    if (!it->is_string()) throw ErroreProtocollo("base64url non valido");
    return ub64u(it->get_ref<const std::string&>());
}

}  // namespace

// The function-local static is initialised at most once, under C++'s thread-safe static rules. If
// sodium_init fails, the exception leaves the static unset and the next call tries again. The
// object is never deleted.
const Sodio& Sodio::contesto() {
    static const Sodio* unico = [] {
        if (sodium_init() < 0) throw std::runtime_error("libsodium non si inizializza");
        return new Sodio();
    }();
    return *unico;
}

// Takes exactly the encoded length, NUL included, from `area`, so the text never passes through a
// heap string. For 32 bytes, ENCODED_LEN is 44 and the returned view is 43 characters. The view is
// valid as long as `area` keeps that piece.
std::string_view b64uIn(std::span<const unsigned char> dati, AreaGuardata& area) {
    const std::span<unsigned char> out =
        area.prendi(sodium_base64_ENCODED_LEN(dati.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING));
    char* testo = reinterpret_cast<char*>(out.data());
    sodium_bin2base64(testo, out.size(), dati.data(), dati.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return {testo, out.size() - 1};  // the encoder counts the terminating NUL
}

// The lead byte fixes the number of continuation bytes. C0, C1, F5–FF and bare continuation bytes
// (80–BF) are refused at once, because as leads they could only start overlong, out-of-range or
// misplaced forms.
bool utf8Valido(const unsigned char* s, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t seguito;
        std::uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            seguito = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            seguito = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            seguito = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // `n - i` counts the lead byte too, so the lead plus `seguito` bytes must fit. A trailing
        // "\xE2\x82" gives n-i = 2 with seguito = 2 and is refused.
        if (n - i <= seguito) return false;
        for (std::size_t k = 1; k <= seguito; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // E0-led forms below U+0800 are overlong, and ED A0–BF decodes to surrogates. F0-led forms
        // below U+10000 are overlong, and F4 90 and above exceeds U+10FFFF. Two-byte overlongs are
        // already excluded by the C2 lower bound.
        if ((seguito == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (seguito == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += seguito + 1;
    }
    return true;
}

namespace {
// Null means the system clock. The pointer is atomic, so a test may swap it while other threads
// call adesso().
std::atomic<FonteOra> fonteOra{nullptr};
}  // namespace

void impostaFonteOra(FonteOra fonte) {
    fonteOra.store(fonte);
}

std::int64_t adesso() {
    if (const FonteOra f = fonteOra.load()) return f();
    using namespace std::chrono;
    const std::int64_t micro = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // Floor to milliseconds, then truncate to seconds.
    std::int64_t milli = micro / 1000;
    // Integer division truncates toward zero, so a negative count with a remainder is stepped down
    // by one millisecond. A positive one just drops digits: 2500000 µs gives 2500 ms, then 2 s.
    if (micro % 1000 != 0 && micro < 0) --milli;
    return milli / 1000;
}

// Counts brackets outside strings before the real parse and tracks backslashes so that \" does not
// end a string. Exceeding the bound throws parse_error id 101 at byte position i+1 before nlohmann
// builds any value. Closers are not checked here; unbalanced text is left to Json::parse.
Json analizzaJson(std::string_view testo) {
    int profondita = 0;
    bool inTesto = false, escape = false;
    for (std::size_t i = 0; i < testo.size(); ++i) {
        const char c = testo[i];
        if (inTesto) {
            if (escape)
                escape = false;
            else if (c == '\\')
                escape = true;
            else if (c == '"')
                inTesto = false;
            continue;
        }
        if (c == '"') {
            inTesto = true;
        } else if (c == '[' || c == '{') {
            if (++profondita > kProfonditaJson)
                throw Json::parse_error::create(
                    101, i + 1, "JSON annidato oltre " + std::to_string(kProfonditaJson) + " livelli", nullptr);
        } else if (c == ']' || c == '}') {
            --profondita;
        }
    }
    return Json::parse(testo.begin(), testo.end());
}

namespace {
// Set only through consentiHttpInChiaro. When true, rifiutoIndirizzo allows every http address.
std::atomic<bool> httpInChiaro{false};

bool suQuestoComputer(std::string host) {
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (host == "localhost" || host == "::1" || host == "[::1]") return true;
    // 127.0.0.0/8, written as four decimal parts.
    if (host.rfind("127.", 0) != 0) return false;
    int parti = 2, cifre = 0, valore = 0;  // "127." is the first part, the second begins
    for (std::size_t i = 4; i < host.size(); ++i) {
        const char c = host[i];
        if (c == '.') {
            if (cifre == 0) return false;
            ++parti;
            cifre = valore = 0;
        } else if (c >= '0' && c <= '9' && cifre < 3) {
            valore = valore * 10 + (c - '0');
            if (++cifre > 3 || valore > 255) return false;
        } else {
            return false;
        }
    }
    // The last part must have digits, so "127.0.0." is refused.
    return parti == 4 && cifre > 0;
}
}  // namespace

void consentiHttpInChiaro(bool si) {
    httpInChiaro.store(si);
}

std::optional<std::string> rifiutoIndirizzo(std::string_view url, std::string_view diChi) {
    std::string minuscolo(url.substr(0, 7));
    for (char& c : minuscolo) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (minuscolo != "http://" || httpInChiaro.load()) return std::nullopt;
    std::string_view resto = url.substr(7);
    resto = resto.substr(0, resto.find_first_of("/?#"));
    if (const auto chiocciola = resto.rfind('@'); chiocciola != std::string_view::npos)
        resto = resto.substr(chiocciola + 1);
    std::string_view host = resto;
    // A bracketed IPv6 host keeps its brackets so that "[::1]" matches; without a closing bracket,
    // the whole rest is taken. Otherwise the host is cut at the first ':', dropping the port.
    if (!resto.empty() && resto.front() == '[') {
        host = resto.substr(0, resto.find(']') == std::string_view::npos ? resto.size() : resto.find(']') + 1);
    } else if (const auto dp = resto.find(':'); dp != std::string_view::npos) {
        host = resto.substr(0, dp);
    }
    if (suQuestoComputer(std::string(host))) return std::nullopt;
    return "indirizzo " + std::string(diChi) + " in chiaro (http) verso un altro computer: usa https, " +
           "o consenti http nella configurazione (\"http_in_chiaro\": true)";
}

Bytes _utf8(std::string_view testo) {
    return Bytes(testo.begin(), testo.end());
}

Bytes _concat(std::span<const unsigned char> a, std::span<const unsigned char> b) {
    Bytes out;
    out.reserve(a.size() + b.size());
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The seed is copied into guarded memory before derivation, and the secret key lives in a Segreto.
// The Sodio argument is not read, but a caller must have obtained the context to pass it.
std::shared_ptr<const Firmatario> Firmatario::daSeme(const Sodio&, std::span<const unsigned char> seme) {
    if (seme.size() != crypto_sign_SEEDBYTES)
        throw std::invalid_argument("seme di lunghezza sbagliata: servono 32 byte");
    Segreto copia(seme.data(), seme.size());
    std::shared_ptr<Firmatario> f(new Firmatario());
    f->_pub.resize(crypto_sign_PUBLICKEYBYTES);
    f->_segreta = Segreto(crypto_sign_SECRETKEYBYTES);
    crypto_sign_seed_keypair(f->_pub.data(), f->_segreta.data(), copia.data());
    return f;
}

// Returns the 64-byte detached Ed25519 signature made with the guarded secret key.
Bytes Firmatario::firma(std::span<const unsigned char> messaggio) const {
    Bytes sig(crypto_sign_BYTES);
    crypto_sign_detached(sig.data(), nullptr, messaggio.data(), messaggio.size(), _segreta.data());
    return sig;
}

// Puts the type into the signed bytes, so a signature made for one type does not verify under
// another. Type "ping" gives "olmavanti/v1/ping\n".
Bytes Protocollo::_prefisso(std::string_view tipo) {
    std::string p = "olmavanti/v1/";
    p.append(tipo);
    p.push_back('\n');
    return _utf8(p);
}

// `dati` is serialised once, and those exact bytes are both signed and carried base64url in
// "dati". The verifier therefore never depends on reserialising the value. "chiave" is the
// signer's public key.
Json Protocollo::busta(std::string_view tipo, const Json& dati, const Firmatario& chi) const {
    const std::string d = dati.dump();
    const Bytes firma = chi.firma(_concat(_prefisso(tipo), byteDi(d)));
    Json b = Json::object();
    b["v"] = 1;
    b["tipo"] = std::string(tipo);
    b["dati"] = b64u(d);
    b["chiave"] = chi.pub();
    b["firma"] = b64u(firma);
    return b;
}

// Checks run in order: object and "v" == 1, expected type, member lengths, signature, and only
// then the JSON parse. Unverified text never reaches the parser.
Json Protocollo::apri(const Json& busta, std::optional<std::string_view> tipoAtteso) const {
    if (!busta.is_object()) throw ErroreProtocollo("busta non valida o versione sconosciuta");
    auto v = busta.find("v");
    if (v == busta.end() || !v->is_number() || *v != 1)
        throw ErroreProtocollo("busta non valida o versione sconosciuta");
    auto t = busta.find("tipo");
    const Json* tipo = t == busta.end() ? nullptr : &*t;
    if (tipoAtteso && !(tipo && tipo->is_string() && tipo->get_ref<const std::string&>() == *tipoAtteso))
        throw ErroreProtocollo("tipo atteso " + std::string(*tipoAtteso) + ", arrivato " + testoBreve(tipo));
    const Bytes dati = membroB64u(busta, "dati");
    const Bytes chiave = membroB64u(busta, "chiave");
    const Bytes firma = membroB64u(busta, "firma");
    if (chiave.size() != crypto_sign_PUBLICKEYBYTES || firma.size() != crypto_sign_BYTES)
        throw ErroreProtocollo("chiave o firma di lunghezza sbagliata");
    // With no expected type, the type still enters the signed prefix: a string as is, any other
    // value through testoBreve, and an absent one as "".
    const std::string tipoTesto = tipo && tipo->is_string() ? tipo->get<std::string>() : (tipo ? testoBreve(tipo) : "");
    if (!verifica(chiave, firma, _concat(_prefisso(tipoTesto), dati))) throw ErroreProtocollo("firma non valida");
    // The payload still goes through the nesting bound: a valid signature only proves that the
    // holder of `chiave` signed it.
    Json payload = analizzaJson(std::string_view(reinterpret_cast<const char*>(dati.data()), dati.size()));
    if (!payload.is_object()) throw ErroreProtocollo("dati non oggetto");
    return payload;
}

bool Protocollo::verifica(std::span<const unsigned char> pub, std::span<const unsigned char> firma,
                          std::span<const unsigned char> messaggio) {
    // Checking the lengths first keeps libsodium from reading past a short key or signature.
    if (pub.size() != crypto_sign_PUBLICKEYBYTES || firma.size() != crypto_sign_BYTES) return false;
    return crypto_sign_verify_detached(firma.data(), messaggio.data(), messaggio.size(), pub.data()) == 0;
}

namespace {

// Counts what the serialiser writes, or writes it into a buffer of the counted length.
class UscitaGuardata : public nlohmann::detail::output_adapter_protocol<char> {
public:
    // With null `_dati` the object only counts. Otherwise it copies into `_dati` and throws rather
    // than write past `_spazio`.
    explicit UscitaGuardata(unsigned char* dati = nullptr, std::size_t spazio = 0) : _dati(dati), _spazio(spazio) {}
    void write_character(char c) override { write_characters(&c, 1); }
    void write_characters(const char* s, std::size_t n) override {
        if (_dati) {
            // `_scritti` never exceeds `_spazio` in writing mode, so the subtraction cannot wrap.
            if (n > _spazio - _scritti) throw std::logic_error("testo JSON più lungo del previsto");
            std::memcpy(_dati + _scritti, s, n);
        }
        _scritti += n;
    }
    std::size_t scritti() const { return _scritti; }

private:
    unsigned char* _dati;
    std::size_t _spazio;
    std::size_t _scritti = 0;
};

// One serialisation of `j` into `uscita`. The serialiser's own work buffer (which holds pieces
// of the strings it escapes) lives in storage wiped afterwards.
void serializza(const Json& j, std::shared_ptr<UscitaGuardata> uscita) {
    using Serializzatore = nlohmann::detail::serializer<Json>;
    // The serializer is built by placement new in this local array so that its own storage can be
    // wiped. On both the normal and the exception path, it is destroyed before the wipe; the
    // exception is then rethrown.
    alignas(Serializzatore) unsigned char spazio[sizeof(Serializzatore)];
    // With the strict handler, invalid UTF-8 in a string makes dump() throw instead of replacing
    // bytes.
    auto* s = new (spazio) Serializzatore(std::move(uscita), ' ', nlohmann::detail::error_handler_t::strict);
    try {
        s->dump(j, false, false, 0);
    } catch (...) {
        s->~Serializzatore();
        sodium_memzero(spazio, sizeof spazio);
        throw;
    }
    s->~Serializzatore();
    sodium_memzero(spazio, sizeof spazio);
}

}  // namespace

// The first pass only counts. The Segreto is then allocated at exactly that size and filled by a
// second pass, and a shorter second pass is an error. Sodio::contesto() runs before the allocation
// because Segreto uses sodium_malloc.
Segreto testoJsonGuardato(const Json& j) {
    auto conta = std::make_shared<UscitaGuardata>();
    serializza(j, conta);
    Sodio::contesto();
    Segreto out(conta->scritti());
    auto scrivi = std::make_shared<UscitaGuardata>(out.data(), out.size());
    serializza(j, scrivi);
    if (scrivi->scritti() != out.size()) throw std::logic_error("testo JSON più corto del previsto");
    return out;
}

// While counting, only the length grows. In writing mode, the bytes are copied at `_scritti`.
void ScritturaJson::_metti(std::string_view s) {
    if (s.empty()) return;
    if (_dati) {
        // The counting pass fixed the length: a writing pass that differs must not overrun it.
        if (s.size() > _limite - _scritti) throw std::logic_error("testo JSON più lungo del previsto");
        std::memcpy(_dati + _scritti, s.data(), s.size());
    }
    _scritti += s.size();
}

// Resetting `_primo` keeps a comma from preceding the first key. For example, inizio, chiave("a"),
// testo("x"), chiave("b") writes {"a":"x","b":.
void ScritturaJson::inizio() {
    _metti("{");
    _primo = true;
}

void ScritturaJson::fine() {
    _metti("}");
    _primo = false;
}

// The name goes through testo(), so keys are UTF-8-checked and escaped exactly like values.
void ScritturaJson::chiave(std::string_view nome) {
    if (!_primo) _metti(",");
    _primo = false;
    testo(nome);
    _metti(":");
}

void ScritturaJson::testo(std::string_view valore) {
    if (!utf8Valido(reinterpret_cast<const unsigned char*>(valore.data()), valore.size()))
        throw std::invalid_argument("testo non UTF-8 in un valore da sigillare");
    _metti("\"");
    // Runs that need no escape are copied whole; the escapes are dump()'s own.
    std::size_t inizio = 0;
    for (std::size_t i = 0; i < valore.size(); ++i) {
        const auto c = static_cast<unsigned char>(valore[i]);
        // Only bytes below 0x20, the quote and the backslash interrupt a run; 0x7F is copied as
        // is.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        _metti(valore.substr(inizio, i - inizio));
        inizio = i + 1;
        switch (c) {
            case '"':
                _metti("\\\"");
                break;
            case '\\':
                _metti("\\\\");
                break;
            case '\b':
                _metti("\\b");
                break;
            case '\f':
                _metti("\\f");
                break;
            case '\n':
                _metti("\\n");
                break;
            case '\r':
                _metti("\\r");
                break;
            case '\t':
                _metti("\\t");
                break;
            default: {
                static const char esadecimali[] = "0123456789abcdef";
                const char u[6] = {'\\', 'u', '0', '0', esadecimali[c >> 4], esadecimali[c & 0xF]};
                _metti(std::string_view(u, sizeof u));
            }
        }
    }
    _metti(valore.substr(inizio));
    _metti("\"");
}

// `scrivi` first fills a counting writer; a piece of exactly that size is then taken from `area`
// and written by a second writer. A length mismatch between the passes throws. The returned span
// lives as long as the area's piece.
std::span<const unsigned char> testoJsonIn(AreaGuardata& area, const std::function<void(ScritturaJson&)>& scrivi) {
    ScritturaJson conta;
    scrivi(conta);
    const std::span<unsigned char> out = area.prendi(conta._scritti);
    ScritturaJson w;
    w._dati = out.data();
    w._limite = out.size();
    scrivi(w);
    if (w._scritti != out.size()) throw std::logic_error("testo JSON di lunghezza diversa tra conteggio e scrittura");
    return out;
}

std::string Protocollo::sigilla(const Json& valori, std::string_view destinatarioB64u) const {
    const Segreto testo = testoJsonGuardato(valori);
    return sigillaTesto(testo.vista(), destinatarioB64u);
}

// The recipient key must decode to 32 bytes. The seal adds crypto_box_SEALBYTES to the text, so a
// 100-byte text yields 148 bytes before base64url.
std::string Protocollo::sigillaTesto(std::span<const unsigned char> testo, std::string_view destinatarioB64u) const {
    const Bytes pub = ub64u(destinatarioB64u);
    if (pub.size() != crypto_box_PUBLICKEYBYTES)
        throw std::invalid_argument("chiave pubblica del destinatario di lunghezza sbagliata");
    Bytes sigillo(crypto_box_SEALBYTES + testo.size());
    if (crypto_box_seal(sigillo.data(), testo.data(), testo.size(), pub.data()) != 0)
        throw std::runtime_error("crypto_box_seal non riuscito");
    return b64u(sigillo);
}

// 32 random bytes in guarded memory, the exact length tokenChiavi requires.
Segreto Protocollo::tokenNuovo() const {
    Segreto t(32);
    randombytes_buf(t.data(), t.size());
    return t;
}

// The token is the BLAKE2b key and each label is the message, giving two independent 32-byte
// seeds. The same token always gives the same two key pairs. The copy and the seeds are Segreto,
// so they are wiped on release.
ChiaviToken Protocollo::tokenChiavi(std::span<const unsigned char> token) const {
    if (token.size() != 32) throw ErroreProtocollo("token di lunghezza sbagliata");
    Segreto chiave(token.data(), token.size());
    static const std::string_view kFirma = "olmavanti/token/firma";
    static const std::string_view kBusta = "olmavanti/token/busta";
    Segreto semeFirma(32), semeBusta(32);
    crypto_generichash(semeFirma.data(), 32, reinterpret_cast<const unsigned char*>(kFirma.data()), kFirma.size(),
                       chiave.data(), chiave.size());
    crypto_generichash(semeBusta.data(), 32, reinterpret_cast<const unsigned char*>(kBusta.data()), kBusta.size(),
                       chiave.data(), chiave.size());
    ChiaviToken out;
    out.firmatario = Firmatario::daSeme(_sodio, semeFirma.vista());
    out.bustaPub.resize(crypto_box_PUBLICKEYBYTES);
    out.bustaSegreta = Segreto(crypto_box_SECRETKEYBYTES);
    crypto_box_seed_keypair(out.bustaPub.data(), out.bustaSegreta.data(), semeBusta.data());
    return out;
}

// Returns the box public key first and the signing public key second, both base64url.
std::pair<std::string, std::string> Protocollo::tokenPubbliche(std::span<const unsigned char> token) const {
    const ChiaviToken k = tokenChiavi(token);
    return {b64u(k.bustaPub), k.firmatario->pub()};
}

// For the same `tipo`, the prefix differs from _prefisso by the "-token" suffix: tipo "x" gives
// "olmavanti/v1/x-token\n" followed by the data.
Bytes Protocollo::messaggioToken(std::string_view tipo, std::span<const unsigned char> dati) {
    std::string p = "olmavanti/v1/";
    p.append(tipo);
    p.append("-token\n");
    return _concat(_utf8(p), dati);
}

// Bad key or signature lengths throw invalid_argument, while a failed verification throws
// ErroreProtocollo. The envelope's raw "dati" bytes are verified without being parsed. A
// non-object envelope or a non-string type counts as empty.
void Protocollo::verificaFirmaToken(const Json& busta, std::string_view pubToken, std::string_view firma) const {
    const Bytes pub = ub64u(pubToken);
    const Bytes sig = ub64u(firma);
    if (pub.size() != crypto_sign_PUBLICKEYBYTES || sig.size() != crypto_sign_BYTES)
        throw std::invalid_argument("chiave o firma del token di lunghezza sbagliata");
    const Json* tipo = busta.is_object() && busta.contains("tipo") ? &busta["tipo"] : nullptr;
    const Bytes dati = busta.is_object() ? membroB64u(busta, "dati") : Bytes{};
    const std::string tipoTesto = tipo && tipo->is_string() ? tipo->get<std::string>() : "";
    if (!verifica(pub, sig, messaggioToken(tipoTesto, dati))) throw ErroreProtocollo("prova del token non valida");
}

// The fields are joined by newlines, with the method fixed as GET. Path "/a" at time 12 gives
// "olmavanti/v1/auth\nGET\n/a\n12".
Bytes Protocollo::messaggioAuth(std::string_view percorso, std::int64_t quando) {
    std::string m = "olmavanti/v1/auth\nGET\n";
    m.append(percorso);
    m.push_back('\n');
    m.append(std::to_string(quando));
    return _utf8(m);
}

Bytes Protocollo::messaggioSfida(std::string_view nonce) {
    std::string m = "olmavanti/v1/ws\n";
    m.append(nonce);
    return _utf8(m);
}

Bytes Protocollo::messaggioAbbinamento(std::string_view tipo, std::string_view pub, std::string_view nome,
                                       std::string_view piattaforma, std::string_view persona) {
    // The members as a JSON list: no separator inside a name can make two pairings sign alike.
    const Json membri = Json::array({tipo, pub, nome, piattaforma, persona});
    return _utf8("olmavanti/v1/abbinamento\n" + membri.dump());
}

std::string Protocollo::intestazioneAuth(const Firmatario& chi, std::string_view percorso) const {
    // Takes the time from adesso(), so a test clock set through impostaFonteOra applies.
    return intestazioneAuth(chi, percorso, adesso());
}

// Produces "<pub>.<quando>.<firma>". Neither base64url nor a decimal integer contains '.', so the
// three parts split at the dots.
std::string Protocollo::intestazioneAuth(const Firmatario& chi, std::string_view percorso, std::int64_t quando) const {
    return chi.pub() + "." + std::to_string(quando) + "." + b64u(chi.firma(messaggioAuth(percorso, quando)));
}

// The signature over "olmavanti/v1/ws\n" plus the nonce, as base64url.
std::string Protocollo::firmaSfida(const Firmatario& chi, std::string_view nonce) const {
    return b64u(chi.firma(messaggioSfida(nonce)));
}

}  // namespace olmavanti
