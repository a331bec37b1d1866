// The fields of an item by the names that key requests use.
#include <algorithm>

#include "core/vault/vault.h"

namespace olmavanti {

std::optional<std::string> Voce::campo(std::string_view nome) const {
    if (nome == "username") return username;
    if (nome == "password") return password;
    if (nome == "uri") return uri;
    if (nome == "notes") return note;
    if (const std::string* v = campi.trova(nome)) return *v;
    return std::nullopt;
}

Campi Voce::valori(const std::vector<std::string>& chiesti) const {
    Campi out;
    // "*": every custom field first, in the item's order; a named field then overrides one of
    // the same name. A one-time code is never among these values.
    if (std::find(chiesti.begin(), chiesti.end(), "*") != chiesti.end())
        for (const auto& [n, v] : campi) out.imposta(n, v);
    for (const std::string& c : chiesti) {
        if (c == "*" || c == "totp") continue;
        out.imposta(c, campo(c).value_or(std::string()));
    }
    return out;
}

}  // namespace olmavanti
