#pragma once
// What waits for this device's decision: key requests from the agents (`RichiestaInArrivo`),
// the person's answer choice (`Scelta`) and agent proposals (`Proposta`); and the one-line
// description of a proposed action.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/vault/vault.h"

namespace olmavanti {

class Stato;

// A person's answer choice. `minuti` counts only for the "-minuti" modes.
struct Scelta {
    std::string modo;  // "una-volta", "sessione-minuti", "sessione-sempre", "token-minuti", "token-sempre", "rifiuta"
    int minuti = 0;

    // "una volta", "30 min a questa sessione", "sempre con token", … ("rifiutata" for anything else).
    std::string etichetta() const;
    bool aMinuti() const;   // the mode ends with "-minuti"
    bool conToken() const;  // the mode begins with "token"
};

// A request pending on this device.
struct RichiestaInArrivo {
    std::string id;
    std::string host;        // the requesting computer's public key
    std::string hostNome;    // its display name: its signed name in the ledger
    std::string hostCodice;  // the pairing code of its key
    // What the relay calls it, when that differs from the ledger's name: a hint, never proof.
    std::optional<std::string> hostNomePostino;
    std::string voce;  // the item name as asked
    std::string motivo;
    std::string bustaPub;   // the session's sealing key
    std::string etichetta;  // the session's label, or its id
    std::vector<std::string> campi;
    std::optional<std::string> tokenFirmaPub;
    std::int64_t scade = 0;
    std::optional<Voce> voceTrovata;
    std::optional<std::string> problema;  // why it cannot be approved
    bool daSpiegare = false;
    std::optional<std::string> limite;
    // The main thread's CPU time when the relay's frame arrived (cpuFiloNs): measurements only.
    std::int64_t cpuArrivo = 0;

    // The request asks for the names catalogue.
    bool soloNomi() const;
    // The project of the found item (else of the asked name).
    std::optional<std::string> progetto() const;
    // "*" is among the asked fields.
    bool tuttiICampi() const;
    // Its expiry is reached.
    bool scaduta(std::int64_t ora) const;
    // Seconds left until the expiry, 0 once reached; never overflows.
    std::int64_t restano(std::int64_t ora) const;
    // Whether the choice may be sent for this request now (`adesso` by default).
    bool ammessa(const Scelta& scelta, std::optional<std::int64_t> ora = std::nullopt) const;
};

// An agent proposal pending on this device.
struct Proposta {
    std::string id;
    std::string hostNome;                        // the computer's signed name in the ledger
    std::string hostCodice;                      // the pairing code of its key
    std::optional<std::string> hostNomePostino;  // the relay's name for it, when different
    std::string motivo;                          // empty when none
    std::string etichetta;                       // empty when none
    std::vector<Json> azioni;
    std::int64_t scade = 0;
};

// The one-line description of a proposed action ({"tipo", "dati"}) against the state, in Italian
// or in English.
std::string descriviAzione(const Json& azione, const Stato& stato, bool inglese = false);
// The local calendar date of a time in seconds: day/month/year without leading zeros.
std::string _data(std::int64_t secondi);

}  // namespace olmavanti
