#pragma once
// A scripted relay inside the test process, on a real 127.0.0.1 port: serves a given ledger
// (optionally with a wrong fingerprint, an endless "altre", or another status), greets every
// WebSocket login and then sends the frames a test gives it, exactly as written.
#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QUrlQuery>
#include <QWebSocket>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/proto/protocollo.h"
#include "core/stato/stato.h"

namespace olmavanti::prova {

class PostinoFinto {
public:
    // The ledger served by GET "/v1/registro?da=".
    std::vector<Json> registro;
    std::size_t pagina = 1000;
    // Fingerprint sent: unset = the right one; set to nullopt = none at all.
    std::optional<std::optional<std::string>> impronta;
    // The first this many ledger answers carry a wrong fingerprint.
    int improntaSbagliataPerLe = 0;
    bool altreSempre = false;
    // When set, GET "/v1/registro" answers with this status and body.
    std::optional<std::pair<int, QByteArray>> rispostaRegistro;
    // Frames sent after "benvenuto", as they are; then the socket is closed if asked.
    std::vector<QString> dopoBenvenuto;
    bool chiudiDopoBenvenuto = false;

    // The answer of GET "/v1/abbinamenti/<id>" (404 when unset); POST "/v1/abbinamenti" answers
    // with the id "i1" and the posted key's code.
    std::optional<Json> statoAbbinamento;
    // Every body posted to "/v1/risposte", "/v1/depositi" and "/v1/registro", by path.
    std::vector<std::pair<std::string, Json>> scritti;

    // What happened.
    std::vector<std::int64_t> richiesteDa;  // "da" of every ledger read
    int accessi = 0;
    int ping = 0;
    std::vector<qint64> momentiAccesso;  // ms since start, of each login

    PostinoFinto() {
        _orologio.start();
        _server.route("/v1/registro", QHttpServerRequest::Method::Get,
                      [this](const QHttpServerRequest& r) { return _leggi(r); });
        _server.route("/v1/dispositivi/ws", [](const QHttpServerRequest&, QHttpServerResponder&&) {});
        _server.route("/v1/abbinamenti", QHttpServerRequest::Method::Post, [](const QHttpServerRequest& r) {
            const Json c = Json::parse(r.body().toStdString(), nullptr, false);
            Json out = {{"id", "i1"}, {"codice", codiceAbbinamento(c.value("pub", ""))}};
            return QHttpServerResponse(QByteArrayLiteral("application/json"), QByteArray::fromStdString(out.dump()));
        });
        _server.route("/v1/abbinamenti/<arg>", QHttpServerRequest::Method::Get,
                      [this](const QString&, const QHttpServerRequest&) {
                          if (!statoAbbinamento) return QHttpServerResponse(QHttpServerResponder::StatusCode::NotFound);
                          return QHttpServerResponse(QByteArrayLiteral("application/json"),
                                                     QByteArray::fromStdString(statoAbbinamento->dump()));
                      });
        for (const char* percorso : {"/v1/risposte", "/v1/depositi", "/v1/registro"})
            _server.route(percorso, QHttpServerRequest::Method::Post, [this, percorso](const QHttpServerRequest& r) {
                scritti.emplace_back(percorso, Json::parse(r.body().toStdString(), nullptr, false));
                return QHttpServerResponse(QByteArrayLiteral("application/json"), QByteArrayLiteral("{}"));
            });
        QObject::connect(&_server, &QAbstractHttpServer::newWebSocketConnection, &_server, [this] { _nuova(); });
        _porta = _server.listen(QHostAddress::LocalHost, 0);
    }
    ~PostinoFinto() {
        for (QWebSocket* ws : _socket) {
            ws->disconnect();
            ws->abort();
            delete ws;
        }
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(_porta); }

    void inviaATutti(const QString& frame) {
        for (QWebSocket* ws : _socket) ws->sendTextMessage(frame);
    }
    int aperte() const { return static_cast<int>(_socket.size()); }

private:
    QHttpServerResponse _leggi(const QHttpServerRequest& r) {
        const std::int64_t da = r.query().queryItemValue(QStringLiteral("da")).toLongLong();
        richiesteDa.push_back(da);
        if (rispostaRegistro)
            return QHttpServerResponse(QByteArrayLiteral("application/json"), rispostaRegistro->second,
                                       static_cast<QHttpServerResponder::StatusCode>(rispostaRegistro->first));
        Json voci = Json::array();
        bool altre = altreSempre;
        std::vector<std::int64_t> tutti;
        for (const Json& rec : registro) {
            const std::int64_t s = rec["seq"].get<std::int64_t>();
            tutti.push_back(s);
            if (s <= da) continue;
            if (voci.size() == pagina) {
                altre = true;
                continue;
            }
            voci.push_back(rec);
        }
        Json out = Json::object();
        out["voci"] = voci;
        out["altre"] = altre;
        if (improntaSbagliataPerLe > 0) {
            --improntaSbagliataPerLe;
            out["impronta"] = "0123456789abcdef0123456789abcdef";
        } else if (!impronta)
            out["impronta"] = improntaVista(tutti);
        else if (*impronta)
            out["impronta"] = **impronta;
        return QHttpServerResponse(QByteArrayLiteral("application/json"), QByteArray::fromStdString(out.dump()));
    }

    void _nuova() {
        while (_server.hasPendingWebSocketConnections()) {
            QWebSocket* ws = _server.nextPendingWebSocketConnection().release();
            _socket.push_back(ws);
            QObject::connect(ws, &QWebSocket::textMessageReceived, ws, [this, ws](const QString& t) {
                const Json m = Json::parse(t.toStdString(), nullptr, false);
                if (m.is_object() && m.value("tipo", "") == "ping") ++ping;
                if (!m.is_object() || m.value("tipo", "") != "accesso") return;
                ++accessi;
                momentiAccesso.push_back(_orologio.elapsed());
                ws->sendTextMessage(QStringLiteral("{\"tipo\":\"benvenuto\"}"));
                for (const QString& f : dopoBenvenuto) ws->sendTextMessage(f);
                if (chiudiDopoBenvenuto) ws->close();
            });
            QObject::connect(ws, &QWebSocket::disconnected, ws, [this, ws] {
                std::erase(_socket, ws);
                ws->deleteLater();
            });
            ws->sendTextMessage(QStringLiteral("{\"tipo\":\"sfida\",\"nonce\":\"n0nce\"}"));
        }
    }

    QHttpServer _server;
    quint16 _porta = 0;
    std::vector<QWebSocket*> _socket;
    QElapsedTimer _orologio;
};

}  // namespace olmavanti::prova
