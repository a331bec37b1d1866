#pragma once
// Guarded memory for values opened for a moment (an answer's values and the text sealed from
// them): one block of libsodium's guarded memory, taken piece by piece and wiped when the work
// that used it ends. The block is kept from one use to the next, so opening a value does not map
// new memory each time: mapping and unmapping guarded pages costs far more than the crypto.
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace olmavanti {

class AreaGuardata {
public:
    explicit AreaGuardata(std::size_t blocco = 16384);
    ~AreaGuardata();
    AreaGuardata(const AreaGuardata&) = delete;
    AreaGuardata& operator=(const AreaGuardata&) = delete;

    // `n` bytes of guarded memory, valid until `svuota`. A piece that does not fit in what is
    // left gets a block of its own.
    std::span<unsigned char> prendi(std::size_t n);
    // Wipes every byte taken and gives back the blocks added beyond the first.
    void svuota() noexcept;
    // Bytes taken since the last `svuota`.
    std::size_t presi() const;

    // One use of an area, emptied when it ends on whatever path. An area already in use is not
    // shared: the inner use gets an area of its own.
    class Uso {
    public:
        explicit Uso(AreaGuardata& area);
        ~Uso();
        Uso(const Uso&) = delete;
        Uso& operator=(const Uso&) = delete;
        AreaGuardata& operator*() { return *_area; }
        AreaGuardata* operator->() { return _area; }

    private:
        std::unique_ptr<AreaGuardata> _propria;
        AreaGuardata* _area;
    };

private:
    struct Blocco {
        unsigned char* dati;
        std::size_t dimensione;
        std::size_t usati;
    };
    std::size_t _blocco;
    std::vector<Blocco> _blocchi;
    bool _inUso = false;
};

}  // namespace olmavanti
