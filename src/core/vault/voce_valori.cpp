// The values of an item, opened into guarded memory or encrypted under its key.
#include <sodium.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "core/vault/vault.h"

namespace olmavanti {

Segreto Voce::apri(const Cifrato& c) const {
    if (!chiave) throw ErroreVault("vault non sbloccato");
    // An item with its own key: that key is opened too, and goes with this call.
    Segreto propria;
    std::span<const unsigned char> k = chiave->vista();
    if (chiavePropria) {
        propria = dec2Segreto(*chiavePropria, k);
        k = propria.vista();
    }
    return dec2Segreto(c.testo, k);
}

std::optional<Segreto> Voce::apriValore(std::string_view nome) const {
    if (nome == "uri") {
        if (!uri) return std::nullopt;
        if (sodium_init() < 0) throw std::runtime_error("libsodium non disponibile");
        return Segreto(reinterpret_cast<const unsigned char*>(uri->data()), uri->size());
    }
    const Cifrato* c = _cifrato(nome);
    if (!c) return std::nullopt;
    return apri(*c);
}

std::optional<Segreto> Voce::apriTotp() const {
    if (!totp) return std::nullopt;
    return apri(*totp);
}

std::span<const unsigned char> Voce::_chiaveIn(AreaGuardata& area) const {
    if (!chiave) throw ErroreVault("vault non sbloccato");
    if (!chiavePropria) return chiave->vista();
    return dec2In(*chiavePropria, chiave->vista(), area);
}

Voce::ValoriAperti Voce::apriValori(const std::vector<std::string>& chiesti, AreaGuardata& area) const {
    ValoriAperti out;
    // The item's own key, when it has one, is opened once for all the values.
    std::optional<std::span<const unsigned char>> k;
    auto apriQui = [&](const Cifrato& c) -> std::string_view {
        if (!k) k = _chiaveIn(area);
        const std::span<const unsigned char> v = dec2In(c.testo, *k, area);
        return {reinterpret_cast<const char*>(v.data()), v.size()};
    };
    auto metti = [&](const std::string& nome, std::string_view v) {
        for (auto& [n, x] : out)
            if (n == nome) {
                x = v;
                return;
            }
        out.emplace_back(nome, v);
    };
    // "*": every custom field first, in the item's order; a named field then overrides one of
    // the same name. A one-time code is never among these values.
    if (std::find(chiesti.begin(), chiesti.end(), "*") != chiesti.end())
        for (const auto& [n, c] : campi) metti(n, apriQui(c));
    for (const std::string& c : chiesti) {
        if (c == "*" || c == "totp") continue;
        if (c == "uri") {
            // In the clear in the item, but copied with the rest: the views live as long as the area.
            std::string_view copia;
            if (uri) {
                const std::span<unsigned char> pezzo = area.prendi(uri->size());
                std::copy(uri->begin(), uri->end(), pezzo.begin());
                copia = {reinterpret_cast<const char*>(pezzo.data()), pezzo.size()};
            }
            metti(c, copia);
            continue;
        }
        const Cifrato* x = _cifrato(c);
        metti(c, x ? apriQui(*x) : std::string_view());
    }
    return out;
}

std::optional<std::string_view> Voce::apriTotpIn(AreaGuardata& area) const {
    if (!totp) return std::nullopt;
    const std::span<const unsigned char> v = dec2In(totp->testo, _chiaveIn(area), area);
    return std::string_view(reinterpret_cast<const char*>(v.data()), v.size());
}

Campi Voce::valori(const std::vector<std::string>& chiesti) const {
    AreaGuardata area(1024);
    Campi out;
    for (const auto& [n, v] : apriValori(chiesti, area)) out.imposta(n, std::string(v));
    return out;
}

Cifrato Voce::_cifra(std::string_view valore) {
    if (!chiave) {
        if (sodium_init() < 0) throw std::runtime_error("libsodium non disponibile");
        auto nuova = std::make_shared<Segreto>(64);
        randombytes_buf(nuova->data(), nuova->size());
        chiave = std::move(nuova);
        chiavePropria.reset();
    }
    if (chiavePropria) return {enc2(valore, dec2Segreto(*chiavePropria, chiave->vista()).vista()), valore.empty()};
    return {enc2(valore, chiave->vista()), valore.empty()};
}

void Voce::imposta(std::string_view nome, std::string_view valore) {
    if (nome == "uri") {
        uri = std::string(valore);
        return;
    }
    std::optional<Cifrato>* dove = nome == "username"   ? &username
                                   : nome == "password" ? &password
                                   : nome == "notes"    ? &note
                                   : nome == "totp"     ? &totp
                                                        : nullptr;
    if (!dove) throw std::invalid_argument("campo standard sconosciuto: " + std::string(nome));
    *dove = _cifra(valore);
}

void Voce::impostaCampo(std::string nome, std::string_view valore) {
    Cifrato c = _cifra(valore);
    for (auto& [n, v] : campi)
        if (n == nome) {
            v = std::move(c);
            return;
        }
    campi.emplace_back(std::move(nome), std::move(c));
}

}  // namespace olmavanti
