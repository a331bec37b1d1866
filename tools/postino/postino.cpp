/*
 * Starts the relay and supplies what every road shares. avvia checks the data folder, its
 * permissions and the TLS options, opens the Archivio, loads ledger, pairings, requests and
 * history into memory, registers the roads through _strada, then listens through a Sportello and
 * binds the QHttpServer to it. rispostaErrore and rispostaGuasto turn a Rifiuto or a thrown
 * exception into a JSON status, and _limita keeps a token bucket per key. _storico keeps the
 * newest 1000 history records in memory and on disk and pushes each new one to the logged-in
 * WebSocket sessions allowed to see it.
 */
#include "postino.h"

#include <sys/stat.h>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpServerRequest>
#include <QLoggingCategory>
#include <QWebSocket>
#include <cmath>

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

QHttpServerResponse rispostaErrore(const Rifiuto& r) {
    QHttpServerResponse out = rispostaErrore(r.stato, r.messaggio);
    // Retry-After is set only for a positive wait in seconds, such as the one _limita computes.
    if (r.riprovaTra > 0) out.setHeader(QByteArrayLiteral("Retry-After"), QByteArray::number(r.riprovaTra));
    return out;
}

QHttpServerResponse rispostaGuasto(const std::exception& e) {
    qCWarning(logPostino) << e.what();
    // A storage failure is told apart by its type: 503 says nothing was recorded and the call can
    // be tried again; any other exception is a 500 carrying its message.
    if (dynamic_cast<const ErroreArchivio*>(&e))
        return rispostaErrore(QHttpServerResponder::StatusCode::ServiceUnavailable,
                              std::string("archivio non disponibile, nulla è stato registrato: ") + e.what());
    return rispostaErrore(QHttpServerResponder::StatusCode::InternalServerError, e.what());
}

Json corpoOggetto(const QHttpServerRequest& richiesta) {
    const QByteArray corpo = richiesta.body();
    // Size is checked before parsing: exactly kCorpoMassimo (1048576) bytes is accepted, one byte
    // more is a 413.
    if (corpo.size() > kCorpoMassimo)
        throw Rifiuto{QHttpServerResponder::StatusCode::PayloadTooLarge,
                      "corpo troppo grande (oltre " + std::to_string(kCorpoMassimo) + " byte)"};
    Json j;
    try {
        j = analizzaJson(std::string_view(corpo.constData(), static_cast<std::size_t>(corpo.size())));
    } catch (const std::exception& e) {
        // Parse errors become a 400 carrying the parser's message; a body that parses to an array,
        // string or number is refused just below.
        throw Rifiuto{QHttpServerResponder::StatusCode::BadRequest,
                      std::string("corpo non valido: serve un oggetto JSON (") + e.what() + ")"};
    }
    if (!j.is_object())
        throw Rifiuto{QHttpServerResponder::StatusCode::BadRequest, "corpo non valido: serve un oggetto JSON"};
    return j;
}

Postino::Postino(Opzioni opzioni, QObject* parent) : QObject(parent), _o(std::move(opzioni)), _p(Sodio::contesto()) {}

// Each socket is detached from this object before abort, so no signal it emits reaches a Postino
// being destroyed; the session map's keys are then deleted here.
Postino::~Postino() {
    for (auto& [ws, s] : _sessioni) {
        ws->disconnect(this);
        ws->abort();
        delete ws;
    }
}

namespace {

// A data folder (or database) that another user can write is refused: they could change the ledger.
void controllaPermessi(const QString& percorso) {
    struct stat st {};
    // A path that cannot be stat'ed, such as a database not yet created, passes, so the check only
    // bites once it exists. Mode 0775 has the group write bit and is refused, reported in octal as
    // 775.
    if (::stat(percorso.toLocal8Bit().constData(), &st) != 0) return;
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        throw std::runtime_error(percorso.toStdString() + " è scrivibile da altri utenti (permessi " +
                                 QString::number(st.st_mode & 07777, 8).toStdString() +
                                 "): togli loro la scrittura, per esempio chmod go-w " + percorso.toStdString());
}

std::int64_t oraMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

const char* nomeMetodo(QHttpServerRequest::Method m) {
    switch (m) {
        case QHttpServerRequest::Method::Get:
            return "GET";
        case QHttpServerRequest::Method::Post:
            return "POST";
        default:
            return "?";
    }
}

// Logs a line such as "POST /v1/registro 200 1.27 ms": elapsed nanoseconds divided by 10^6, with
// two decimals.
void registraRichiesta(const QHttpServerRequest& r, const char* percorso, QHttpServerResponse& risposta,
                       const QElapsedTimer& t) {
    // The road as registered, not the path: ids and queries stay out of the log.
    qCInfo(logPostino).noquote() << nomeMetodo(r.method()) << percorso << static_cast<int>(risposta.statusCode())
                                 << QString::number(static_cast<double>(t.nsecsElapsed()) / 1e6, 'f', 2) << "ms";
}

}  // namespace

quint16 Postino::avvia() {
    if (_o.dati.isEmpty()) throw std::runtime_error("manca la cartella dei dati");
    if (!QDir().mkpath(_o.dati)) throw std::runtime_error("impossibile creare " + _o.dati.toStdString());
    if (_o.pagina < 1) throw std::runtime_error("la pagina deve avere almeno una voce");
    // Both the folder and the database file inside it are checked before the Archivio opens it.
    controllaPermessi(_o.dati);
    controllaPermessi(_o.dati + QLatin1Char('/') + QLatin1String(kFileArchivio));
    std::optional<QSslConfiguration> tls;
    // The certificate and its key come as a pair: one given without the other stops startup.
    if (_o.certificato.isEmpty() != _o.chiaveCertificato.isEmpty())
        throw std::runtime_error("--certificato e --chiave-certificato vanno dati insieme");
    if (!_o.certificato.isEmpty())
        tls = configurazioneTls(_o.certificato, _o.chiaveCertificato);
    else if (!_o.indirizzo.isLoopback())
        throw std::runtime_error("HTTP in chiaro solo su 127.0.0.1: per ascoltare su " +
                                 _o.indirizzo.toString().toStdString() +
                                 " servono --certificato e --chiave-certificato (o un proxy inverso davanti)");
    // The Archivio throws ErroreArchivio if the database cannot be opened; the loads that follow
    // fill the in-memory state before listen, so the first request finds it complete.
    _archivio = std::make_unique<Archivio>(_o.dati);
    _caricaRegistro();
    _caricaAbbinamenti();
    _caricaRichieste();
    _voci = _archivio->storico();

    _server.setMissingHandler([](const QHttpServerRequest& r, QHttpServerResponder&& risposta) {
        QElapsedTimer t;
        t.start();
        QHttpServerResponse out = rispostaErrore(QHttpServerResponder::StatusCode::NotFound,
                                                 "percorso sconosciuto: " + r.url().path().toStdString());
        // Unknown paths are logged as "(sconosciuto)" so the requested path, with any ids in it,
        // stays out of the log.
        registraRichiesta(r, "(sconosciuto)", out, t);
        out.write(std::move(risposta));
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
    _strada("/", QHttpServerRequest::Method::Get, [this](const QHttpServerRequest&) {
        return QHttpServerResponse(QByteArrayLiteral("text/html; charset=utf-8"), paginaDownload(_o.rilasci));
    });
    // For a supervisor: 503 when storage does not answer.
    _strada("/salute", QHttpServerRequest::Method::Get, [this](const QHttpServerRequest&) {
        Json out = Json::object();
        const bool bene = _archivio->sano();
        out["stato"] = bene ? "ok" : "guasto";
        if (!bene) out["errore"] = "archivio non disponibile";
        return rispostaJson(
            out, bene ? QHttpServerResponder::StatusCode::Ok : QHttpServerResponder::StatusCode::ServiceUnavailable);
    });

    LimitiSportello limiti;
    limiti.connessioni = _o.connessioniMassime;
    limiti.corpo = kCorpoMassimo;
    // The Sportello has this object as its Qt parent, so it is deleted with the Postino; it caps
    // open connections and body size.
    _sportello = new Sportello(limiti, tls, this);
    if (!_sportello->server()->listen(_o.indirizzo, _o.porta))
        throw std::runtime_error("impossibile ascoltare su " + _o.indirizzo.toString().toStdString() + ":" +
                                 std::to_string(_o.porta) + ": " + _sportello->server()->errorString().toStdString());
    // The QHttpServer is bound only after listen succeeds; the port returned is the real one when
    // 0 was asked for.
    _server.bind(_sportello->server());
    return _sportello->server()->serverPort();
}

void Postino::ricaricaTls() {
    // Does nothing without TLS or before avvia has created the Sportello; a certificate that fails
    // to load is logged and the old configuration stays.
    if (!tls() || !_sportello) return;
    try {
        _sportello->cambiaTls(configurazioneTls(_o.certificato, _o.chiaveCertificato));
        qCInfo(logPostino) << "certificato ricaricato";
    } catch (const std::exception& e) {
        qCWarning(logPostino) << "certificato non ricaricato, resta il precedente:" << e.what();
    }
}

void Postino::_strada(const char* percorso, QHttpServerRequest::Method metodo,
                      std::function<QHttpServerResponse(const QHttpServerRequest&)> f) {
    // percorso is kept as a pointer in the lambda and read at every request, so it must live as
    // long as the server; the callers shown pass string literals.
    _server.route(percorso, metodo, [percorso, f = std::move(f)](const QHttpServerRequest& r) {
        QElapsedTimer t;
        t.start();
        QHttpServerResponse out = f(r);
        registraRichiesta(r, percorso, out, t);
        return out;
    });
}

void Postino::_strada(const char* percorso, QHttpServerRequest::Method metodo,
                      std::function<QHttpServerResponse(const QString&, const QHttpServerRequest&)> f) {
    _server.route(percorso, metodo, [percorso, f = std::move(f)](const QString& a, const QHttpServerRequest& r) {
        QElapsedTimer t;
        t.start();
        QHttpServerResponse out = f(a, r);
        registraRichiesta(r, percorso, out, t);
        return out;
    });
}

void Postino::_limita(const std::string& chi) const {
    // A bucket per key: full at richiesteAlMinuto, refilled at that rate.
    const double capienza = _o.richiesteAlMinuto;
    const double alMs = capienza / 60000.0;
    const std::int64_t ora = oraMs();
    // Past 100000 keys, buckets that would be full by now are dropped: forgetting them changes
    // nothing, since a new bucket also starts full.
    if (_secchi.size() > 100'000) {
        std::erase_if(_secchi, [&](const auto& v) {
            return v.second.gettoni + static_cast<double>(ora - v.second.quandoMs) * alMs >= capienza;
        });
    }
    // A new key starts with a full bucket; an existing one keeps its count and is refilled below
    // by the time since its last request, capped at capienza.
    auto [it, nuovo] = _secchi.try_emplace(chi, Secchio{capienza, ora});
    Secchio& s = it->second;
    s.gettoni = std::min(capienza, s.gettoni + static_cast<double>(ora - s.quandoMs) * alMs);
    s.quandoMs = ora;
    if (s.gettoni >= 1.0) {
        s.gettoni -= 1.0;
        return;
    }
    // The wait is the time to earn back the missing part of a token, rounded up to whole seconds:
    // with 0.4 tokens left, the missing 0.6 at 0.01 per ms takes 60 ms, reported as 1 second.
    const auto attesa = static_cast<std::int64_t>(std::ceil((1.0 - s.gettoni) / alMs / 1000.0));
    throw Rifiuto{QHttpServerResponder::StatusCode::TooManyRequests,
                  "troppe richieste: riprova tra " + std::to_string(attesa) + " secondi",
                  std::max<std::int64_t>(1, attesa)};
}

void Postino::_storico(Json voce) {
    _voci.push_back(voce);
    // Memory keeps the newest kStoricoSuDisco (1000) records, the same number the archive is told
    // to keep: at 1001 records the oldest is erased.
    if (_voci.size() > kStoricoSuDisco) _voci.erase(_voci.begin(), _voci.end() - kStoricoSuDisco);
    // History is a courtesy: a record lost to a storage failure does not undo what it tells.
    try {
        _archivio->aggiungiStorico(voce, kStoricoSuDisco);
    } catch (const std::exception& e) {
        qCWarning(logPostino) << e.what();
    }
    // Each new record goes out at once as {"tipo":"storico","voci":[voce]}, only to sessions that
    // have logged in and may see it; it is pushed even when saving it failed.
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
    // Only a key that belongs to a person and is still among the group's devices sees anything.
    if (!chi || !_stato->dispositivi().contiene(pub)) return false;
    const std::string evento = voce.value("evento", "");
    if (evento == "proposta" || evento == "proposta-esito") return _stato->eTitolare(chi->email);
    bool perVoce = false;
    // A record naming an item in "voce" or "consegnata" is seen by whoever may approve either
    // item; a record naming neither is seen by every device that passed the check above.
    for (const char* campo : {"voce", "consegnata"}) {
        auto it = voce.find(campo);
        if (it == voce.end() || !it->is_string()) continue;
        perVoce = true;
        if (_stato->puoApprovare(chi->email, it->get_ref<const std::string&>())) return true;
    }
    return !perVoce;
}

}  // namespace olmavanti::postino
