// The agents' proposal road. An owner's computer posts a signed proposal ("/v1/proposte"); the
// relay pushes it to the owners' logged-in devices, takes the first outcome
// ("/v1/proposte/esito", later ones get 409), pushes "proposta-gestita" to every device and
// tells the computer ("/v1/proposte/<id>", a signed read).
#include <QHttpServerRequest>
#include <QLoggingCategory>
#include <QWebSocket>
#include <algorithm>

#include "core/stato/stato.h"
#include "postino.h"

Q_DECLARE_LOGGING_CATEGORY(logPostino)

namespace olmavanti::postino {

namespace {

using Codice = QHttpServerResponder::StatusCode;

// As the devices: a proposal a day and five minutes old, or as far ahead, is ignored.
constexpr std::int64_t kEtaProposta = 86700;
constexpr std::size_t kProposteMassime = 1000;

// Returns a pointer into j itself, so it is only usable while j lives; the result is null when the
// field is missing or is not a string, and callers use that null as "absent".
const std::string* testoIn(const Json& j, const char* campo) {
    auto it = j.find(campo);
    return it != j.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// Every exception from apri becomes a 422 carrying its message, so a bad signature or wrong
// envelope type is reported as unprocessable instead of reaching rispostaGuasto.
Json apriO422(const Protocollo& p, const Json& busta, const char* tipo) {
    try {
        return p.apri(busta, tipo);
    } catch (const std::exception& e) {
        throw Rifiuto{Codice::UnprocessableEntity, e.what()};
    }
}

// What an action is about, for the history: its type and the name, e-mail or item it touches.
std::string inBreve(const Json& azione) {
    // A missing or non-string "tipo" becomes "?"; the first string among email, nome and voce in
    // "dati" is appended, so {"tipo":"x","dati":{"nome":"cucina","voce":"y"}} gives "x cucina".
    std::string out = azione.value("tipo", Json("?")).is_string() ? azione["tipo"].get<std::string>() : "?";
    const Json& d = azione.contains("dati") ? azione["dati"] : Json();
    if (d.is_object())
        for (const char* k : {"email", "nome", "voce"})
            if (const std::string* t = testoIn(d, k)) return out + " " + *t;
    return out;
}

}  // namespace

void Postino::_stradaProposte() {
    _strada("/v1/proposte", QHttpServerRequest::Method::Post,
            [this](const QHttpServerRequest& r) { return _nuovaProposta(r); });
    _strada("/v1/proposte/esito", QHttpServerRequest::Method::Post,
            [this](const QHttpServerRequest& r) { return _esitoProposta(r); });
    _strada("/v1/proposte/<arg>", QHttpServerRequest::Method::Get,
            [this](const QString& id, const QHttpServerRequest& r) { return _statoProposta(id, r); });
}

// Checks run in this order: the envelope must open as "proposta", the signer is rate-limited, the
// computer must be paired and belong to a titolare, then come id, inner session, age, actions and
// duplicates; only after all of them is anything stored or pushed.
QHttpServerResponse Postino::_nuovaProposta(const QHttpServerRequest& richiesta) {
    try {
        const Json corpo = corpoOggetto(richiesta);
        auto b = corpo.find("busta");
        if (b == corpo.end() || !b->is_object())
            throw Rifiuto{Codice::BadRequest, "proposta non valida: «busta» deve essere un oggetto"};
        const Json dati = apriO422(_p, *b, "proposta");
        // The host key is read from the envelope only after apri has accepted it, so _limita
        // counts requests against a key whose signature held.
        const std::string host = b->value("chiave", "");
        _limita(host);
        const Host* computer = _stato->hostAbbinati().trova(host);
        if (!computer) throw Rifiuto{Codice::Forbidden, "computer non abbinato"};
        if (!_stato->eTitolare(computer->persona))
            throw Rifiuto{Codice::Forbidden, "solo il computer di un titolare può proporre"};
        const std::string* id = testoIn(dati, "id");
        if (!id) throw Rifiuto{Codice::BadRequest, "proposta non valida: manca «id»"};
        // A missing or non-object "sessione" is passed on as an empty object, so it meets the same
        // apri check as a present one.
        const Json sessione =
            dati.contains("sessione") && dati["sessione"].is_object() ? dati["sessione"] : Json::object();
        const Json datiSessione = apriO422(_p, sessione, "sessione");
        // Both the key that signed the session and the "host" named inside it must equal the
        // proposal's signer; a session signed by another computer gets 422.
        if (sessione.value("chiave", Json()) != host || datiSessione.value("host", Json()) != host)
            throw Rifiuto{Codice::UnprocessableEntity, "sessione non firmata dal suo computer"};
        auto creata = dati.find("creata");
        if (creata == dati.end() || !creata->is_number_integer() ||
            !entroScarto(adesso(), creata->get<std::int64_t>(), kEtaProposta))
            throw Rifiuto{Codice::UnprocessableEntity, "proposta troppo vecchia o nel futuro: controlla l'orologio"};
        auto azioni = dati.find("azioni");
        if (azioni == dati.end() || !azioni->is_array() || azioni->empty())
            throw Rifiuto{Codice::UnprocessableEntity, "proposta con azioni non ammesse"};
        // Duplicate ids are found by a linear scan over the at most kProposteMassime proposals
        // kept in memory, and answered with 409.
        for (const Json& p : _proposte)
            if (p.value("id", "") == *id) throw Rifiuto{Codice::Conflict, "proposta già ricevuta"};

        // An unnamed computer is shown by the first 8 characters of its key.
        const std::string hostNome = computer->nome.is_string() ? computer->nome.get<std::string>() : host.substr(0, 8);
        const std::int64_t ora = adesso();
        Json p = Json::object();
        p["id"] = *id;
        p["host"] = host;
        p["host_nome"] = hostNome;
        p["busta"] = *b;
        p["ricevuta"] = ora;
        // With ora 1000 and durataProposte 600, scade is 1600, and from 1600 on _statoProposta
        // answers "scaduta" and _proposteInAttesaPer stops resending it.
        p["scade"] = ora + _o.durataProposte;
        // A null esito marks the proposal as undecided; _esitoProposta, _statoProposta and
        // _proposteInAttesaPer all test this.
        p["esito"] = nullptr;
        // Stored before it is kept in memory: if salva throws, the list is untouched and the
        // caller gets rispostaGuasto.
        _archivio->salva(Raccolta::Proposte, *id, p, kProposteMassime);
        _proposte.push_back(p);
        // Once the list reaches 1001 entries, the oldest is dropped so that the newest 1000
        // remain.
        if (_proposte.size() > kProposteMassime) _proposte.erase(_proposte.begin(), _proposte.end() - kProposteMassime);

        Json m = Json::object();
        m["tipo"] = "proposta";
        m["busta"] = *b;
        m["scade"] = p["scade"];
        m["host_nome"] = hostNome;
        const QString testo = QString::fromStdString(m.dump());
        // Unlike _aTutti, this push goes only to logged-in devices whose person is a titolare.
        for (auto& [ws, s] : _sessioni) {
            if (!s.pub) continue;
            const Persona* chi = _stato->personaDi(*s.pub);
            if (chi && _stato->eTitolare(chi->email)) ws->sendTextMessage(testo);
        }
        Json elenco = Json::array();
        for (const Json& a : *azioni) elenco.push_back(inBreve(a));
        Json storia = Json::object();
        storia["evento"] = "proposta";
        storia["quando"] = ora;
        storia["host"] = hostNome;
        storia["azioni"] = std::move(elenco);
        // A "motivo" that is not a string is recorded as an empty string.
        storia["motivo"] = testoIn(dati, "motivo") ? dati["motivo"] : Json("");
        _storico(storia);

        Json out = Json::object();
        out["id"] = *id;
        out["scade"] = p["scade"];
        out["stato"] = "in_attesa";
        return rispostaJson(out);
    } catch (const Rifiuto& r) {
        return rispostaErrore(r);
    } catch (const std::exception& e) {
        return rispostaGuasto(e);
    }
}

// Only the computer that filed a proposal may read it; another signer gets 403, not 404. A
// decision outranks expiry, so a proposal decided after its scade still reports its esito.
QHttpServerResponse Postino::_statoProposta(const QString& id, const QHttpServerRequest& richiesta) {
    try {
        const std::string chi = _firmaHost(richiesta);
        const std::string cercato = id.toStdString();
        for (const Json& p : _proposte) {
            if (p.value("id", "") != cercato) continue;
            if (p.value("host", "") != chi) throw Rifiuto{Codice::Forbidden, "proposta di un altro computer"};
            Json out = Json::object();
            if (!p["esito"].is_null()) {
                out["stato"] = p["esito"];
                out["da"] = p["da"];
            } else if (adesso() >= p.value("scade", std::int64_t{0})) {
                out["stato"] = "scaduta";
            } else {
                out["stato"] = "in_attesa";
                out["scade"] = p["scade"];
            }
            return rispostaJson(out);
        }
        throw Rifiuto{Codice::NotFound, "proposta sconosciuta"};
    } catch (const Rifiuto& r) {
        return rispostaErrore(r);
    } catch (const std::exception& e) {
        return rispostaGuasto(e);
    }
}

// The deciding device must be in the group, its person must be active and that person must be a
// titolare; the first valid outcome wins and later ones get 409.
QHttpServerResponse Postino::_esitoProposta(const QHttpServerRequest& richiesta) {
    try {
        const Json corpo = corpoOggetto(richiesta);
        auto b = corpo.find("busta");
        if (b == corpo.end() || !b->is_object())
            throw Rifiuto{Codice::BadRequest, "esito non valido: «busta» deve essere un oggetto"};
        const Json dati = apriO422(_p, *b, "proposta-esito");
        const std::string chiave = b->value("chiave", "");
        _limita(chiave);
        // personaDi is asked only for a key that is on the device list, so an unlisted key is
        // refused here even if it maps to a person.
        const Persona* chi = _stato->dispositivi().contiene(chiave) ? _stato->personaDi(chiave) : nullptr;
        if (!chi) throw Rifiuto{Codice::Forbidden, "dispositivo non nel gruppo"};
        if (!_stato->eTitolare(chi->email)) throw Rifiuto{Codice::Forbidden, "le proposte le decide un titolare"};
        const std::string* id = testoIn(dati, "proposta");
        const std::string* esito = testoIn(dati, "esito");
        if (!id || !esito || (*esito != "approvata" && *esito != "negata"))
            throw Rifiuto{Codice::BadRequest, "esito non valido: servono «proposta» e «esito» (approvata o negata)"};
        auto it =
            std::find_if(_proposte.begin(), _proposte.end(), [&](const Json& p) { return p.value("id", "") == *id; });
        if (it == _proposte.end()) throw Rifiuto{Codice::NotFound, "proposta sconosciuta"};
        if (!(*it)["esito"].is_null()) throw Rifiuto{Codice::Conflict, "proposta già decisa da un altro dispositivo"};
        // The decision is made on a copy, saved, and only then written into the list; if salva
        // throws, the in-memory proposal stays undecided and can still be decided.
        Json decisa = *it;
        decisa["esito"] = *esito;
        decisa["da"] = chi->email;
        // The whole signed outcome envelope is kept with the proposal under "decisa".
        decisa["decisa"] = *b;
        _archivio->salva(Raccolta::Proposte, *id, decisa);
        *it = std::move(decisa);

        Json m = Json::object();
        m["tipo"] = "proposta-gestita";
        m["proposta"] = *id;
        m["esito"] = *esito;
        m["da"] = chi->email;
        // The outcome goes to every logged-in device, titolare or not.
        _aTutti(m);

        Json storia = Json::object();
        storia["evento"] = "proposta-esito";
        storia["quando"] = adesso();
        storia["esito"] = *esito;
        storia["da"] = chi->email;
        if (const std::string* nota = testoIn(dati, "nota")) storia["nota"] = *nota;
        _storico(storia);
        return rispostaJson(Json::object());
    } catch (const Rifiuto& r) {
        return rispostaErrore(r);
    } catch (const std::exception& e) {
        return rispostaGuasto(e);
    }
}

// Runs right after a device logs in, and only for a titolare; it resends each undecided, unexpired
// proposal in the same shape as the live push in _nuovaProposta.
void Postino::_proposteInAttesaPer(QWebSocket* ws, const std::string& pub) {
    const Persona* chi = _stato->personaDi(pub);
    if (!chi || !_stato->eTitolare(chi->email)) return;
    const std::int64_t ora = adesso();
    for (const Json& p : _proposte) {
        // A decided proposal is skipped, and so is one whose time is up, that is when ora is at or
        // past scade.
        if (!p["esito"].is_null() || ora >= p.value("scade", std::int64_t{0})) continue;
        Json m = Json::object();
        m["tipo"] = "proposta";
        m["busta"] = p["busta"];
        m["scade"] = p["scade"];
        m["host_nome"] = p["host_nome"];
        _invia(ws, m);
    }
}

}  // namespace olmavanti::postino
