// The pairing road: POST "/v1/abbinamenti" files a pairing of a device or of an agent's
// computer ("tipo" "host"); GET "/v1/abbinamenti/<id>" says "approvato" (with "genesi") once
// the ledger holds that key. Logged-in devices get "abbinamento" and, once it is approved,
// "abbinamento-gestito".
#include <sodium.h>
#include <QHttpServerRequest>
#include <QLoggingCategory>

#include "core/stato/stato.h"
#include "postino.h"

Q_DECLARE_LOGGING_CATEGORY(logPostino)

namespace olmavanti::postino {

namespace {

using Codice = QHttpServerResponder::StatusCode;

// The limits are counted in bytes of UTF-8 text, not in characters.
constexpr std::size_t kNomeMassimo = 80;
constexpr std::size_t kPiattaformaMassima = 40;
// Pairings remembered; the oldest are forgotten beyond this.
constexpr std::size_t kAbbinamentiMassimi = 1000;

// Absent or null gives nullopt; a present value that is not a string or is too long gives 400, for
// example a name of 81 bytes.
std::optional<std::string> testoFacoltativo(const Json& corpo, const char* campo, std::size_t massimo) {
    auto it = corpo.find(campo);
    if (it == corpo.end() || it->is_null()) return std::nullopt;
    if (!it->is_string() || it->get_ref<const std::string&>().size() > massimo)
        throw Rifiuto{Codice::BadRequest, std::string(campo) + " non valido"};
    return it->get<std::string>();
}

}  // namespace

// Entries without "id" or "pub" are skipped when loading.
void Postino::_caricaAbbinamenti() {
    for (auto& [id, a] : _archivio->raccolta(Raccolta::Abbinamenti))
        if (a.is_object() && a.contains("id") && a.contains("pub")) _abbinamenti.push_back(std::move(a));
}

void Postino::_stradaAbbinamenti() {
    _strada("/v1/abbinamenti", QHttpServerRequest::Method::Post,
            [this](const QHttpServerRequest& r) { return _nuovoAbbinamento(r); });
    _strada("/v1/abbinamenti/<arg>", QHttpServerRequest::Method::Get,
            [this](const QString& id, const QHttpServerRequest&) { return _statoAbbinamento(id); });
}

bool Postino::_abbinamentoApprovato(const Json& a) const {
    const std::string pub = a.value("pub", "");
    // Any tipo other than "host" is looked up among devices.
    return a.value("tipo", "") == "host" ? _stato->hostAbbinati().contiene(pub) : _stato->dispositivi().contiene(pub);
}

Json Postino::_messaggioAbbinamento(const Json& a) const {
    Json m = Json::object();
    m["tipo"] = "abbinamento";
    m["id"] = a["id"];
    m["tipo_abbinamento"] = a["tipo"];
    m["pub"] = a["pub"];
    m["nome"] = a["nome"];
    if (a.contains("piattaforma")) m["piattaforma"] = a["piattaforma"];
    m["codice"] = a["codice"];
    if (a.contains("persona")) m["persona"] = a["persona"];
    // The key's own signature over the members above, so that a device need not trust the relay
    // for them (absent from pairings filed before it was kept).
    if (a.contains("firma")) m["firma"] = a["firma"];
    return m;
}

// A pairing that is managed or approved never expires; one without an integer "creato" counts as
// expired. Example: with creato 100 and durataAbbinamenti 50, it expires once adesso() reaches
// 150.
bool Postino::_abbinamentoScaduto(const Json& a) const {
    if (a.value("gestito", false) || _abbinamentoApprovato(a)) return false;
    const auto creato = a.find("creato");
    if (creato == a.end() || !creato->is_number_integer()) return true;
    return adesso() - creato->get<std::int64_t>() >= _o.durataAbbinamenti;
}

// Ids are collected first, removed from the archive, and only then removed from memory.
void Postino::_togliAbbinamentiScaduti() {
    std::vector<std::string> scaduti;
    for (const Json& a : _abbinamenti)
        if (_abbinamentoScaduto(a)) scaduti.push_back(a.value("id", ""));
    if (scaduti.empty()) return;
    _archivio->togli(Raccolta::Abbinamenti, scaduti);
    std::erase_if(_abbinamenti, [this](const Json& a) { return _abbinamentoScaduto(a); });
}

QHttpServerResponse Postino::_nuovoAbbinamento(const QHttpServerRequest& richiesta) {
    try {
        // Anyone may file a pairing: counted per address.
        _limita("ip:" + richiesta.remoteAddress().toString().toStdString());
        _togliAbbinamentiScaduti();
        const Json corpo = corpoOggetto(richiesta);
        const Json tipo = corpo.value("tipo", Json());
        // A tipo that is not a string matches neither value and is refused.
        if (tipo != "dispositivo" && tipo != "host")
            throw Rifiuto{Codice::BadRequest, "tipo di abbinamento non valido: \"dispositivo\" o \"host\""};
        std::string pub;
        try {
            pub = _pub32(corpo.value("pub", Json()));
        } catch (const ErroreProtocollo& e) {
            throw Rifiuto{Codice::BadRequest, e.what()};
        }
        const std::optional<std::string> nome = testoFacoltativo(corpo, "nome", kNomeMassimo);
        // The name is required and must contain something other than spaces and tabs.
        if (!nome || nome->find_first_not_of(" \t") == std::string::npos)
            throw Rifiuto{Codice::BadRequest, "nome non valido"};
        const std::optional<std::string> piattaforma = testoFacoltativo(corpo, "piattaforma", kPiattaformaMassima);
        std::optional<std::string> persona;
        if (corpo.contains("persona") && !corpo["persona"].is_null()) {
            try {
                persona = normEmail(corpo["persona"]);
            } catch (const ErroreProtocollo& e) {
                throw Rifiuto{Codice::BadRequest, e.what()};
            }
            // The signature covers the address as sent, and devices get it as signed: only the
            // normalised form can be both what is signed and what is stored.
            if (corpo["persona"] != *persona)
                throw Rifiuto{Codice::BadRequest, "persona non in forma normalizzata: manda \"" + *persona + "\""};
        }

        // Only the holder of the key may file its pairing: signed over the members as sent.
        {
            const Json personaSpedita = corpo.value("persona", Json());
            const Json firma = corpo.value("firma", Json());
            bool valida = false;
            try {
                // The message covers tipo, pub, nome, piattaforma ("" if absent) and persona (""
                // if absent); any decoding error counts as an invalid signature and gives 422.
                valida = firma.is_string() && (personaSpedita.is_null() || personaSpedita.is_string()) &&
                         Protocollo::verifica(
                             ub64u(pub), ub64u(firma.get<std::string>()),
                             Protocollo::messaggioAbbinamento(
                                 tipo.get<std::string>(), pub, *nome, piattaforma.value_or(""),
                                 personaSpedita.is_string() ? personaSpedita.get<std::string>() : std::string()));
            } catch (const ErroreProtocollo&) {
            }
            if (!valida) throw Rifiuto{Codice::UnprocessableEntity, "abbinamento non firmato dalla chiave da abbinare"};
        }

        unsigned char casuali[16];
        randombytes_buf(casuali, sizeof casuali);
        Json a = Json::object();
        a["id"] = b64u(std::span<const unsigned char>(casuali, sizeof casuali));
        a["tipo"] = tipo;
        a["pub"] = pub;
        a["nome"] = *nome;
        if (piattaforma) a["piattaforma"] = *piattaforma;
        if (persona) a["persona"] = *persona;
        a["codice"] = codiceAbbinamento(pub);
        a["firma"] = corpo["firma"];
        a["creato"] = adesso();
        a["gestito"] = false;
        // The archive keeps at most kAbbinamentiMassimi pairings; memory is trimmed the same way
        // from the front, so at 1001 entries the oldest is dropped.
        _archivio->salva(Raccolta::Abbinamenti, a["id"].get<std::string>(), a, kAbbinamentiMassimi);
        _abbinamenti.push_back(a);
        if (_abbinamenti.size() > kAbbinamentiMassimi)
            _abbinamenti.erase(_abbinamenti.begin(), _abbinamenti.end() - kAbbinamentiMassimi);

        // A key that is already in the ledger needs no confirmation, so nothing is broadcast for
        // it.
        if (!_abbinamentoApprovato(a)) _aTutti(_messaggioAbbinamento(a));
        Json storia = Json::object();
        storia["evento"] = "abbinamento";
        storia["quando"] = a["creato"];
        storia["nome"] = a["nome"];
        storia["tipo"] = a["tipo"];
        if (persona) storia["per"] = *persona;
        storia["codice"] = a["codice"];
        _storico(storia);

        Json out = Json::object();
        out["id"] = a["id"];
        out["codice"] = a["codice"];
        // The caller gets the id to poll with and the code to compare on both devices.
        return rispostaJson(out);
    } catch (const Rifiuto& r) {
        return rispostaErrore(r);
    } catch (const std::exception& e) {
        return rispostaGuasto(e);
    }
}

QHttpServerResponse Postino::_statoAbbinamento(const QString& id) {
    const std::string cercato = id.toStdString();
    for (const Json& a : _abbinamenti) {
        if (a.value("id", "") != cercato) continue;
        // An expired pairing still in memory answers 410 rather than 404.
        if (_abbinamentoScaduto(a))
            return rispostaErrore(Codice::Gone, "abbinamento scaduto: nessuno ha confermato il codice in tempo");
        Json out = Json::object();
        // An approved pairing still reads "in_attesa" until the ledger has a genesis.
        if (_abbinamentoApprovato(a) && _stato->genesi()) {
            out["stato"] = "approvato";
            out["genesi"] = *_stato->genesi();
        } else {
            out["stato"] = "in_attesa";
        }
        return rispostaJson(out);
    }
    return rispostaErrore(Codice::NotFound, "abbinamento sconosciuto");
}

void Postino::_abbinamentiGestiti() {
    for (Json& a : _abbinamenti) {
        // Skipping pairings already marked means each pairing's message goes out once while it
        // stays in memory; a failed save is logged and the loop goes on.
        if (a.value("gestito", false) || !_abbinamentoApprovato(a)) continue;
        a["gestito"] = true;
        // Only a mark: if it is not saved, the pairing reads as approved from the ledger anyway.
        try {
            _archivio->salva(Raccolta::Abbinamenti, a.value("id", ""), a);
        } catch (const std::exception& e) {
            qCWarning(logPostino) << e.what();
        }
        Json m = Json::object();
        m["tipo"] = "abbinamento-gestito";
        m["pub"] = a["pub"];
        _aTutti(m);
    }
}

}  // namespace olmavanti::postino
