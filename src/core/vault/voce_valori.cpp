// The fields of an item by the names that key requests use.
#include <sodium.h>

#include <algorithm>

#include "core/vault/vault.h"

namespace olmavanti {

void cancellaTesto(std::string& testo) noexcept {
    // The whole capacity: a short text lives inside the object, and a move leaves it there.
    sodium_memzero(testo.data(), testo.capacity());
    testo.clear();
}

namespace {
void cancellaTesto(std::optional<std::string>& testo) noexcept {
    if (testo) olmavanti::cancellaTesto(*testo);
}
}  // namespace

// ---- Campi ----

void Campi::_cancella() noexcept {
    for (auto& [n, v] : _voci) cancellaTesto(v);
}

Campi& Campi::operator=(const Campi& altri) {
    if (this != &altri) {
        Campi copia(altri);
        *this = std::move(copia);
    }
    return *this;
}

Campi& Campi::operator=(Campi&& altri) noexcept {
    if (this != &altri) {
        _cancella();
        _voci = std::move(altri._voci);
    }
    return *this;
}

Campi::~Campi() {
    _cancella();
}

void Campi::imposta(std::string nome, std::string valore) {
    for (auto& [n, v] : _voci)
        if (n == nome) {
            cancellaTesto(v);
            v = std::move(valore);
            cancellaTesto(valore);
            return;
        }
    _voci.emplace_back(std::move(nome), std::move(valore));
    cancellaTesto(valore);
}

const std::string* Campi::trova(std::string_view nome) const {
    for (const auto& [n, v] : _voci)
        if (n == nome) return &v;
    return nullptr;
}

// ---- Voce ----

void Voce::_cancellaValori() noexcept {
    cancellaTesto(username);
    cancellaTesto(password);
    cancellaTesto(uri);
    cancellaTesto(note);
    cancellaTesto(totp);
}

Voce& Voce::operator=(const Voce& altra) {
    if (this != &altra) {
        Voce copia(altra);
        *this = std::move(copia);
    }
    return *this;
}

Voce& Voce::operator=(Voce&& altra) noexcept {
    if (this == &altra) return *this;
    _cancellaValori();
    id = std::move(altra.id);
    nome = std::move(altra.nome);
    revisione = std::move(altra.revisione);
    username = std::move(altra.username);
    password = std::move(altra.password);
    uri = std::move(altra.uri);
    note = std::move(altra.note);
    totp = std::move(altra.totp);
    campi = std::move(altra.campi);
    organizzazione = std::move(altra.organizzazione);
    raccolte = std::move(altra.raccolte);
    return *this;
}

Voce::~Voce() {
    _cancellaValori();
}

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
