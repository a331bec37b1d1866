// The devices' WebSocket "/v1/dispositivi/ws": "sfida" with a fresh nonce, "accesso" checked
// against the group's devices, "benvenuto", "ping"; pushes go to logged-in devices only.
#include <sodium.h>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QLoggingCategory>
#include <QWebSocket>

#include "core/stato/stato.h"
#include "postino.h"

Q_DECLARE_LOGGING_CATEGORY(logPostino)

namespace olmavanti::postino {

namespace {

const char* const kPercorsoWs = "/v1/dispositivi/ws";

// QHttpServer 6.4 hands a WebSocket upgrade on to `newWebSocketConnection` only when the path
// has a route whose responder writes nothing for the upgrade; everything else gets a 400.
// (Qt 6.8 replaced this with addWebSocketUpgradeVerifier: only this function changes.)
void serviWebSocket(QHttpServer& server, const char* percorso, QObject* contesto, std::function<void()> nuova) {
    server.route(percorso, [](const QHttpServerRequest& r, QHttpServerResponder&& risposta) {
        if (r.value("Upgrade").toLower() == "websocket") return;
        rispostaErrore(QHttpServerResponder::StatusCode::BadRequest, "qui si parla solo WebSocket")
            .write(std::move(risposta));
    });
    QObject::connect(&server, &QAbstractHttpServer::newWebSocketConnection, contesto, std::move(nuova));
}

}  // namespace

void Postino::_stradaDispositivi() {
    serviWebSocket(_server, kPercorsoWs, this, [this] { _nuovaConnessione(); });
}

void Postino::_invia(QWebSocket* ws, const Json& m) {
    ws->sendTextMessage(QString::fromStdString(m.dump()));
}

void Postino::_aTutti(const Json& m) {
    const QString testo = QString::fromStdString(m.dump());
    for (auto& [ws, s] : _sessioni)
        if (s.pub) ws->sendTextMessage(testo);
}

void Postino::_nuovaConnessione() {
    while (_server.hasPendingWebSocketConnections()) {
        QWebSocket* ws = _server.nextPendingWebSocketConnection().release();
        if (!ws) continue;
        ws->setParent(this);
        ws->setMaxAllowedIncomingMessageSize(static_cast<quint64>(kCorpoMassimo));
        ws->setMaxAllowedIncomingFrameSize(static_cast<quint64>(kCorpoMassimo));
        unsigned char casuali[32];
        randombytes_buf(casuali, sizeof casuali);
        Sessione s;
        s.nonce = b64u(std::span<const unsigned char>(casuali, sizeof casuali));
        _sessioni[ws] = s;
        connect(ws, &QWebSocket::textMessageReceived, this, [this, ws](const QString& t) { _frame(ws, t); });
        connect(ws, &QWebSocket::disconnected, this, [this, ws] {
            _sessioni.erase(ws);
            ws->deleteLater();
        });
        Json sfida = Json::object();
        sfida["tipo"] = "sfida";
        sfida["nonce"] = s.nonce;
        _invia(ws, sfida);
    }
}

void Postino::_frame(QWebSocket* ws, const QString& testo) {
    auto it = _sessioni.find(ws);
    if (it == _sessioni.end()) return;
    Json m;
    try {
        m = analizzaJson(testo.toStdString());
    } catch (const std::exception&) {
    }
    if (!m.is_object() || !m.contains("tipo") || !m["tipo"].is_string()) {
        Json e = Json::object();
        e["tipo"] = "errore";
        e["errore"] = "messaggio non valido: serve un oggetto JSON con \"tipo\"";
        _invia(ws, e);
        return;
    }
    const std::string tipo = m["tipo"].get<std::string>();
    if (tipo == "accesso") {
        _accesso(ws, m);
    } else if (tipo == "ping") {
        // Keeps the connection in use; nothing to answer.
    } else {
        qCDebug(logPostino) << "messaggio ignorato:" << QString::fromStdString(tipo);
    }
}

void Postino::_accesso(QWebSocket* ws, const Json& m) {
    Sessione& s = _sessioni[ws];
    if (s.pub) return;  // already logged in
    auto rifiuta = [&](const std::string& perche) {
        Json e = Json::object();
        e["tipo"] = "errore";
        e["errore"] = "accesso rifiutato: " + perche;
        _invia(ws, e);
        ws->close(QWebSocketProtocol::CloseCodePolicyViolated);
    };
    if (s.nonce.empty()) return rifiuta("sfida già usata");
    const std::string nonce = std::exchange(s.nonce, std::string());
    const Json pub = m.value("pub", Json());
    const Json firma = m.value("firma", Json());
    if (!pub.is_string() || !firma.is_string()) return rifiuta("mancano pub o firma");
    try {
        if (!Protocollo::verifica(ub64u(pub.get<std::string>()), ub64u(firma.get<std::string>()),
                                  Protocollo::messaggioSfida(nonce)))
            return rifiuta("firma della sfida non valida");
    } catch (const ErroreProtocollo& e) {
        return rifiuta(e.what());
    }
    if (!_stato->dispositivi().contiene(pub.get<std::string>())) return rifiuta("dispositivo non nel gruppo");
    // The device list alone is not enough: its person may have expired.
    if (!_stato->personaDi(pub.get<std::string>())) return rifiuta("la persona di questo dispositivo non è attiva");
    s.pub = pub.get<std::string>();
    Json b = Json::object();
    b["tipo"] = "benvenuto";
    _invia(ws, b);
    // Pairings still waiting, for a device that was away when they were filed.
    for (const Json& a : _abbinamenti)
        if (!a.value("gestito", false) && !_abbinamentoApprovato(a) && !_abbinamentoScaduto(a))
            _invia(ws, _messaggioAbbinamento(a));
    // Requests and proposals still waiting.
    _inAttesaPer(ws, *s.pub);
    _proposteInAttesaPer(ws, *s.pub);
}

void Postino::_chiudiEsclusi() {
    // A device removed from the group loses its connection.
    for (auto& [ws, s] : _sessioni)
        if (s.pub && (!_stato->dispositivi().contiene(*s.pub) || !_stato->personaDi(*s.pub))) {
            s.pub.reset();
            ws->close(QWebSocketProtocol::CloseCodePolicyViolated);
        }
}

}  // namespace olmavanti::postino
