// Permission records, their admission checks and the limit vocabulary.
#include "core/stato/permessi.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "core/stato/stato.h"

namespace olmavanti {

namespace {

[[noreturn]] void incompleto() {
    throw ErroreProtocollo("permesso incompleto");
}

// True only for a JSON integer that fits in int64_t. Signed integers always pass; unsigned ones
// pass only up to INT64_MAX, so the later get<std::int64_t>() cannot wrap. For example, 2^63
// stored as unsigned is refused.
bool intero(const Json& v) {
    if (!v.is_number_integer()) return false;
    return !v.is_number_unsigned() ||
           v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

const Json* campo(const Json& dati, const char* nome) {
    auto it = dati.find(nome);
    return it == dati.end() ? nullptr : &*it;
}

// The reference points into `dati`, so it is valid only while that JSON lives. A missing field or
// a field of any type other than string throws "permesso incompleto".
const std::string& testo(const Json& dati, const char* nome) {
    const Json* v = campo(dati, nome);
    if (!v || !v->is_string()) incompleto();
    return v->get_ref<const std::string&>();
}

// Absent and null both give nothing. Any present value that is not a string throws, so a number
// here is an error rather than nothing.
std::optional<std::string> testoONullo(const Json& dati, const char* nome) {
    const Json* v = campo(dati, nome);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) incompleto();
    return v->get<std::string>();
}

bool finisceCon(std::string_view t, std::string_view fine) {
    return t.size() >= fine.size() && t.substr(t.size() - fine.size()) == fine;
}

}  // namespace

// Fields are read in a fixed order and the first bad one throws, so no partial Permesso ever
// escapes. `soggetto` must be an object holding `tipo` and `busta_pub` as text.
Permesso Permesso::dai(const Json& dati) {
    if (!dati.is_object()) incompleto();
    Permesso p;
    p.id = testo(dati, "id");
    p.voce = testo(dati, "voce");
    p.host = testo(dati, "host");
    p.modo = testo(dati, "modo");
    const Json* s = campo(dati, "soggetto");
    if (!s || !s->is_object()) incompleto();
    p.tipo = testo(*s, "tipo");
    p.bustaPub = testo(*s, "busta_pub");
    p.firmaPub = testoONullo(*s, "firma_pub");
    const Json* scade = campo(dati, "scade");
    // Absent or null leaves `scade` empty. Any other value must pass `intero` before it is read as
    // int64.
    if (scade && !scade->is_null()) {
        if (!intero(*scade)) incompleto();
        p.scade = scade->get<std::int64_t>();
    }
    const Json* creato = campo(dati, "creato");
    if (!creato || !intero(*creato)) incompleto();
    p.creato = creato->get<std::int64_t>();
    p.motivo = testoONullo(dati, "motivo");
    testoONullo(dati, "richiesta");  // checked, not kept
    const Json* campi = campo(dati, "campi");
    if (campi && !campi->is_null()) {
        if (!campi->is_array()) incompleto();
        for (const Json& c : *campi) {
            if (!c.is_string()) incompleto();
            p.campi.push_back(c.get<std::string>());
        }
    }
    return p;
}

// Absent optionals are written as null, `richiesta` is always null and `chiave` is left out.
// Passing the result back through `dai` therefore gives an equal record except for `chiave` and
// any `richiesta` text.
Json Permesso::comeDati() const {
    Json soggetto = Json::object();
    soggetto["tipo"] = tipo;
    soggetto["busta_pub"] = bustaPub;
    soggetto["firma_pub"] = firmaPub ? Json(*firmaPub) : Json(nullptr);
    Json d = Json::object();
    d["id"] = id;
    d["voce"] = voce;
    d["host"] = host;
    d["modo"] = modo;
    d["soggetto"] = std::move(soggetto);
    d["scade"] = scade ? Json(*scade) : Json(nullptr);
    d["creato"] = creato;
    d["motivo"] = motivo ? Json(*motivo) : Json(nullptr);
    d["richiesta"] = nullptr;
    d["campi"] = campi;
    return d;
}

Permesso _validaPermesso(const Json& dati) {
    Permesso p = Permesso::dai(dati);
    const std::string& m = p.modo;
    if (m != "sessione-minuti" && m != "sessione-sempre" && m != "token-minuti" && m != "token-sempre")
        throw ErroreProtocollo("modo del permesso non valido");
    // The mode must begin with the subject type. For example, tipo "token" with modo
    // "sessione-minuti" fails because the first five characters differ.
    if ((p.tipo != "sessione" && p.tipo != "token") || m.compare(0, p.tipo.size(), p.tipo) != 0)
        throw ErroreProtocollo("soggetto del permesso non coerente col modo");
    _pub32(p.bustaPub);
    // Only a token subject needs a valid signing key; a session's `firmaPub` is not checked here.
    if (p.tipo == "token") _pub32(p.firmaPub ? Json(*p.firmaPub) : Json(nullptr));
    if (finisceCon(m, "-minuti") && !p.scade) throw ErroreProtocollo("un permesso a tempo deve avere la scadenza");
    if (finisceCon(m, "-sempre") && p.scade) throw ErroreProtocollo("un permesso 'sempre' non ha scadenza");
    return p;
}

// Examples: "minuti:15" gives 15, while "minuti:0", "minuti:", "minuti:+5" and "minuti:525601" all
// give nothing.
std::optional<int> minutiDi(std::optional<std::string_view> limite) {
    constexpr std::string_view inizio = "minuti:";
    if (!limite || limite->substr(0, inizio.size()) != inizio) return std::nullopt;
    const std::string_view resto = limite->substr(inizio.size());
    if (resto.empty()) return std::nullopt;
    long n = 0;
    for (char c : resto) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
        // Checking the cap after each digit stops a long digit string from overflowing `n`.
        if (n > 525600) return std::nullopt;
    }
    if (n < 1) return std::nullopt;
    return static_cast<int>(n);
}

std::string minutiInParole(long long minuti, bool inglese) {
    auto di = [inglese](long long n, const char* unoIt, const char* moltiIt, const char* unoEn, const char* moltiEn) {
        return std::to_string(n) + (inglese ? (n == 1 ? unoEn : moltiEn) : (n == 1 ? unoIt : moltiIt));
    };
    // Days are tried before hours, so 1440 becomes "1 giorno", not "24 ore". 120 gives "2 ore",
    // while 90, 0 and negative values fall through to "90 min", "0 min" and so on.
    if (minuti > 0 && minuti % 1440 == 0) return di(minuti / 1440, " giorno", " giorni", " day", " days");
    if (minuti > 0 && minuti % 60 == 0) return di(minuti / 60, " ora", " ore", " hour", " hours");
    return std::to_string(minuti) + " min";
}

std::string limiteInParole(std::string_view limite, bool inglese) {
    auto w = [inglese](const char* it, const char* en) { return std::string(inglese ? en : it); };
    if (limite == "una-volta") return w("solo una volta", "only once");
    if (limite == "sessione-sempre") return w("sessione sempre", "session, always");
    if (limite == "sempre") return w("tutto", "anything");
    // For example, "minuti:60" becomes "fino a 1 ora" / "up to 1 hour". An invalid "minuti:0"
    // falls through and is returned unchanged.
    if (auto m = minutiDi(limite)) return w("fino a ", "up to ") + minutiInParole(*m, inglese);
    return std::string(limite);
}

bool entroLimite(std::string_view modo, std::optional<std::int64_t> fine, std::int64_t inizio,
                 std::optional<std::string_view> limite) {
    if (!limite || *limite == "sempre") return true;
    if (*limite == "una-volta") return modo == "una-volta";
    // A "sessione-sempre" limit admits every mode except "token-sempre".
    if (*limite == "sessione-sempre") return modo != "token-sempre";
    const auto n = minutiDi(limite);
    if (!n) return false;
    // A single-use mode fits within any valid minute limit.
    if (modo == "una-volta") return true;
    // A timed mode passes when its span in seconds is at most N×60. For example, with "minuti:60",
    // inizio 1000 and fine 4600 the span is 3600 and passes, while fine 4601 fails. Any "-sempre"
    // mode, or a timed one with no end, falls to false.
    if (finisceCon(modo, "-minuti") && fine) {
        // In 128 bits: a hostile end and start must not overflow.
        return static_cast<__int128>(*n) * 60 >= static_cast<__int128>(*fine) - static_cast<__int128>(inizio);
    }
    return false;
}

}  // namespace olmavanti
