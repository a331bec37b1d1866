/*
 * Manages a single sodium_malloc buffer with move-only ownership: sodium_free on destruction or
 * move-assignment, and only the tail wiped when the buffer is shortened.
 */
#include "core/proto/segreto.h"

#include <sodium.h>

#include <cstring>
#include <new>
#include <utility>

namespace olmavanti {

// Size zero allocates nothing, leaving data() null like a default Segreto.
Segreto::Segreto(std::size_t dimensione) : _dimensione(dimensione) {
    if (dimensione == 0) return;
    _dati = static_cast<unsigned char*>(sodium_malloc(dimensione));
    if (!_dati) throw std::bad_alloc();
}

Segreto::Segreto(const unsigned char* dati, std::size_t dimensione) : Segreto(dimensione) {
    if (dimensione) std::memcpy(_dati, dati, dimensione);
}

// Never grows. The wiped tail stays allocated until sodium_free.
void Segreto::accorcia(std::size_t n) {
    if (n >= _dimensione) return;
    sodium_memzero(_dati + n, _dimensione - n);
    _dimensione = n;
}

Segreto::~Segreto() {
    if (_dati) sodium_free(_dati);  // sodium_free wipes before freeing
}

Segreto::Segreto(Segreto&& altro) noexcept
    : _dati(std::exchange(altro._dati, nullptr)), _dimensione(std::exchange(altro._dimensione, 0)) {}

// The self-move guard keeps the buffer from being freed and then taken back.
Segreto& Segreto::operator=(Segreto&& altro) noexcept {
    if (this != &altro) {
        if (_dati) sodium_free(_dati);
        _dati = std::exchange(altro._dati, nullptr);
        _dimensione = std::exchange(altro._dimensione, 0);
    }
    return *this;
}

}  // namespace olmavanti
