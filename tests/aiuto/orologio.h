#pragma once
// Fixes `adesso` at one second for the life of the object, so tests at the edge of an age
// limit do not race the turn of the second.
#include "core/proto/protocollo.h"

namespace olmavanti::prove {

class OrologioFermo {
public:
    explicit OrologioFermo(std::int64_t quando) {
        _quando = quando;
        impostaFonteOra([] { return _quando; });
    }
    ~OrologioFermo() { impostaFonteOra(nullptr); }
    OrologioFermo(const OrologioFermo&) = delete;
    OrologioFermo& operator=(const OrologioFermo&) = delete;

private:
    static inline std::int64_t _quando = 0;
};

}  // namespace olmavanti::prove
