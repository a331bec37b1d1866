// The release manifest: reading its payload, verifying the envelope, comparing versions.
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/aggiornamenti/aggiornamenti.h"
#include "core/proto/protocollo.h"

namespace olmavanti {

namespace {

bool cifra(char c) {
    return c >= '0' && c <= '9';
}

// "^\d+\.\d+\.\d+$" with ASCII digits.
bool formaVersione(std::string_view v) {
    int parti = 0;
    std::size_t i = 0;
    while (true) {
        const std::size_t inizio = i;
        while (i < v.size() && cifra(v[i])) ++i;
        if (i == inizio) return false;
        ++parti;
        if (i == v.size()) return parti == 3;
        if (v[i] != '.' || parti == 3) return false;
        ++i;
    }
}

// "^[A-Za-z0-9._-]{1,100}$"; "." and ".." name no file and are refused too.
bool formaNome(std::string_view n) {
    // The length is counted in bytes, and only ASCII letters, digits, '.', '_' and '-' pass, so no
    // path separator can reach a file name.
    if (n.empty() || n.size() > 100 || n == "." || n == "..") return false;
    for (char c : n) {
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || cifra(c) || c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool formaImpronta(std::string_view h) {
    // Only lower-case hex passes; FileRilascio::dai lower-cases the digest before this check, so a
    // manifest written in capitals is accepted too.
    if (h.size() != 64) return false;
    for (char c : h)
        if (!cifra(c) && !(c >= 'a' && c <= 'f')) return false;
    return true;
}

[[noreturn]] void tipoSbagliato(const char* chiave, const char* atteso) {
    throw ErroreTipoManifest(std::string("tipo sbagliato nel manifest: \"") + chiave + "\" non è " + atteso);
}

// A member set to null counts as absent. An optional member such as "note": null therefore reads
// as no note, while a required one fails as a wrong type.
const Json* membro(const Json& o, const char* chiave) {
    auto it = o.find(chiave);
    if (it == o.end() || it->is_null()) return nullptr;
    return &*it;
}

std::string testo(const Json& o, const char* chiave) {
    const Json* v = membro(o, chiave);
    if (!v || !v->is_string()) tipoSbagliato(chiave, "un testo");
    return v->get<std::string>();
}

std::optional<std::string> testoOAssente(const Json& o, const char* chiave) {
    const Json* v = membro(o, chiave);
    if (!v) return std::nullopt;
    if (!v->is_string()) tipoSbagliato(chiave, "un testo");
    return v->get<std::string>();
}

// A whole number; one beyond the 64-bit range reads as the largest (it is refused later anyway).
std::int64_t intero(const Json& v, const char* chiave) {
    // A float is refused even when it is whole (1.0). An unsigned value above the int64 range
    // clamps to the maximum, which the "byte" check then refuses as larger than kByteMassimi.
    if (!v.is_number_integer()) tipoSbagliato(chiave, "un numero intero");
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(u);
    }
    return v.get<std::int64_t>();
}

// The unused bool only selects this overload: a required member of an object, where absence is a
// type error.
std::int64_t intero(const Json& o, const char* chiave, bool) {
    const Json* v = membro(o, chiave);
    if (!v) tipoSbagliato(chiave, "un numero intero");
    return intero(*v, chiave);
}

// Any part that is not wholly a number reads as 0, for example "", "3a" or a value beyond int64.
// It is compared as 0, not refused.
std::int64_t componente(std::string_view parte) {
    std::int64_t n = 0;
    const auto [fine, errore] = std::from_chars(parte.data(), parte.data() + parte.size(), n);
    if (errore != std::errc() || fine != parte.data() + parte.size()) return 0;
    return n;
}

// Splits on every dot and keeps empty parts: "1..2" gives "1", "", "2", and "" gives one empty
// part.
std::vector<std::string_view> dividi(std::string_view v) {
    std::vector<std::string_view> parti;
    std::size_t inizio = 0;
    while (true) {
        const std::size_t punto = v.find('.', inizio);
        parti.push_back(v.substr(inizio, punto == std::string_view::npos ? std::string_view::npos : punto - inizio));
        if (punto == std::string_view::npos) return parti;
        inizio = punto + 1;
    }
}

}  // namespace

// One shared instance, created on the first call. Tests change its fields in place to shorten the
// delays.
TempiAggiornamenti& tempiAggiornamenti() {
    static TempiAggiornamenti tempi;
    return tempi;
}

std::string nomeDelGuasto(const std::exception& e) {
    // A network failure keeps its own message in brackets. JSON parse and type errors get only a
    // short kind, and anything else is its message alone.
    if (dynamic_cast<const ErroreRete*>(&e)) return std::string("errore di rete (") + e.what() + ")";
    if (dynamic_cast<const Json::parse_error*>(&e)) return "JSON non valido";
    if (dynamic_cast<const Json::type_error*>(&e)) return "tipo sbagliato";
    return e.what();
}

FileRilascio FileRilascio::dai(const Json& voce) {
    if (!voce.is_object()) tipoSbagliato("file", "un oggetto");
    FileRilascio f;
    f.nome = testo(voce, "nome");
    f.sha256 = testo(voce, "sha256");
    for (char& c : f.sha256)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    f.byte = intero(voce, "byte", true);
    // versionCode is optional and only type-checked; its value is not kept.
    if (const Json* codice = membro(voce, "versionCode")) intero(*codice, "versionCode");
    // The shape checks run after every member has been read, so a wrong type is reported before a
    // bad value.
    if (!formaNome(f.nome)) throw ErroreAggiornamento(std::string("nome di file non valido nel manifest"));
    if (!formaImpronta(f.sha256)) throw ErroreAggiornamento(std::string("impronta non valida nel manifest"));
    // Sizes from 1 byte to 2^30 bytes inclusive pass.
    if (f.byte <= 0 || f.byte > kByteMassimi)
        throw ErroreAggiornamento(std::string("lunghezza non credibile nel manifest"));
    return f;
}

Manifest Manifest::dai(const Json& dati) {
    if (!dati.is_object()) tipoSbagliato("dati", "un oggetto");
    Manifest m;
    m.versione = testo(dati, "versione");
    m.creato = intero(dati, "creato", true);
    m.note = testoOAssente(dati, "note");
    if (const Json* file = membro(dati, "file")) {
        if (!file->is_object()) tipoSbagliato("file", "un oggetto");
        // ordered_json iterates keys in document order, so Manifest::file and per() keep the
        // manifest's order.
        for (auto it = file->begin(); it != file->end(); ++it) m.file.emplace_back(it.key(), FileRilascio::dai(*it));
    }
    if (!formaVersione(m.versione)) throw ErroreAggiornamento(std::string("versione non nella forma x.y.z"));
    return m;
}

int confrontaVersioni(std::string_view versione, std::string_view rispetto) {
    const auto a = dividi(versione);
    const auto b = dividi(rispetto);
    // Compares the first three parts numerically and treats missing parts as 0. "1.10.0" against
    // "1.9.5" gives 1, because 10 > 9, and "1.2" against "1.2.0" gives 0.
    for (std::size_t i = 0; i < 3; ++i) {
        const std::int64_t x = i < a.size() ? componente(a[i]) : 0;
        const std::int64_t y = i < b.size() ? componente(b[i]) : 0;
        if (x != y) return x > y ? 1 : -1;
    }
    return 0;
}

Manifest verificaManifest(const Protocollo& p, std::string_view testoManifest, std::string_view chiaveRilasci,
                          std::int64_t visto) {
    // With no release key, the manifest is refused before it is even parsed.
    if (chiaveRilasci.empty())
        throw ErroreAggiornamento(std::string("questa installazione non ha una chiave dei rilasci"));
    Json busta;
    try {
        // Any JSON library exception while parsing becomes a refusal, so callers see
        // ErroreAggiornamento rather than a parse_error.
        busta = analizzaJson(testoManifest);
    } catch (const Json::exception&) {
        throw ErroreAggiornamento(std::string("manifest non leggibile (JSON non valido)"));
    }
    if (!busta.is_object()) throw ErroreAggiornamento(std::string("manifest non leggibile (non è un oggetto JSON)"));
    // The signer is checked before the signature: another key is refused outright.
    auto chiave = busta.find("chiave");
    // The envelope's "chiave" must be a string equal to the configured key; if it is missing or of
    // another type, it is refused the same way.
    if (chiave == busta.end() || !chiave->is_string() || chiave->get<std::string>() != chiaveRilasci)
        throw ErroreAggiornamento(std::string("il manifest è firmato da una chiave che non è quella dei rilasci"));
    Json dati;
    try {
        // Any ErroreProtocollo from opening the envelope is turned into a refusal whose message
        // includes the protocol's own reason.
        dati = p.apri(busta, "versioni");
    } catch (const ErroreProtocollo& e) {
        throw ErroreAggiornamento(std::string("firma del manifest non valida: ") + e.what());
    }
    Manifest m = Manifest::dai(dati);
    // A manifest with the same "creato" as the one already seen passes, so the current manifest
    // can be fetched again; only a strictly older one is refused.
    if (m.creato < visto)
        throw ErroreAggiornamento(std::string("manifest più vecchio di quello già visto: non si torna indietro"));
    return m;
}

}  // namespace olmavanti
