#pragma once
// Every wait of the engine and of joining a group, in one place. Counts are in the
// engine's seconds; `secondo` says how long one of them lasts, so tests shorten all of
// them at once (a test sets `tempi().secondo = 20ms`).
#include <chrono>
#include <cstdint>
#ifndef _WIN32
#include <time.h>
#endif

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

// CPU time used so far by the calling thread, in ns (0 where the system does not tell): how much
// of the event loop's time one message costs, for the measurements in bench/.
inline std::int64_t cpuFiloNs() {
#ifndef _WIN32
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
#else
    return 0;
#endif
}

}  // namespace olmavanti
