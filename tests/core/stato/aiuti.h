#pragma once
// Assertions shared by the ledger tests.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "registro_prova.h"

namespace olmavanti::prova {

// The entry is refused with exactly `messaggio`, and the state is left exactly as it was.
inline ::testing::AssertionResult rifiutata(Stato& s, const Json& busta, const std::string& messaggio) {
    const Stato prima = s;
    try {
        s.applica(busta);
    } catch (const ErroreProtocollo& e) {
        if (!(s == prima)) return ::testing::AssertionFailure() << "refused entry changed the state";
        if (e.messaggio() != messaggio)
            return ::testing::AssertionFailure()
                   << "message \"" << e.messaggio() << "\", expected \"" << messaggio << "\"";
        return ::testing::AssertionSuccess();
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << "not an ErroreProtocollo: " << e.what();
    }
    return ::testing::AssertionFailure() << "accepted, expected \"" << messaggio << "\"";
}

// A group: owner Tina (device t1), colleague Carlo (device c1, computer hc, projects infra and web),
// colleague Dora (device d1, computer hd, project web), projects infra and web.
struct Gruppo {
    RegistroProva r;
    Stato s = r.stato();
    Gruppo() {
        s.applica(r.genesi("t1", "tina@gruppo.it"));
        s.applica(r.ambito("t1", "infra"));
        s.applica(r.ambito("t1", "web"));
        s.applica(r.persona("t1", "carlo@gruppo.it", "collega", {"web", "infra"}));
        s.applica(r.persona("t1", "dora@gruppo.it", "collega", {"web"}));
        s.applica(r.dispositivo("t1", "c1", "carlo@gruppo.it"));
        s.applica(r.dispositivo("t1", "d1", "dora@gruppo.it"));
        s.applica(r.host("c1", "hc"));
        s.applica(r.host("d1", "hd"));
    }
};

}  // namespace olmavanti::prova
