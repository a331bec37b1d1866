#pragma once
// Lasting permissions and per-item limits.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/proto/protocollo.h"

namespace olmavanti {

// Clock skew tolerated between the device that gives a permission and the ones that use it: a
// permission holds from its `creato` less this many seconds.
inline constexpr std::int64_t kScartoOrologio = 300;

// A lasting permission, as recorded by a "permesso+" entry.
struct Permesso {
    std::string id;
    std::string voce;
    std::string host;  // a computer's public key, or "*" for every paired computer
    std::string modo;  // "sessione-minuti", "sessione-sempre", "token-minuti", "token-sempre"
    std::string tipo;  // soggetto.tipo: "sessione" or "token"
    std::string bustaPub;
    std::optional<std::string> firmaPub;
    std::optional<std::string> motivo;
    std::optional<std::int64_t> scade;
    std::int64_t creato = 0;
    std::vector<std::string> campi;
    std::string chiave;  // key of the device that signed the entry; empty until applied

    // From a payload: ErroreProtocollo "permesso incompleto" on a missing required field or a
    // field of the wrong type. `chiave` starts empty.
    static Permesso dai(const Json& dati);
    // The payload form ({"id", "voce", "host", "modo", "soggetto", "scade", "creato", "motivo",
    // "richiesta": null, "campi"}).
    Json comeDati() const;

    bool operator==(const Permesso&) const = default;
};

// `Permesso::dai` plus the checks a permission must pass to enter the ledger; ErroreProtocollo
// with "permesso incompleto", "modo del permesso non valido", "soggetto del permesso non coerente
// col modo", "chiave pubblica di lunghezza sbagliata" / "base64url non valido", "un permesso a
// tempo deve avere la scadenza", "un permesso 'sempre' non ha scadenza".
Permesso _validaPermesso(const Json& dati);

// N of a valid "minuti:N" limit (1..525600), else nothing.
std::optional<int> minutiDi(std::optional<std::string_view> limite);
// A number of minutes in words, Italian or English: "15 min", "1 ora" / "1 hour", "4 ore",
// "1 giorno" / "1 day", "30 giorni" / "30 days".
std::string minutiInParole(long long minuti, bool inglese);
// A limit text of the ledger in words: "minuti:43200" is "fino a 30 giorni" / "up to 30 days";
// a text that is no limit stays as it came.
std::string limiteInParole(std::string_view limite, bool inglese);
// Whether a mode with that end and start is within the limit (nothing: no limit).
bool entroLimite(std::string_view modo, std::optional<std::int64_t> fine, std::int64_t inizio,
                 std::optional<std::string_view> limite);

}  // namespace olmavanti
