#pragma once
// What the engine reports, one event at a time, on its broadcast stream. Listeners tell the
// kinds apart with dynamic_cast (or `come<EvX>(e)`).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace olmavanti {

std::int64_t adesso();

// How long the relay keeps an unconfirmed pairing, in seconds. Its pushes carry no filing time,
// so a device counts from when the pairing reached it: never later than the relay's own end.
inline constexpr std::int64_t kDurataAbbinamento = 600;

struct RichiestaInArrivo;
struct Proposta;

// A pairing of a device or of an agent's computer that waits for confirmation.
struct Abbinamento {
    std::string id;
    std::string tipoAbbinamento;  // "host" for an agent's computer, otherwise a device
    std::string pub;
    std::string nome;
    std::string piattaforma;  // empty when the relay sent none
    std::string codice;       // always codiceAbbinamento(pub)
    std::optional<std::string> persona;
    std::int64_t ricevuto = adesso();  // when it reached this device (Unix seconds)

    // Past the relay's expiry nobody can join with it any more: confirming it would add a
    // device or computer that is no longer waiting.
    bool scaduto(std::int64_t ora) const { return ora - ricevuto >= kDurataAbbinamento; }
};

struct Evento {
    virtual ~Evento() = default;
};

// Connection state, ledger view or pending sets changed.
struct EvStato : Evento {};
// A new request waits for this device.
struct EvRichiesta : Evento {
    explicit EvRichiesta(std::shared_ptr<const RichiestaInArrivo> r) : richiesta(std::move(r)) {}
    std::shared_ptr<const RichiestaInArrivo> richiesta;
};
// The relay reports a request as handled (its identifier).
struct EvGestita : Evento {
    explicit EvGestita(std::string r) : richiesta(std::move(r)) {}
    std::string richiesta;
};
// A pairing waits for confirmation.
struct EvAbbinamento : Evento {
    explicit EvAbbinamento(Abbinamento a) : abbinamento(std::move(a)) {}
    Abbinamento abbinamento;
};
// The relay reports the pairing of that public key as handled.
struct EvAbbinamentoGestito : Evento {
    explicit EvAbbinamentoGestito(std::string p) : pub(std::move(p)) {}
    std::string pub;
};
// A new agent proposal waits.
struct EvProposta : Evento {
    explicit EvProposta(std::shared_ptr<const Proposta> p) : proposta(std::move(p)) {}
    std::shared_ptr<const Proposta> proposta;
};
// The relay reports a proposal as decided (its identifier).
struct EvPropostaGestita : Evento {
    explicit EvPropostaGestita(std::string p) : proposta(std::move(p)) {}
    std::string proposta;
};
// New history records arrived.
struct EvStorico : Evento {};
// A failure worth showing.
struct EvErrore : Evento {
    explicit EvErrore(std::string m) : messaggio(std::move(m)) {}
    std::string messaggio;
};
// A request was answered automatically under an existing permission.
struct EvAutomatica : Evento {};

template <class T>
const T* come(const Evento& e) {
    return dynamic_cast<const T*>(&e);
}

}  // namespace olmavanti
