#pragma once
// An item's values opened as plain text, for the tests that compare them.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/vault/vault.h"

namespace olmavanti::prova {

// A field by the name used in key requests; absent when the item has none.
inline std::optional<std::string> valoreDi(const Voce& v, std::string_view nome) {
    const std::optional<Segreto> s = v.apriValore(nome);
    if (!s) return std::nullopt;
    return std::string(s->testo());
}

inline std::optional<std::string> totpDi(const Voce& v) {
    const std::optional<Segreto> s = v.apriTotp();
    if (!s) return std::nullopt;
    return std::string(s->testo());
}

// The custom fields, name and value, in the item's order.
inline std::vector<std::pair<std::string, std::string>> campiDi(const Voce& v) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [n, c] : v.campi) out.emplace_back(n, std::string(v.apri(c).testo()));
    return out;
}

}  // namespace olmavanti::prova
