// The fields of an item by the names that key requests use, and the wiped list of values:
// plain functions of the data, with no state of their own (the screens' module carries a copy).
#include <sodium.h>

#include <algorithm>

#include "core/vault/vault.h"

namespace olmavanti {

void cancellaTesto(std::string& testo) noexcept {
    // The whole capacity: a short text lives inside the object, and a move leaves it there.
    sodium_memzero(testo.data(), testo.capacity());
    testo.clear();
}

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

const Cifrato* Voce::_cifrato(std::string_view nome) const {
    auto di = [](const std::optional<Cifrato>& c) { return c ? &*c : nullptr; };
    if (nome == "username") return di(username);
    if (nome == "password") return di(password);
    if (nome == "notes") return di(note);
    for (const auto& [n, c] : campi)
        if (n == nome) return &c;
    return nullptr;
}

bool Voce::haCampo(std::string_view nome) const {
    if (nome == "uri") return uri.has_value();
    return _cifrato(nome) != nullptr;
}

bool Voce::pieno(std::string_view nome) const {
    if (nome == "uri") return uri && !uri->empty();
    const Cifrato* c = _cifrato(nome);
    return c && !c->vuoto;
}

bool Voce::haTotp() const {
    return totp && !totp->vuoto;
}

}  // namespace olmavanti
