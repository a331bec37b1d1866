/*
 * Hands out pieces of libsodium guarded memory from blocks kept between uses: prendi carves from
 * the last block or allocates a new one, svuota wipes what was taken and keeps only the first
 * block, and Uso ties one emptying to a scope, giving a nested use a private area.
 */
#include "core/proto/area_guardata.h"

#include <sodium.h>

#include <algorithm>
#include <new>
#include <stdexcept>

namespace olmavanti {

AreaGuardata::AreaGuardata(std::size_t blocco) : _blocco(std::max<std::size_t>(blocco, 64)) {}

AreaGuardata::~AreaGuardata() {
    for (const Blocco& b : _blocchi) sodium_free(b.dati);  // sodium_free wipes before freeing
}

std::span<unsigned char> AreaGuardata::prendi(std::size_t n) {
    if (n == 0) return {};
    // Leftover space in an earlier block is abandoned; reserving before allocating means a failing
    // push_back cannot leak a fresh block.
    if (_blocchi.empty() || _blocchi.back().dimensione - _blocchi.back().usati < n) {
        if (sodium_init() < 0) throw std::runtime_error("libsodium non disponibile");
        const std::size_t dimensione = std::max(n, _blocco);
        _blocchi.reserve(_blocchi.size() + 1);
        auto* dati = static_cast<unsigned char*>(sodium_malloc(dimensione));
        if (!dati) throw std::bad_alloc();
        _blocchi.push_back({dati, dimensione, 0});
    }
    Blocco& b = _blocchi.back();
    const std::span<unsigned char> pezzo(b.dati + b.usati, n);
    b.usati += n;
    return pezzo;
}

void AreaGuardata::svuota() noexcept {
    if (_blocchi.empty()) return;
    for (std::size_t i = 1; i < _blocchi.size(); ++i) sodium_free(_blocchi[i].dati);
    _blocchi.resize(1);
    // Only the first block needs explicit wiping; the others were freed above, which wipes them.
    sodium_memzero(_blocchi[0].dati, _blocchi[0].usati);
    _blocchi[0].usati = 0;
}

std::size_t AreaGuardata::presi() const {
    std::size_t n = 0;
    for (const Blocco& b : _blocchi) n += b.usati;
    return n;
}

AreaGuardata::Uso::Uso(AreaGuardata& area) {
    if (area._inUso) {
        _propria = std::make_unique<AreaGuardata>(area._blocco);
        _area = _propria.get();
    } else {
        _area = &area;
    }
    _area->_inUso = true;
}

AreaGuardata::Uso::~Uso() {
    _area->svuota();
    _area->_inUso = false;
}

}  // namespace olmavanti
