#pragma once
// Blocking HTTP for a command-line tool: each call runs its own event loop, bounded in time.
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/proto/protocollo.h"

namespace chiave {

struct Risposta {
    int stato = 0;      // 0: no HTTP answer (the transport failed)
    std::string corpo;  // the body, or the transport's message
    olmavanti::Json json() const;
};

// Outside JSON, bounded in depth; anything that does not parse is the discarded value.
olmavanti::Json jsonOScarto(std::string_view testo);

// GET or POST (with a JSON body) of base + percorso.
Risposta chiama(const std::string& metodo, const std::string& base, const std::string& percorso,
                const std::optional<olmavanti::Json>& corpo = std::nullopt,
                const std::map<std::string, std::string>& intestazioni = {}, int limiteMs = 30000);

// The answer's object when the status is 200; otherwise std::runtime_error
// "postino <status>: <errore or body>" (or the transport's message).
olmavanti::Json oggetto(const Risposta& r);

// Waits that long, keeping the event loop running.
void aspetta(int ms);

}  // namespace chiave
