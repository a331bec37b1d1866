#pragma once
// The agent's side of a request: the computer's key, sessions, sending a request and reading its
// outcome. Shared by the commands (`chiedi`, `esegui`) and the MCP server; nothing here prints a
// value.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/proto/protocollo.h"
#include "core/proto/segreto.h"

namespace chiave {

// Wrong usage: exit code 2, with the usage text.
struct Uso : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Ends the program with that code (the message, if any, was already printed).
struct Esito {
    int codice;
};

struct Contesto {
    olmavanti::Protocollo p{olmavanti::Sodio::contesto()};
    std::string postino;
    std::string cartella;
    int attesaMs = 600000;
    std::string fileChiave() const { return cartella + "/chiave.json"; }
};

std::string idCasuale(std::size_t byte = 16);

// A 32-byte secret kept as base64url in a private JSON file, into guarded memory.
olmavanti::Segreto segretoDa(const olmavanti::Json& j, const char* campo, const std::string& percorso);

std::shared_ptr<const olmavanti::Firmatario> chiaveDelComputer(const Contesto& c);

// An agent session: an X25519 key pair to which answers are sealed.
struct Sessione {
    std::string id;
    olmavanti::Bytes pub;
    olmavanti::Segreto segreta;
    // The code the person sees on the request's card and notification.
    std::string codice() const { return olmavanti::codiceSessione(olmavanti::b64u(pub)); }
};

// The session kept in `file` (made and kept there the first time), or a new one for this run.
Sessione sessioneDa(const std::optional<std::string>& file);

olmavanti::Json bustaSessione(const Contesto& c, const olmavanti::Firmatario& io, const Sessione& s,
                              const std::optional<std::string>& etichetta);

// Opens a sealed box addressed to (pub, segreta): the JSON object inside.
olmavanti::Json apriSigillo(const std::string& sigillo, std::span<const unsigned char> pub,
                            const olmavanti::Segreto& segreta);

// Overwrites every string held in `j` (values opened from a seal) before it is freed.
void cancella(olmavanti::Json& j);

// One item asked for.
struct Domanda {
    std::string voce;
    std::vector<std::string> campi;
    std::string motivo;
    std::optional<std::string> etichetta;
    std::optional<std::string> fileToken;  // a token kept from an earlier approval, and where a new one goes
};

// A request sent to the relay, possibly already answered from a deposit.
struct Inviata {
    Domanda domanda;
    std::string id;
    std::optional<olmavanti::ChiaviToken> token;
    olmavanti::Json stato;  // the relay's latest word on it
};

Inviata inviaRichiesta(const Contesto& c, const olmavanti::Firmatario& io, const Sessione& s, Domanda d);

// Whether the relay still waits for a device's answer; otherwise `i.stato` holds the outcome.
bool inAttesa(const Inviata& i);
// Asks the relay once more.
void aggiorna(const Contesto& c, const olmavanti::Firmatario& io, Inviata& i);

// What the agent learns of a decision.
struct Decisione {
    enum class Tipo { approvata, rifiutata, scaduta } tipo = Tipo::scaduta;
    std::string da;                     // who decided (a person's name), when said
    std::string modo;                   // "una-volta", "sessione-minuti", …
    std::optional<std::int64_t> scade;  // the permission's end
    std::string perche;                 // why it was refused
    std::string permesso;               // the permission that served or was granted
    bool dalDeposito = false;
    olmavanti::Json valori = olmavanti::Json::object();  // field → value, only when approved
    ~Decisione() { cancella(valori); }
    Decisione() = default;
    Decisione(Decisione&& o) noexcept = default;
    Decisione& operator=(Decisione&& o) noexcept = default;
    // One line for a person: who, how, until when, why. Never a value.
    std::string descrizione() const;
};

// Reads the outcome of a request no longer waiting. A token that came back is written where
// `domanda.fileToken` says (or to `tokenPredefinito`).
Decisione decisione(const Contesto& c, const Inviata& i, const Sessione& s);

// Waits (bounded by c.attesaMs) until every request is decided, calling `decisa` with the index of
// each as soon as it is; `ogniGiro` runs between polls and may throw to give up.
void attendiTutte(const Contesto& c, const olmavanti::Firmatario& io, std::vector<Inviata>& richieste,
                  const std::function<void(long secondi)>& ogniGiro, const std::function<void(std::size_t)>& decisa);

// Sends `azioni` as a proposal and, unless `attendi` is false, waits for an owner's decision:
// {"proposta", "esito", "da"?}. The exit code goes in `codice` (0 approved or sent, 3 refused,
// 4 expired).
olmavanti::Json proponiAzioni(const Contesto& c, const olmavanti::Firmatario& io, const Sessione& s,
                              const olmavanti::Json& azioni, const std::string& motivo,
                              const std::optional<std::string>& etichetta, bool attendi, int& codice,
                              const std::function<void(long secondi)>& ogniGiro);

// A time in seconds as local "HH:MM del G/M".
std::string quando(std::int64_t secondi);

}  // namespace chiave
