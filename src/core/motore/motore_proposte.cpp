// Agent proposals: checks, keeping them until an owner decides, publishing the approved
// entries in order, the outcome.
#include <QString>
#include <nlohmann/json.hpp>

#include "core/motore/motore.h"
#include "core/motore/richieste.h"
#include "core/stato/permessi.h"
#include "core/stato/stato.h"

namespace olmavanti {

namespace {

// How far from now a proposal's "creata" may be, either way: a day and five minutes.
constexpr std::int64_t kEtaMassimaProposta = 86700;

// Treats any exception whose message contains "409" as a conflict; decidiProposta uses this to
// tell a proposal already decided by another device apart from a real failure.
bool contiene409(const std::exception& e) {
    return std::string_view(e.what()).find("409") != std::string_view::npos;
}

// Always throws, naming the field and what it should hold: malformata("scade", "un intero") gives
// "proposta non valida: «scade» deve essere un intero".
[[noreturn]] void malformata(const char* campo, const char* atteso) {
    throw ErroreProtocollo(std::string("proposta non valida: «") + campo + "» deve essere " + atteso);
}

// An absent or null field gives nullopt, but a present field that is not a string throws, so a
// number counts as malformed, not as missing.
std::optional<std::string> testoFacoltativo(const Json& j, const char* campo) {
    auto it = j.find(campo);
    if (it == j.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) malformata(campo, "un testo o assente");
    return it->get<std::string>();
}

// Only these five entry types may appear among a proposal's actions; any other type rejects the
// whole proposal.
bool ammessa(const std::string& tipo) {
    return tipo == "ambito+" || tipo == "ambito-" || tipo == "persona+" || tipo == "persona-" || tipo == "limite";
}

}  // namespace

// Checks only the relay message's outer shape (an object "busta", an integer "scade") and hands it
// on synchronously; "host_nome" is optional.
QCoro::Task<void> Motore::_suProposta(const Json& m) {
    auto b = m.find("busta");
    if (b == m.end() || !b->is_object()) malformata("busta", "un oggetto");
    auto s = m.find("scade");
    if (s == m.end() || !s->is_number_integer()) malformata("scade", "un intero");
    _nuovaProposta(*b, s->get<std::int64_t>(), testoFacoltativo(m, "host_nome"));
    co_return;
}

// Proposals that are not for this device, are stale, or are already known are dropped without
// error; malformed ones or ones with a mismatched session throw ErroreProtocollo. An envelope
// without "chiave" gives an empty host, which the lookup below must reject.
void Motore::_nuovaProposta(const Json& busta, std::int64_t scade, std::optional<std::string> hostNome) {
    // 1.
    const Json dati = p.apri(busta, "proposta");
    const std::string host = busta.value("chiave", "");
    // 2-3. Only an owner's device, only from an owner's computer.
    if (!sonoTitolare()) return;
    // The signer must be a paired computer whose person is an owner; an unknown key yields null
    // and a silent return.
    const Host* computer = stato->hostAbbinati().trova(host);
    if (!computer || !stato->eTitolare(computer->persona)) return;
    // 4.
    const Json sessione = dati.contains("sessione") && dati["sessione"].is_object() ? dati["sessione"] : Json::object();
    const Json datiSessione = p.apri(sessione, "sessione");
    // Both the session envelope's signing key and the "host" named inside it must equal the
    // proposal's signer, so a session signed by another computer cannot be attached.
    if (sessione.value("chiave", Json()) != host || datiSessione.value("host", Json()) != host)
        throw ErroreProtocollo("sessione non firmata dal suo computer");
    // 5.
    auto creata = dati.find("creata");
    // Dropped without error outside the allowed age: with now at 1,000,000, a "creata" of 900,000
    // is 100,000 s away, more than 86,700.
    if (creata == dati.end() || !creata->is_number_integer() ||
        !entroScarto(adesso(), creata->get<std::int64_t>(), kEtaMassimaProposta))
        return;
    // 6.
    auto idJ = dati.find("id");
    if (idJ == dati.end() || !idJ->is_string()) malformata("id", "un testo");
    const std::string id = idJ->get<std::string>();
    // A proposal already decided here is ignored, so a redelivery after the decision does not come
    // back.
    if (proposteDecise.contiene(id)) return;
    // 7.
    std::vector<Json> azioni;
    // An absent or null "azioni" leaves the list empty, which the check after the loop rejects.
    if (auto a = dati.find("azioni"); a != dati.end() && !a->is_null()) {
        if (!a->is_array()) throw ErroreProtocollo("proposta con azioni non ammesse");
        for (const Json& x : *a) {
            if (!x.is_object()) throw ErroreProtocollo("proposta con azioni non ammesse");
            auto t = x.find("tipo");
            auto d = x.find("dati");
            // Each action needs an accepted "tipo" string and an object "dati"; a single bad
            // action rejects the whole proposal.
            if (t == x.end() || !t->is_string() || !ammessa(t->get<std::string>()) || d == x.end() || !d->is_object())
                throw ErroreProtocollo("proposta con azioni non ammesse");
            azioni.push_back(x);
        }
    }
    if (azioni.empty()) throw ErroreProtocollo("proposta con azioni non ammesse");
    // 8-9.
    auto pr = std::make_shared<Proposta>();
    pr->id = id;
    // The ledger's signed name; the relay's only as a hint.
    if (computer->nome.is_string())
        pr->hostNome = computer->nome.get<std::string>();
    else
        pr->hostNome = host.substr(0, 8);
    pr->hostCodice = codiceAbbinamento(host);
    // The relay's name is kept apart, and only when it differs from the one chosen above.
    if (hostNome && *hostNome != pr->hostNome) pr->hostNomePostino = *hostNome;
    auto motivo = dati.find("motivo");
    pr->motivo = motivo != dati.end() && motivo->is_string() ? motivo->get<std::string>() : std::string();
    auto etichetta = datiSessione.find("etichetta");
    pr->etichetta =
        etichetta != datiSessione.end() && etichetta->is_string() ? etichetta->get<std::string>() : std::string();
    pr->azioni = std::move(azioni);
    pr->scade = scade;
    // 10. A proposal already pending stays as it was.
    if (proposte.count(id)) return;
    proposte[id] = pr;
    _emetti(std::make_shared<EvProposta>(pr));
}

// Returns false when the id is not pending or the engine went away. Otherwise it publishes the
// approved actions, syncs the ledger, then posts the outcome; it returns false when another device
// had already decided (409).
QCoro::Task<bool> Motore::decidiProposta(std::string id, bool approva) {
    // Shared liveness flag, checked after every suspension, because the engine may be destroyed
    // while a request is in flight.
    auto vivo = _vivo;
    auto it = proposte.find(id);
    if (it == proposte.end()) co_return false;
    // Holding the shared pointer keeps the proposal usable after its map entry is erased below.
    const std::shared_ptr<const Proposta> pr = it->second;
    std::exception_ptr errore;
    bool perso = false;
    try {
        if (approva) {
            // One after the other, so that the ledger receives them in the proposed order.
            for (const Json& azione : pr->azioni) {
                Json dati = Json::object();
                // Any "creato" or "proposta" the agent supplied is dropped and rewritten, so each
                // entry carries this proposal's id and this device's time.
                for (const auto& [k, v] : azione["dati"].items())
                    if (k != "creato" && k != "proposta") dati[k] = v;
                dati["proposta"] = pr->id;
                dati["creato"] = adesso();
                Json busta = p.busta(azione["tipo"].get<std::string>(), dati, *io);
                co_await _post("/v1/registro", std::move(busta));
                if (!*vivo) co_return false;
            }
            // Syncing before the outcome lets local state include the just-published entries.
            co_await sincronizzaRegistro();
            if (!*vivo) co_return false;
        }
        Json esito = Json::object();
        esito["proposta"] = pr->id;
        esito["esito"] = approva ? "approvata" : "negata";
        esito["nota"] = nullptr;
        esito["creato"] = adesso();
        Json corpo = Json::object();
        corpo["busta"] = p.busta("proposta-esito", esito, *io);
        co_await _post("/v1/proposte/esito", std::move(corpo));
    } catch (const ErroreProtocollo& e) {
        // A 409 means the decision was taken elsewhere: it is recorded as lost, not raised.
        if (contiene409(e))
            perso = true;
        else
            errore = std::current_exception();
    } catch (...) {
        errore = std::current_exception();
    }
    if (!*vivo) co_return false;
    // The proposal leaves the pending map and goes to _decisa even after a failure, so a failed
    // decision does not stay on screen.
    proposte.erase(id);
    co_await _decisa(id);
    if (!*vivo) co_return false;
    _emetti(std::make_shared<EvStato>());
    // The stored error surfaces only after cleanup and the state event.
    if (errore) std::rethrow_exception(errore);
    co_return !perso;
}

}  // namespace olmavanti
