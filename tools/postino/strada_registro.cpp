// The ledger road: GET "/v1/registro?da=" (signed reads, in pages) and POST "/v1/registro"
// (an entry is appended only when the ledger rules accept it).
#include <QFile>
#include <QHttpServerRequest>
#include <QLoggingCategory>
#include <QUrlQuery>

#include "core/stato/stato.h"
#include "postino.h"

Q_DECLARE_LOGGING_CATEGORY(logPostino)

namespace olmavanti::postino {

namespace {

using Codice = QHttpServerResponder::StatusCode;

// Seconds a read signature may be off the relay's clock, either way.
constexpr std::int64_t kScartoFirma = 300;

std::string testoDi(const Json& v) {
    return testoBreve(&v);
}

// What a ledger entry is about, for the history.
std::string oggettoDi(const std::string& tipo, const Json& dati, const Stato& prima) {
    auto testo = [&](const char* k) -> std::string {
        auto it = dati.find(k);
        return it != dati.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (tipo == "dispositivo-" || tipo == "host-") {
        const std::string pub = testo("pub");
        const Dispositivo* d =
            tipo == "dispositivo-" ? prima.dispositivi().trova(pub) : prima.hostAbbinati().trova(pub);
        if (d && d->nome.is_string()) return d->nome.get<std::string>();
        return pub.substr(0, 8);
    }
    for (const char* k : {"email", "voce", "nome", "id"})
        if (std::string t = testo(k); !t.empty()) return t;
    return testo("pub").substr(0, 8);
}

}  // namespace

void Postino::_caricaRegistro() {
    // The stored ledger is served as it is; the state that checks new entries is rebuilt from
    // it and stops at the first entry its rules refuse (a damaged ledger is reported, not fixed).
    // On a reload (after a failed write) the key pinned so far stays pinned.
    std::optional<std::string> fissata = _stato ? _stato->genesiFissata() : _o.genesi;
    _seq = _archivio->seqRegistro();
    if (!_stato && !_seq.empty() && fissata) {
        qCWarning(logPostino) << "il registro ha già una genesi: --genesi ignorato";
        fissata.reset();
    }
    _seqMassimo = 0;
    crypto_hash_sha256_init(&_hashSeq);
    for (std::size_t i = 0; i < _seq.size(); ++i) {
        const std::string testo = (i ? "," : "") + std::to_string(_seq[i]);
        crypto_hash_sha256_update(&_hashSeq, reinterpret_cast<const unsigned char*>(testo.data()), testo.size());
        _seqMassimo = std::max(_seqMassimo, _seq[i]);
    }
    _stato = std::make_unique<Stato>(_p, fissata);
    if (_seq.empty()) return;
    std::vector<Json> registro;
    registro.reserve(_seq.size());
    _archivio->perOgniVoce([&](Json r) { registro.push_back(std::move(r)); });
    const EsitoApplicazione esito = _stato->applicaTutte(std::span<const Json>(registro));
    if (esito.rifiutato)
        qCWarning(logPostino).noquote() << "registro su disco rifiutato dalle regole alla voce" << *esito.rifiutato
                                        << ":" << QString::fromStdString(esito.errore) << "(servito così com'è)";
}

void Postino::_fissaGenesiDaFile() {
    // Read only now: the founding device may make its key after the relay has started.
    QFile f(_o.genesiDa);
    const std::string nome = _o.genesiDa.toStdString();
    if (!f.open(QIODevice::ReadOnly))
        throw Rifiuto{Codice::Forbidden,
                      "genesi non ancora fissata: " + nome + " non si legge (" + f.errorString().toStdString() + ")"};
    const QByteArray b = f.readAll().trimmed();
    std::string chiave = b.toStdString();
    try {
        const Json j = analizzaJson(chiave);
        if (j.is_object() && j.contains("pub") && j["pub"].is_string()) chiave = j["pub"].get<std::string>();
    } catch (const std::exception&) {
        // Not JSON: the file holds the key alone.
    }
    try {
        if (ub64u(chiave).size() != 32) throw ErroreProtocollo("non è di 32 byte");
    } catch (const ErroreProtocollo&) {
        throw Rifiuto{Codice::Forbidden, "genesi non ancora fissata: " + nome + " non contiene una chiave pubblica"};
    }
    _stato = std::make_unique<Stato>(_p, chiave);
    qCInfo(logPostino).noquote() << "genesi fissata da" << _o.genesiDa << ":" << QString::fromStdString(chiave);
}

void Postino::_stradaRegistro() {
    _strada("/v1/registro", QHttpServerRequest::Method::Get,
            [this](const QHttpServerRequest& r) { return _leggiRegistro(r); });
    _strada("/v1/registro", QHttpServerRequest::Method::Post,
            [this](const QHttpServerRequest& r) { return _scriviRegistro(r); });
}

std::string Postino::_impronta() const {
    // improntaVista(_seq), without going over the whole ledger at every append.
    crypto_hash_sha256_state h = _hashSeq;
    unsigned char d[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&h, d);
    static const char* cifre = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        out.push_back(cifre[d[i] >> 4]);
        out.push_back(cifre[d[i] & 15]);
    }
    return out;
}

std::string Postino::_firmatarioLettura(const QHttpServerRequest& richiesta) const {
    const QByteArray intestazione = richiesta.value("X-Olmavanti-Firma");
    if (intestazione.isEmpty()) throw Rifiuto{Codice::Unauthorized, "manca X-Olmavanti-Firma"};
    const QList<QByteArray> parti = intestazione.split('.');
    if (parti.size() != 3) throw Rifiuto{Codice::Unauthorized, "X-Olmavanti-Firma non valida"};
    bool ok = false;
    const std::int64_t quando = parti[1].toLongLong(&ok);
    if (!ok) throw Rifiuto{Codice::Unauthorized, "X-Olmavanti-Firma non valida"};
    if (!entroScarto(adesso(), quando, kScartoFirma))
        throw Rifiuto{Codice::Unauthorized, "X-Olmavanti-Firma scaduta: controlla l'orologio"};
    Bytes pub, firma;
    try {
        pub = ub64u(parti[0].toStdString());
        firma = ub64u(parti[2].toStdString());
    } catch (const ErroreProtocollo&) {
        throw Rifiuto{Codice::Unauthorized, "X-Olmavanti-Firma non valida"};
    }
    // The path as the client wrote it, query included.
    const QUrl url = richiesta.url();
    std::string percorso = url.path(QUrl::FullyEncoded).toStdString();
    if (url.hasQuery()) percorso += "?" + url.query(QUrl::FullyEncoded).toStdString();
    if (!Protocollo::verifica(pub, firma, Protocollo::messaggioAuth(percorso, quando)))
        throw Rifiuto{Codice::Unauthorized, "X-Olmavanti-Firma non valida"};
    return parti[0].toStdString();
}

void Postino::_controllaFirma(const QHttpServerRequest& richiesta) const {
    const std::string chi = _firmatarioLettura(richiesta);
    _limita(chi);
    if (!_stato->dispositivi().contiene(chi)) throw Rifiuto{Codice::Forbidden, "dispositivo non nel gruppo"};
    if (!_stato->personaDi(chi)) throw Rifiuto{Codice::Forbidden, "la persona di questo dispositivo non è attiva"};
}

QHttpServerResponse Postino::_leggiRegistro(const QHttpServerRequest& richiesta) {
    try {
        _controllaFirma(richiesta);
        std::int64_t da = 0;
        const QUrlQuery q = richiesta.query();
        if (q.hasQueryItem(QStringLiteral("da"))) {
            bool ok = false;
            da = q.queryItemValue(QStringLiteral("da")).toLongLong(&ok);
            if (!ok || da < 0) throw Rifiuto{Codice::BadRequest, "parametro da non valido"};
        }
        // Records are served in stored order, skipping those at or below "da"; only the page
        // is read from storage, starting at the first record above "da".
        std::size_t dalla = 0;
        while (dalla < _seq.size() && _seq[dalla] <= da) ++dalla;
        const auto pagina = static_cast<std::size_t>(_o.pagina);
        std::vector<Json> letti = _archivio->paginaRegistro(dalla, da, pagina + 1);
        const bool altre = letti.size() > pagina;
        if (altre) letti.pop_back();
        Json out = Json::object();
        out["voci"] = Json(std::move(letti));
        out["altre"] = altre;
        out["impronta"] = _impronta();
        return rispostaJson(out);
    } catch (const Rifiuto& r) {
        return rispostaErrore(r);
    } catch (const std::exception& e) {
        return rispostaGuasto(e);
    }
}

QHttpServerResponse Postino::_scriviRegistro(const QHttpServerRequest& richiesta) {
    try {
        const Json busta = corpoOggetto(richiesta);
        // While the disk refuses writes every append gets 503, whatever the rules would say of
        // it: the entry it follows may be the very one that was not kept.
        if (_scritturaFallita) {
            _archivio->provaScrittura();
            _scritturaFallita = false;
        }
        if (!_stato->genesi() && !_stato->genesiFissata() && !_o.genesiDa.isEmpty()) _fissaGenesiDaFile();
        if (!_stato->genesi() && !_stato->genesiFissata())
            throw Rifiuto{Codice::Forbidden,
                          "genesi non ancora fissata: avvia il postino con --genesi e la chiave del dispositivo "
                          "che fonda il gruppo"};
        // Facts for the history, taken before the entry changes the state.
        const std::string tipo = busta.contains("tipo") ? testoDi(busta["tipo"]) : std::string("null");
        const std::string chiave =
            busta.contains("chiave") && busta["chiave"].is_string() ? busta["chiave"].get<std::string>() : "";
        std::string da;
        if (const Persona* chi = _stato->personaDi(chiave)) da = chi->email;

        Json dati;
        Json voceStorico = Json::object();
        try {
            const Stato::Aperta aperta = Stato::_apri(_p, busta);
            // Counted against the signer only once its signature holds.
            if (!aperta.errore) _limita(aperta.chiave);
            voceStorico["oggetto"] = aperta.errore ? std::string() : oggettoDi(tipo, aperta.dati, *_stato);
            dati = _stato->applica(busta);
        } catch (const std::exception& e) {
            throw Rifiuto{Codice::UnprocessableEntity, e.what()};
        }
        if (da.empty()) {
            if (const Persona* chi = _stato->personaDi(chiave)) da = chi->email;
        }
        const std::int64_t seq = _seqMassimo + 1;
        Json record = Json::object();
        record["seq"] = seq;
        record["busta"] = busta;
        try {
            _archivio->aggiungiVoce(seq, record);
        } catch (const std::exception&) {
            // Not on disk: the state that took the entry in is rebuilt from what is.
            _scritturaFallita = true;
            try {
                _caricaRegistro();
            } catch (const std::exception& e) {
                qCCritical(logPostino) << "registro non ricaricato:" << e.what();
            }
            throw;
        }
        const std::string testo = (_seq.empty() ? "" : ",") + std::to_string(seq);
        crypto_hash_sha256_update(&_hashSeq, reinterpret_cast<const unsigned char*>(testo.data()), testo.size());
        _seq.push_back(seq);
        _seqMassimo = seq;

        Json storia = Json::object();
        storia["evento"] = "registro";
        storia["quando"] = adesso();
        storia["tipo"] = tipo;
        storia["oggetto"] = voceStorico["oggetto"];
        storia["da"] = da;
        _dopoAggiunta(record, busta, storia);

        Json out = Json::object();
        out["seq"] = seq;
        return rispostaJson(out);
    } catch (const Rifiuto& r) {
        return rispostaErrore(r);
    } catch (const std::exception& e) {
        return rispostaGuasto(e);
    }
}

void Postino::_dopoAggiunta(const Json& record, const Json&, const Json& voceStorico) {
    Json m = Json::object();
    m["tipo"] = "registro";
    m["voci"] = Json::array({record});
    m["impronta"] = _impronta();
    _aTutti(m);
    _storico(voceStorico);
    _abbinamentiGestiti();
    _chiudiEsclusi();
}

}  // namespace olmavanti::postino
