// The agents' request road. A paired computer posts a signed request ("/v1/richieste"); the
// relay pushes it to the logged-in devices whose person may approve the item, takes the first
// answer ("/v1/risposte", later ones get 409), pushes "gestita" to every device and hands the
// sealed answer to the computer ("/v1/richieste/<id>", a signed read). Deposits
// ("/v1/depositi") are kept per permission: a later request that a holding permission covers
// is served from its deposit at once ("prelievo").
#include <QHttpServerRequest>
#include <QLoggingCategory>
#include <QWebSocket>
#include <algorithm>
#include <limits>

#include "core/stato/stato.h"
#include "postino.h"

// Keeps every request in the in-memory list _richieste and each deposit in the map _depositi keyed
// by permission id; _caricaRichieste fills both from the archive, and every later change is
// written to the archive with the memory update. _stradaRichieste binds the four routes to their
// handlers. Each handler turns a Rifiuto into its status code and any other exception into
// rispostaGuasto, so nothing escapes to the server. _nuovaRichiesta either answers at once from a
// deposit or stores the request and pushes it to devices, which later answer through _risposta.
// _inAttesaPer sends the still-open requests to one device.
Q_DECLARE_LOGGING_CATEGORY(logPostino)

namespace olmavanti::postino {

namespace {

using Codice = QHttpServerResponder::StatusCode;

// How far a request's "creata" may be from the relay's clock, either way (the devices ignore
// anything older).
constexpr std::int64_t kEtaRichiesta = 300;
// Requests remembered; the oldest are forgotten beyond this.
constexpr std::size_t kRichiesteMassime = 2000;

// Returns a pointer into j, valid only while j lives; a missing field and a non-string field both
// give nullptr.
const std::string* testoIn(const Json& j, const char* campo) {
    auto it = j.find(campo);
    return it != j.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// Missing or non-string fields become 400 naming the field; callers copy the result into their own
// std::string, so the reference never outlives the JSON.
const std::string& testoObbligato(const Json& j, const char* campo, const char* cosa) {
    const std::string* t = testoIn(j, campo);
    if (!t) throw Rifiuto{Codice::BadRequest, std::string(cosa) + " non valida: manca «" + campo + "»"};
    return *t;
}

// The payload of an envelope of that type, or 422 with the protocol's refusal.
Json apriO422(const Protocollo& p, const Json& busta, const char* tipo) {
    // Any std::exception from the protocol, such as a bad signature or a wrong type, becomes 422
    // carrying the protocol's own message.
    try {
        return p.apri(busta, tipo);
    } catch (const std::exception& e) {
        throw Rifiuto{Codice::UnprocessableEntity, e.what()};
    }
}

// Falls back to the first 8 characters of the key when the host is unknown or has no text name; a
// key shorter than 8 is returned whole.
std::string nomeHost(const Stato& stato, const std::string& pub) {
    if (const Host* h = stato.hostAbbinati().trova(pub); h && h->nome.is_string()) return h->nome.get<std::string>();
    return pub.substr(0, 8);
}

bool contiene(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

// Records without a text "id" are dropped, because every lookup in this file matches on that
// field; deposits are taken as stored, with no check.
void Postino::_caricaRichieste() {
    for (auto& [id, x] : _archivio->raccolta(Raccolta::Richieste))
        if (x.is_object() && testoIn(x, "id")) _richieste.push_back(std::move(x));
    for (auto& [k, v] : _archivio->raccolta(Raccolta::Depositi)) _depositi[k] = std::move(v);
    for (auto& [id, x] : _archivio->raccolta(Raccolta::Proposte))
        if (x.is_object() && testoIn(x, "id")) _proposte.push_back(std::move(x));
}

// The "id" field must already be a string; every caller builds r with one.
void Postino::_salvaRichiesta(const Json& r) {
    _archivio->salva(Raccolta::Richieste, r["id"].get<std::string>(), r, kRichiesteMassime);
}

void Postino::_stradaRichieste() {
    _strada("/v1/richieste", QHttpServerRequest::Method::Post,
            [this](const QHttpServerRequest& r) { return _nuovaRichiesta(r); });
    _strada("/v1/richieste/<arg>", QHttpServerRequest::Method::Get,
            [this](const QString& id, const QHttpServerRequest& r) { return _statoRichiesta(id, r); });
    _strada("/v1/risposte", QHttpServerRequest::Method::Post,
            [this](const QHttpServerRequest& r) { return _risposta(r); });
    _strada("/v1/depositi", QHttpServerRequest::Method::Post,
            [this](const QHttpServerRequest& r) { return _deposito(r); });
}

// The signer is rate-limited before the pairing check, so an unpaired computer that keeps polling
// still uses up its own budget.
std::string Postino::_firmaHost(const QHttpServerRequest& richiesta) const {
    std::string chi = _firmatarioLettura(richiesta);
    _limita(chi);
    if (!_stato->hostAbbinati().contiene(chi)) throw Rifiuto{Codice::Forbidden, "computer non abbinato"};
    return chi;
}

QHttpServerResponse Postino::_nuovaRichiesta(const QHttpServerRequest& richiesta) {
    try {
        const Json corpo = corpoOggetto(richiesta);
        auto b = corpo.find("busta");
        if (b == corpo.end() || !b->is_object())
            throw Rifiuto{Codice::BadRequest, "richiesta non valida: «busta» deve essere un oggetto"};
        const Json& busta = *b;
        std::optional<std::string> firmaToken;
        // A null "firma_token" counts as absent; any other non-string value is refused with 400.
        if (auto f = corpo.find("firma_token"); f != corpo.end() && !f->is_null()) {
            if (!f->is_string())
                throw Rifiuto{Codice::BadRequest, "richiesta non valida: «firma_token» deve essere un testo"};
            firmaToken = f->get<std::string>();
        }
        // The envelope is opened and its signature checked before the host is known; only then is
        // the signing key rate-limited and checked against the paired computers.
        const Json dati = apriO422(_p, busta, "richiesta");
        const std::string host = busta.value("chiave", "");
        _limita(host);
        if (!_stato->hostAbbinati().contiene(host)) throw Rifiuto{Codice::Forbidden, "computer non abbinato"};

        const std::string id = testoObbligato(dati, "id", "richiesta");
        const std::string voce = testoObbligato(dati, "voce", "richiesta");
        const std::string motivo = testoObbligato(dati, "motivo", "richiesta");
        auto creata = dati.find("creata");
        if (creata == dati.end() || !creata->is_number_integer())
            throw Rifiuto{Codice::BadRequest, "richiesta non valida: «creata» deve essere un intero"};
        std::vector<std::string> campi;
        auto c = dati.find("campi");
        if (c == dati.end() || !c->is_array())
            throw Rifiuto{Codice::BadRequest, "richiesta non valida: «campi» deve essere una lista di testi"};
        for (const Json& x : *c) {
            if (!x.is_string())
                throw Rifiuto{Codice::BadRequest, "richiesta non valida: «campi» deve essere una lista di testi"};
            campi.push_back(x.get<std::string>());
        }
        // A missing or non-object "sessione" becomes an empty object, which apriO422 then refuses
        // with 422.
        const Json sessione =
            dati.contains("sessione") && dati["sessione"].is_object() ? dati["sessione"] : Json::object();
        const Json datiSessione = apriO422(_p, sessione, "sessione");
        // The session must be signed by the same key that signed the request and must name that
        // key as its host, so a computer cannot reuse another computer's session.
        if (sessione.value("chiave", Json()) != host || datiSessione.value("host", Json()) != host)
            throw Rifiuto{Codice::UnprocessableEntity, "sessione non firmata dal suo host"};
        const std::string* bustaPub = testoIn(datiSessione, "pub");
        if (!bustaPub) throw Rifiuto{Codice::BadRequest, "sessione non valida: manca «pub»"};
        // With kEtaRichiesta at 300, a relay clock of 1000 accepts "creata" from 700 to 1300; a
        // request created at 650 is refused.
        if (!entroScarto(adesso(), creata->get<std::int64_t>(), kEtaRichiesta))
            throw Rifiuto{Codice::UnprocessableEntity, "richiesta troppo vecchia o nel futuro: controlla l'orologio"};
        const std::string* tokenPub = testoIn(dati, "token_firma_pub");
        // The token proof is checked only when the request names a token key; a missing
        // "firma_token" is then checked as an empty string.
        if (tokenPub) {
            try {
                _p.verificaFirmaToken(busta, *tokenPub, firmaToken.value_or(std::string()));
            } catch (const std::exception&) {
                throw Rifiuto{Codice::UnprocessableEntity, "prova del token non valida"};
            }
        }
        if (!_stato->hostPuoChiedere(host, voce))
            throw Rifiuto{Codice::Forbidden, "questo computer non può chiedere «" + voce + "»"};
        // Only requests still in memory are searched, so an id older than the last
        // kRichiesteMassime requests is not seen as a duplicate.
        for (const Json& r : _richieste)
            if (r.value("id", "") == id) throw Rifiuto{Codice::Conflict, "richiesta già ricevuta"};

        const std::string hostNome = nomeHost(*_stato, host);
        const std::int64_t ora = adesso();
        Json r = Json::object();
        r["id"] = id;
        r["host"] = host;
        r["host_nome"] = hostNome;
        r["voce"] = voce;
        r["busta"] = busta;
        r["firma_token"] = firmaToken ? Json(*firmaToken) : Json(nullptr);
        r["ricevuta"] = ora;
        r["scade"] = ora + _o.durataRichieste;
        r["risposta"] = nullptr;

        // A holding permission for this very item, computer and session (or token), given for
        // every field asked, whose values are deposited: served from the deposit, nobody asked.
        // A one-time code is never deposited, so a request for one always goes to the devices.
        std::optional<std::string_view> chiaveSessione, chiaveToken;
        // A token key takes the place of the session key in the lookup, so a token-bound request
        // never matches a session-bound permission.
        if (tokenPub)
            chiaveToken = *tokenPub;
        else
            chiaveSessione = *bustaPub;
        // std::all_of is true on an empty range, so a request with an empty "campi" list is
        // covered by any permission the lookup finds.
        if (const Permesso* p = _stato->trovaPermesso(voce, host, chiaveSessione, chiaveToken);
            p && std::all_of(campi.begin(), campi.end(), [&](const std::string& f) { return contiene(p->campi, f); })) {
            // A permission with no deposit yet falls through to the normal path and goes to the
            // devices.
            if (auto d = _depositi.find(p->id); d != _depositi.end()) {
                // The stored deposit becomes the answer as it is, so a later GET of this id
                // returns the same envelope.
                r["risposta"] = d->second;
                r["esito"] = "prelievo";
                r["permesso"] = p->id;
                _salvaRichiesta(r);
                _richieste.push_back(r);
                // Erasing the front keeps the in-memory list at kRichiesteMassime: the 2001st
                // request pushes out the oldest.
                if (_richieste.size() > kRichiesteMassime) _richieste.erase(_richieste.begin());
                Json storia = Json::object();
                storia["evento"] = "prelievo";
                storia["quando"] = ora;
                storia["host"] = hostNome;
                storia["voce"] = voce;
                storia["modo"] = p->modo;
                storia["motivo"] = motivo;
                _storico(storia);
                Json out = Json::object();
                out["id"] = id;
                out["scade"] = r["scade"];
                out["stato"] = "risposta";
                out["busta"] = d->second;
                return rispostaJson(out);
            }
        }

        // The request is stored before the push, so a device that answers at once always finds it.
        _salvaRichiesta(r);
        _richieste.push_back(r);
        if (_richieste.size() > kRichiesteMassime) _richieste.erase(_richieste.begin());
        Json m = Json::object();
        m["tipo"] = "richiesta";
        m["busta"] = busta;
        if (firmaToken) m["firma_token"] = *firmaToken;
        m["scade"] = r["scade"];
        m["host_nome"] = hostNome;
        const QString testo = QString::fromStdString(m.dump());
        // Sessions without a key are skipped, and of the rest only devices whose person may
        // approve this item receive the request.
        for (auto& [ws, s] : _sessioni) {
            if (!s.pub) continue;
            const Persona* chi = _stato->personaDi(*s.pub);
            if (chi && _stato->puoApprovare(chi->email, voce)) ws->sendTextMessage(testo);
        }
        Json storia = Json::object();
        storia["evento"] = "richiesta";
        storia["quando"] = ora;
        storia["host"] = hostNome;
        storia["voce"] = voce;
        storia["motivo"] = motivo;
        _storico(storia);

        Json out = Json::object();
        out["id"] = id;
        out["scade"] = r["scade"];
        out["stato"] = "in_attesa";
        return rispostaJson(out);
    } catch (const Rifiuto& r) {
        return rispostaErrore(r);
    } catch (const std::exception& e) {
        return rispostaGuasto(e);
    }
}

// The request list is searched in order, and the first record with that id decides the reply.
QHttpServerResponse Postino::_statoRichiesta(const QString& id, const QHttpServerRequest& richiesta) {
    try {
        const std::string chi = _firmaHost(richiesta);
        const std::string cercato = id.toStdString();
        for (const Json& r : _richieste) {
            if (r.value("id", "") != cercato) continue;
            // Only the computer that asked learns of the answer.
            if (r.value("host", "") != chi) throw Rifiuto{Codice::Forbidden, "richiesta di un altro computer"};
            Json out = Json::object();
            // An answer wins over expiry: a request answered before "scade" still reports
            // "risposta" after it. A record without "scade" counts as expired.
            if (!r["risposta"].is_null()) {
                out["stato"] = "risposta";
                out["busta"] = r["risposta"];
            } else if (adesso() >= r.value("scade", std::int64_t{0})) {
                out["stato"] = "scaduta";
            } else {
                out["stato"] = "in_attesa";
                out["scade"] = r["scade"];
            }
            return rispostaJson(out);
        }
        throw Rifiuto{Codice::NotFound, "richiesta sconosciuta"};
    } catch (const Rifiuto& r) {
        return rispostaErrore(r);
    } catch (const std::exception& e) {
        return rispostaGuasto(e);
    }
}

QHttpServerResponse Postino::_risposta(const QHttpServerRequest& richiesta) {
    try {
        const Json corpo = corpoOggetto(richiesta);
        auto b = corpo.find("busta");
        if (b == corpo.end() || !b->is_object())
            throw Rifiuto{Codice::BadRequest, "risposta non valida: «busta» deve essere un oggetto"};
        // The device key is rate-limited after the envelope's signature is checked, so only
        // validly signed answers use a key's budget.
        const Json dati = apriO422(_p, *b, "risposta");
        const std::string chiave = b->value("chiave", "");
        _limita(chiave);
        const Persona* chi = _stato->dispositivi().contiene(chiave) ? _stato->personaDi(chiave) : nullptr;
        if (!chi) throw Rifiuto{Codice::Forbidden, "dispositivo non nel gruppo"};
        const std::string id = testoObbligato(dati, "richiesta", "risposta");
        const std::string esito = testoObbligato(dati, "esito", "risposta");
        if (esito != "approvata" && esito != "negata")
            throw Rifiuto{Codice::BadRequest, "risposta non valida: «esito» deve essere approvata o negata"};
        auto it =
            std::find_if(_richieste.begin(), _richieste.end(), [&](const Json& r) { return r.value("id", "") == id; });
        if (it == _richieste.end()) throw Rifiuto{Codice::NotFound, "richiesta sconosciuta"};
        Json& r = *it;
        // The 409 check comes before the permission and expiry checks, so any later answer gets
        // 409, even after expiry.
        if (!r["risposta"].is_null()) throw Rifiuto{Codice::Conflict, "richiesta già gestita da un altro dispositivo"};
        if (!_stato->puoApprovare(chi->email, r.value("voce", "")))
            throw Rifiuto{Codice::Forbidden, "questa voce non la approva " + chi->email};
        if (adesso() >= r.value("scade", std::int64_t{0})) throw Rifiuto{Codice::Gone, "richiesta scaduta"};
        // A refusal needs no seal; an approval without a text "sigillo" is refused with 400.
        if (esito == "approvata" && !testoIn(dati, "sigillo"))
            throw Rifiuto{Codice::BadRequest, "risposta non valida: manca «sigillo»"};

        // The change is saved from a copy and moved into place only after saving, so if saving
        // throws, the kept request stays unanswered and can still be answered.
        Json aggiornata = r;
        aggiornata["risposta"] = *b;
        aggiornata["esito"] = esito;
        aggiornata["da"] = chi->email;
        _salvaRichiesta(aggiornata);
        r = std::move(aggiornata);

        Json m = Json::object();
        m["tipo"] = "gestita";
        m["richiesta"] = id;
        m["esito"] = esito;
        m["da"] = chi->email;
        if (const std::string* modo = testoIn(dati, "modo")) m["modo"] = *modo;
        _aTutti(m);

        Json storia = Json::object();
        storia["evento"] = "risposta";
        storia["quando"] = adesso();
        // "consegnata" is the item name the device reports in its answer, stored next to the
        // requested "voce".
        if (const std::string* v = testoIn(dati, "voce")) storia["consegnata"] = *v;
        storia["voce"] = r["voce"];
        storia["host"] = r["host_nome"];
        storia["esito"] = esito;
        if (const std::string* modo = testoIn(dati, "modo")) storia["modo"] = *modo;
        storia["da"] = chi->email;
        _storico(storia);
        return rispostaJson(Json::object());
    } catch (const Rifiuto& r) {
        return rispostaErrore(r);
    } catch (const std::exception& e) {
        return rispostaGuasto(e);
    }
}

// Unlike the other routes, the whole body is the signed envelope, with no "busta" wrapper.
QHttpServerResponse Postino::_deposito(const QHttpServerRequest& richiesta) {
    try {
        const Json busta = corpoOggetto(richiesta);
        const Json dati = apriO422(_p, busta, "deposito");
        const std::string chiave = busta.value("chiave", "");
        _limita(chiave);
        const Persona* chi = _stato->dispositivi().contiene(chiave) ? _stato->personaDi(chiave) : nullptr;
        if (!chi) throw Rifiuto{Codice::Forbidden, "dispositivo non nel gruppo"};
        const std::string id = testoObbligato(dati, "permesso", "deposito");
        const std::string voce = testoObbligato(dati, "voce", "deposito");
        const std::string bustaPub = testoObbligato(dati, "busta_pub", "deposito");
        // The seal must be present as text, but its value is not read here.
        testoObbligato(dati, "sigillo", "deposito");
        auto creato = dati.find("creato");
        if (creato == dati.end() || !creato->is_number_integer())
            throw Rifiuto{Codice::BadRequest, "deposito non valido: «creato» deve essere un intero"};
        // Only a permission that permessoValido still returns can receive values, and its item and
        // session key must match the deposit's.
        const Permesso* p = _stato->permessoValido(id);
        if (!p) throw Rifiuto{Codice::UnprocessableEntity, "permesso sconosciuto o non più valido"};
        if (p->voce != voce || p->bustaPub != bustaPub)
            throw Rifiuto{Codice::UnprocessableEntity, "il deposito non corrisponde al suo permesso"};
        if (!_stato->puoApprovare(chi->email, voce))
            throw Rifiuto{Codice::Forbidden, "questa voce non la approva " + chi->email};
        // An older deposit never replaces a newer one (a replayed or late one would bring back
        // values the item no longer has).
        if (auto prima = _depositi.find(id); prima != _depositi.end()) {
            // If the stored deposit cannot be opened or has no integer "creato", creatoPrima stays
            // at the minimum and any new deposit replaces it.
            std::int64_t creatoPrima = std::numeric_limits<std::int64_t>::min();
            try {
                const Json d = _p.apri(prima->second, "deposito");
                if (auto c = d.find("creato"); c != d.end() && c->is_number_integer())
                    creatoPrima = c->get<std::int64_t>();
            } catch (const std::exception&) {
            }
            // Only a strictly older one is refused: with a stored "creato" of 500, a new 499 gets
            // 409 and a new 500 replaces it.
            if (creato->get<std::int64_t>() < creatoPrima)
                throw Rifiuto{Codice::Conflict, "c'è già un deposito più recente per questo permesso"};
        }
        // Written to the archive before memory, as in _risposta's save.
        _archivio->salva(Raccolta::Depositi, id, busta);
        _depositi[id] = busta;
        return rispostaJson(Json::object());
    } catch (const Rifiuto& r) {
        return rispostaErrore(r);
    } catch (const std::exception& e) {
        return rispostaGuasto(e);
    }
}

// Sends a device every open request its person may approve, in the same message shape as the push
// in _nuovaRichiesta; an unknown key gets nothing.
void Postino::_inAttesaPer(QWebSocket* ws, const std::string& pub) {
    const Persona* chi = _stato->personaDi(pub);
    if (!chi) return;
    const std::int64_t ora = adesso();
    for (const Json& r : _richieste) {
        // Answered and expired requests are skipped; a record without "scade" counts as expired.
        if (!r["risposta"].is_null() || ora >= r.value("scade", std::int64_t{0})) continue;
        if (!_stato->puoApprovare(chi->email, r.value("voce", ""))) continue;
        Json m = Json::object();
        m["tipo"] = "richiesta";
        m["busta"] = r["busta"];
        if (!r["firma_token"].is_null()) m["firma_token"] = r["firma_token"];
        m["scade"] = r["scade"];
        m["host_nome"] = r["host_nome"];
        _invia(ws, m);
    }
}

}  // namespace olmavanti::postino
