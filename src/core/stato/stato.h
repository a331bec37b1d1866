#pragma once
// The group state rebuilt from the ledger, the ledger rules, the lookups on people, devices,
// computers, projects, permissions and limits.
//
// Records returned by pointer are read-only views valid until the next change of the state
// (the next `applica`/`applicaTutte`) or its destruction.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/proto/protocollo.h"
#include "core/stato/mappa_ordinata.h"
#include "core/stato/permessi.h"

namespace olmavanti {

// Person record (in `persone`, under its e-mail).
struct Persona {
    std::string email;                // normalised; "titolare" when the genesis named none
    std::optional<std::string> nome;  // display name
    std::string ruolo;                // "titolare" or "collega"
    std::vector<std::string> ambiti;  // colleague's projects, sorted, each once; empty for an owner
    std::optional<std::int64_t> scade;
    Json creato;                    // as carried by the entry (null when absent)
    std::optional<std::string> da;  // signer of the entry; absent for the genesis person
    bool operator==(const Persona&) const = default;
};

// Device record (in `dispositivi`) and computer record (in `hostAbbinati`; `piattaforma` stays null).
struct Dispositivo {
    std::string pub;
    Json nome;                      // as carried by the entry
    Json piattaforma;               // as carried by the entry (devices only)
    Json creato;                    // as carried by the entry
    std::optional<std::string> da;  // absent for the genesis device
    std::string persona;            // e-mail of the owner of the device
    bool operator==(const Dispositivo&) const = default;
};
using Host = Dispositivo;

// Project record (in `ambiti`).
struct Ambito {
    std::string nome;
    std::string prefisso;  // nome + "/"
    std::optional<std::string> raccolta;
    std::optional<std::string> descrizione;
    Json creato;
    bool operator==(const Ambito&) const = default;
};

// Record of `chiavi`: every device or computer key ever added; never removed.
struct ChiaveRegistrata {
    std::string persona;
    std::string tipo;  // "dispositivo" or "host"
    bool operator==(const ChiaveRegistrata&) const = default;
};

using Orologio = std::function<std::int64_t()>;

// Outcome of applying a list of ledger records ({"seq", "busta"}).
struct EsitoApplicazione {
    std::vector<std::size_t> applicati;    // positions (in the input) of the records applied, in order
    std::vector<std::int64_t> seq;         // their "seq" numbers
    std::optional<std::size_t> rifiutato;  // position of the refused record, if any (replay stops there)
    std::string errore;                    // the refusal's message
    std::size_t applicate() const { return applicati.size(); }
};

class Stato {
public:
    // An empty state. `genesiFissata`: the genesis key this device expects, if known.
    // `orologio`: the current second (default `adesso`); tests replace it.
    explicit Stato(const Protocollo& protocollo, std::optional<std::string> genesiFissata = std::nullopt,
                   Orologio orologio = {});

    // Checks one envelope against the rules and applies it whole, or refuses it with an
    // ErroreProtocollo leaving the state exactly as it was. Returns the entry's payload.
    Json applica(const Json& busta);

    // Applies ledger records ({"seq", "busta"}) in the order given as the engine does: a record
    // whose "seq" is not greater than the last applied one (or `ultimoSeq`) is skipped, the first
    // refusal stops. The signatures are verified ahead on every core; the outcome (what is
    // applied, which record is refused with which message) is the same as calling `applica` one
    // record at a time. A record that is not an object with an integer "seq" is refused.
    EsitoApplicazione applicaTutte(std::span<const Json> records, std::optional<std::int64_t> ultimoSeq = std::nullopt);
    EsitoApplicazione applicaTutte(const Json& records, std::optional<std::int64_t> ultimoSeq = std::nullopt);

    // Lookups (never fail).
    const Persona* persona(std::optional<std::string_view> email) const;  // active person
    const Persona* personaDi(std::string_view pub) const;                 // active person of a device or computer key
    bool eTitolare(std::optional<std::string_view> email) const;
    std::optional<std::string> ambitoDi(std::string_view voce) const;

    // Rights, permissions.
    bool puoApprovare(std::optional<std::string_view> email, std::string_view voce) const;
    bool hostPuoChiedere(std::string_view pub, std::string_view voce) const;
    // The permission if it holds at `momento` (default: now), else nullptr.
    const Permesso* permessoValido(std::string_view id, std::optional<std::int64_t> momento = std::nullopt) const;
    // First holding permission for the item and computer that covers the token key (when
    // given) or the session key (when given).
    const Permesso* trovaPermesso(std::string_view voce, std::string_view host,
                                  std::optional<std::string_view> sessione,
                                  std::optional<std::string_view> token) const;
    std::vector<const Permesso*> permessiAttivi() const;

    // Read access, in insertion order.
    const std::optional<std::string>& genesiFissata() const { return _genesiFissata; }
    const std::optional<std::string>& genesi() const { return _genesi; }
    const MappaOrdinata<Persona>& persone() const { return _persone; }
    const MappaOrdinata<Ambito>& ambiti() const { return _ambiti; }
    const MappaOrdinata<Dispositivo>& dispositivi() const { return _dispositivi; }
    const MappaOrdinata<Host>& hostAbbinati() const { return _host; }
    const MappaOrdinata<Permesso>& permessi() const { return _permessi; }
    const std::vector<std::string>& revocati() const { return _revocati; }
    bool revocato(std::string_view id) const { return _revocatiIndice.contains(id); }
    const MappaOrdinata<std::string>& limiti() const { return _limiti; }
    const MappaOrdinata<ChiaveRegistrata>& chiavi() const { return _chiavi; }

    Protocollo protocollo() const { return Protocollo(*_sodio); }
    std::int64_t adessoStato() const { return _orologio ? _orologio() : adesso(); }
    void impostaOrologio(Orologio orologio) { _orologio = std::move(orologio); }

    // The whole state as JSON (records with the keys above; permissions with "valido" at
    // `momento`), for the ledger audit and for comparing states.
    Json esporta(std::int64_t momento) const;

    // Equal group state (the clock is not compared).
    bool operator==(const Stato& o) const;

    // An opened envelope: the outcome of the stateless part of `applica` (signature, payload).
    struct Aperta {
        std::string tipo;  // text form ("null" when absent)
        bool tipoTesto = false;
        std::string chiave;
        Json dati;
        std::optional<std::string> errore;  // the opening's refusal
    };
    static Aperta _apri(const Protocollo& protocollo, const Json& busta);

private:
    Json _applicaAperta(Aperta aperta);

    const Persona& _firmatario(const std::string& chiave) const;
    const Persona& _soloTitolare(const std::string& chiave) const;
    std::string _proprietario(const Persona& firmatario, const Json& dati) const;
    void _controllaChiave(const std::string& pub, std::string_view tipo, const std::string& email) const;
    void _registraChiave(const std::string& pub, std::string_view tipo, const std::string& email);
    std::size_t _titolariRegistrati() const;

    void _applicaGenesi(const Aperta& a);
    void _personaPiu(const Aperta& a);
    void _personaMeno(const Aperta& a);
    void _ambitoPiu(const Aperta& a);
    void _ambitoMeno(const Aperta& a);
    void _dispositivoPiu(const Aperta& a);
    void _dispositivoMeno(const Aperta& a);
    void _hostPiu(const Aperta& a);
    void _hostMeno(const Aperta& a);
    void _permessoPiu(const Aperta& a);
    void _permessoMeno(const Aperta& a);
    void _limite(const Aperta& a);

    const Sodio* _sodio;
    Orologio _orologio;
    std::optional<std::string> _genesiFissata;
    std::optional<std::string> _genesi;
    MappaOrdinata<Persona> _persone;
    MappaOrdinata<Ambito> _ambiti;
    MappaOrdinata<Dispositivo> _dispositivi;
    MappaOrdinata<Host> _host;
    MappaOrdinata<Permesso> _permessi;
    std::vector<std::string> _revocati;
    std::unordered_set<std::string, HashTesto, std::equal_to<>> _revocatiIndice;
    MappaOrdinata<std::string> _limiti;
    MappaOrdinata<ChiaveRegistrata> _chiavi;
};

// Normalised e-mail of a value's text form, or ErroreProtocollo "email non valida".
std::string normEmail(const Json& valore);
std::string normEmail(std::string_view testo);
inline std::string normEmail(const std::string& testo) {
    return normEmail(std::string_view(testo));
}
inline std::string normEmail(const char* testo) {
    return normEmail(std::string_view(testo));
}
// Normalised project name, or ErroreProtocollo "nome di progetto non valido (lettere, cifre, - _ .)".
std::string nomeAmbito(const Json& valore);
std::string nomeAmbito(std::string_view testo);
inline std::string nomeAmbito(const std::string& testo) {
    return nomeAmbito(std::string_view(testo));
}
inline std::string nomeAmbito(const char* testo) {
    return nomeAmbito(std::string_view(testo));
}
// The project of an item name: the part before the first "/", trimmed, lower-cased; nothing
// when there is no "/" or the part is empty.
std::optional<std::string> progettoDellaVoce(std::string_view voce);
// Fingerprint of the applied "seq" numbers: first 32 hex digits of SHA-256 of "1,2,3".
std::string improntaVista(std::span<const std::int64_t> seq);
// Must be text decoding to 32 bytes: "chiave pubblica di lunghezza sbagliata" (or "base64url non valido").
std::string _pub32(const Json& valore);

}  // namespace olmavanti
