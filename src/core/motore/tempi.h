#pragma once
// Every wait of the engine and of joining a group, in one place. Counts are in the
// engine's seconds; `secondo` says how long one of them lasts, so tests shorten all of
// them at once (a test sets `tempi().secondo = 20ms`).
#include <chrono>

namespace olmavanti {

struct Tempi {
    std::chrono::milliseconds secondo{1000};

    int attesaMinima = 2;     // reconnection waits 2, 4, 8 ... seconds
    int attesaMassima = 60;   // ... never more than this
    int ping = 20;            // WebSocket ping
    int aggiornaVault = 300;  // periodic vault refresh
    int sondaIngresso = 3;    // polling while joining a group
    int tentativiIngresso = 200;

    // Bounds on single network operations (real time, not scaled).
    std::chrono::milliseconds limiteHttp{30000};
    std::chrono::milliseconds limiteApertura{15000};

    std::chrono::milliseconds durata(int secondi) const { return secondo * secondi; }
};

// The process-wide delays.
inline Tempi& tempi() {
    static Tempi t;
    return t;
}

}  // namespace olmavanti
