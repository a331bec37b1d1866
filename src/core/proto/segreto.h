#pragma once
// Owners of secret bytes in libsodium's guarded memory. Wiped and freed on release;
// neither copyable nor printable.
#include <cstddef>
#include <span>
#include <string_view>

namespace olmavanti {

class Segreto {
public:
    Segreto() = default;
    explicit Segreto(std::size_t dimensione);
    Segreto(const unsigned char* dati, std::size_t dimensione);
    ~Segreto();
    Segreto(Segreto&& altro) noexcept;
    Segreto& operator=(Segreto&& altro) noexcept;
    Segreto(const Segreto&) = delete;
    Segreto& operator=(const Segreto&) = delete;

    unsigned char* data() { return _dati; }
    const unsigned char* data() const { return _dati; }
    std::size_t size() const { return _dimensione; }
    bool empty() const { return _dimensione == 0; }
    std::span<const unsigned char> vista() const { return {_dati, _dimensione}; }
    // Keeps the first `n` bytes and wipes the rest: an opened value shorter than the room it was
    // opened into, without a second allocation.
    void accorcia(std::size_t n);
    // The bytes as text (an opened value), valid while this owner lives.
    std::string_view testo() const { return {reinterpret_cast<const char*>(_dati), _dimensione}; }

private:
    unsigned char* _dati = nullptr;
    std::size_t _dimensione = 0;
};

}  // namespace olmavanti
