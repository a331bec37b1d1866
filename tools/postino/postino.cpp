#include "postino.h"

#include <QDir>
#include <QFile>
#include <QHttpServerRequest>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QWebSocket>

#include "core/stato/stato.h"

#include "scarica.h"

Q_LOGGING_CATEGORY(logPostino, "olmavanti.postino")

namespace olmavanti::postino {

namespace {
// History records kept on disk.
constexpr std::size_t kStoricoSuDisco = 1000;
}  // namespace

QHttpServerResponse rispostaJson(const Json& corpo, QHttpServerResponder::StatusCode stato) {
    return QHttpServerResponse(QByteArrayLiteral("application/json"), QByteArray::fromStdString(corpo.dump()), stato);
}

QHttpServerResponse rispostaErrore(QHttpServerResponder::StatusCode stato, const std::string& messaggio) {
    Json e = Json::object();
    e["errore"] = messaggio;
    return rispostaJson(e, stato);
}

Json corpoOggetto(const QHttpServerRequest& richiesta) {
    const QByteArray corpo = richiesta.body();
    if (corpo.size() > kCorpoMassimo)
        throw Rifiuto{QHttpServerResponder::StatusCode::PayloadTooLarge,
                      "corpo troppo grande (oltre " + std::to_string(kCorpoMassimo) + " byte)"};
    Json j;
    try {
        j = analizzaJson(std::string_view(corpo.constData(), static_cast<std::size_t>(corpo.size())));
    } catch (const std::exception& e) {
        throw Rifiuto{QHttpServerResponder::StatusCode::BadRequest,
                      std::string("corpo non valido: serve un oggetto JSON (") + e.what() + ")"};
    }
    if (!j.is_object())
        throw Rifiuto{QHttpServerResponder::StatusCode::BadRequest, "corpo non valido: serve un oggetto JSON"};
    return j;
}

Postino::Postino(Opzioni opzioni, QObject* parent) : QObject(parent), _o(std::move(opzioni)), _p(Sodio::contesto()) {}

Postino::~Postino() {
    for (auto& [ws, s] : _sessioni) {
        ws->disconnect(this);
        ws->abort();
        delete ws;
    }
}

quint16 Postino::avvia() {
    if (_o.dati.isEmpty()) throw std::runtime_error("manca la cartella dei dati");
    if (!QDir().mkpath(_o.dati)) throw std::runtime_error("impossibile creare " + _o.dati.toStdString());
    if (_o.pagina < 1) throw std::runtime_error("la pagina deve avere almeno una voce");
    _caricaRegistro();
    _caricaAbbinamenti();
    _caricaRichieste();
    if (auto s = _leggi(QStringLiteral("storico")); s && s->is_array())
        for (auto& v : *s) _voci.push_back(std::move(v));

    _server.setMissingHandler([](const QHttpServerRequest& r, QHttpServerResponder&& risposta) {
        rispostaErrore(QHttpServerResponder::StatusCode::NotFound,
                       "percorso sconosciuto: " + r.url().path().toStdString())
            .write(std::move(risposta));
    });
    _stradaRegistro();
    _stradaAbbinamenti();
    _stradaDispositivi();
    _stradaRichieste();
    _stradaProposte();
    if (!_o.rilasci.isEmpty()) {
        if (!QDir(_o.rilasci).exists())
            throw std::runtime_error("la cartella dei rilasci non esiste: " + _o.rilasci.toStdString());
        registraScarica(_server, _o.rilasci);
    }
    // The application offers the relay's base address as the page to download a release by hand.
    _server.route("/", QHttpServerRequest::Method::Get, [this](const QHttpServerRequest&) {
        return QHttpServerResponse(QByteArrayLiteral("text/html; charset=utf-8"), paginaDownload(_o.rilasci));
    });
    const quint16 porta = _server.listen(_o.indirizzo, _o.porta);
    if (porta == 0)
        throw std::runtime_error("impossibile ascoltare su " + _o.indirizzo.toString().toStdString() + ":" +
                                 std::to_string(_o.porta));
    return porta;
}

std::optional<Json> Postino::_leggi(const QString& nome) const {
    QFile f(_o.dati + QLatin1Char('/') + nome + QStringLiteral(".json"));
    if (!f.exists()) return std::nullopt;
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("impossibile leggere " + f.fileName().toStdString());
    const QByteArray b = f.readAll();
    try {
        return analizzaJson(std::string_view(b.constData(), static_cast<std::size_t>(b.size())));
    } catch (const std::exception& e) {
        throw std::runtime_error(f.fileName().toStdString() + " non è JSON valido: " + e.what());
    }
}

void Postino::_scrivi(const QString& nome, const Json& contenuto) const {
    // QSaveFile writes a temporary file, syncs it and renames it over the old one.
    QSaveFile f(_o.dati + QLatin1Char('/') + nome + QStringLiteral(".json"));
    const QByteArray b = QByteArray::fromStdString(contenuto.dump());
    if (!f.open(QIODevice::WriteOnly) || f.write(b) != b.size() || !f.commit())
        throw std::runtime_error("impossibile scrivere " + f.fileName().toStdString() + ": " +
                                 f.errorString().toStdString());
}

void Postino::_storico(Json voce) {
    _voci.push_back(voce);
    if (_voci.size() > kStoricoSuDisco) _voci.erase(_voci.begin(), _voci.end() - kStoricoSuDisco);
    try {
        _scrivi(QStringLiteral("storico"), Json(_voci));
    } catch (const std::exception& e) {
        qCWarning(logPostino) << e.what();
    }
    Json m = Json::object();
    m["tipo"] = "storico";
    m["voci"] = Json::array({voce});
    const QString testo = QString::fromStdString(m.dump());
    for (auto& [ws, s] : _sessioni)
        if (s.pub && _vedeStorico(*s.pub, voce)) ws->sendTextMessage(testo);
}

bool Postino::_vedeStorico(const std::string& pub, const Json& voce) const {
    // A record about an item goes to those who may approve it; one about a proposal to the owners.
    const Persona* chi = _stato->personaDi(pub);
    if (!chi || !_stato->dispositivi().contiene(pub)) return false;
    const std::string evento = voce.value("evento", "");
    if (evento == "proposta" || evento == "proposta-esito") return _stato->eTitolare(chi->email);
    bool perVoce = false;
    for (const char* campo : {"voce", "consegnata"}) {
        auto it = voce.find(campo);
        if (it == voce.end() || !it->is_string()) continue;
        perVoce = true;
        if (_stato->puoApprovare(chi->email, it->get_ref<const std::string&>())) return true;
    }
    return !perVoce;
}

}  // namespace olmavanti::postino
