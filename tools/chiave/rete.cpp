/*
 * Makes blocking HTTP calls to the relay (the postino) by spinning a local QEventLoop until the
 * reply finishes or a timer fires. Other Qt events, such as a standard-input notifier, keep
 * running during a call. chiama returns a Risposta whose stato is set only when an HTTP status
 * arrived; otherwise corpo holds a readable reason. oggetto turns a Risposta into a JSON object or
 * throws. jsonOScarto parses without throwing, and aspetta sleeps while events keep flowing.
 */
#include "rete.h"

#include "core/motore/fiducia_tls.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace chiave {

using olmavanti::Json;

Json Risposta::json() const {
    // An empty body reads as an empty object, so a bodyless 200 is accepted by oggetto.
    if (corpo.empty()) return Json::object();
    return jsonOScarto(corpo);
}

Json jsonOScarto(std::string_view testo) {
    try {
        return olmavanti::analizzaJson(testo);
    } catch (const Json::exception&) {
        // Callers test for this with is_discarded or is_object instead of catching an exception.
        return Json(Json::value_t::discarded);
    }
}

std::optional<QByteArray> improntaPostino() {
    // A self-signed relay's certificate, pinned by its SHA-256 (malformed: an error, never ignored).
    static const std::optional<QByteArray> pin = []() -> std::optional<QByteArray> {
        const QByteArray v = qgetenv("OLMAVANTI_POSTINO_IMPRONTA");
        if (v.isEmpty()) return std::nullopt;
        return olmavanti::leggiImpronta(v.toStdString());
    }();
    return pin;
}

Risposta chiama(const std::string& metodo, const std::string& base, const std::string& percorso,
                const std::optional<Json>& corpo, const std::map<std::string, std::string>& intestazioni,
                int limiteMs) {
    // Created once and never deleted, and shared by every call.
    static QNetworkAccessManager* rete = new QNetworkAccessManager();
    QNetworkRequest req(QUrl(QString::fromStdString(base + percorso)));
    req.setTransferTimeout(limiteMs);
    for (const auto& [k, v] : intestazioni)
        req.setRawHeader(QByteArray::fromStdString(k), QByteArray::fromStdString(v));
    QNetworkReply* r = nullptr;
    if (metodo == "POST") {
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        r = rete->post(req, QByteArray::fromStdString(corpo ? corpo->dump() : std::string("{}")));
    } else {
        r = rete->get(req);
    }
    olmavanti::applicaFiducia(r, improntaPostino());
    QEventLoop loop;
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A backstop one second past the transfer timeout, in case that timeout does not end the
    // reply.
    QTimer::singleShot(limiteMs + 1000, &loop, &QEventLoop::quit);
    // If the reply had already finished, its finished signal would have fired before the connect
    // above. Starting the loop would then wait for the backstop timer.
    if (!r->isFinished()) loop.exec();
    Risposta out;
    // A failure without an answer names the relay it tried: the address is the usual culprit.
    if (!r->isFinished()) {
        r->abort();
        out.corpo = "il postino " + base + " non risponde";
    } else {
        const QVariant codice = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Any HTTP status counts as an answer and its body is read. A missing status means a
        // network or TLS failure.
        if (codice.isValid()) {
            out.stato = codice.toInt();
            out.corpo = r->readAll().toStdString();
        } else {
            out.corpo = "postino " + base + " non raggiungibile: " + olmavanti::erroreRete(r, r->errorString()) +
                        " (--postino o $OLMAVANTI_POSTINO)";
        }
    }
    // deleteLater, because the reply may still deliver signals. It is freed on a later turn of the
    // event loop.
    r->deleteLater();
    return out;
}

Json oggetto(const Risposta& r) {
    // A stato of 0 means chiama got no HTTP answer, so its corpo already holds the reason.
    if (r.stato == 0) throw std::runtime_error(r.corpo);
    const Json j = r.json();
    if (r.stato == 200 && j.is_object()) return j;
    std::string perche = r.corpo;
    // For example, a 403 with {"errore":"vietato"} throws "postino 403: vietato". A 200 whose body
    // is not an object gets the fixed message instead.
    if (j.is_object() && j.contains("errore"))
        perche = j["errore"].is_string() ? j["errore"].get<std::string>() : j["errore"].dump();
    if (r.stato == 200) perche = "risposta non valida: serve un oggetto JSON";
    throw std::runtime_error("postino " + std::to_string(r.stato) + ": " + perche);
}

void aspetta(int ms) {
    // Runs events while waiting, unlike sleep, so notifiers and replies are still served.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace chiave
