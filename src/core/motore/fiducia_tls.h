#pragma once
// Trust in the relay's certificate: the system's authorities, or a certificate pinned by its
// SHA-256 fingerprint (a self-signed relay). With a pin, only that certificate is accepted, even
// one the authorities would trust; a mismatch fails the connection with a message that says so.
#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <optional>
#include <string>

class QNetworkReply;

namespace olmavanti {

// The SHA-256 of a DER certificate as written in a configuration: 64 hex digits, colons and
// case free ("AB:CD:…" as openssl prints it). Throws std::invalid_argument when malformed.
QByteArray leggiImpronta(const std::string& testo);

// The message for a certificate other than the pinned one.
std::string erroreImpronta(const QSslCertificate& visto);

// Whether `c` is the pinned certificate.
bool certificatoFissato(const QSslCertificate& c, const QByteArray& impronta);

// TLS errors to ignore for the peer `c`: all of them when it is the pinned certificate, none
// otherwise (or without a pin).
QList<QSslError> erroriDaIgnorare(const QList<QSslError>& errori, const QSslCertificate& c,
                                  const std::optional<QByteArray>& impronta);

// The pin applied to one HTTP reply. On a mismatch the reply is aborted and its
// "erroreFiducia" property holds the message; use erroreRete() to report it.
void applicaFiducia(QNetworkReply* r, const std::optional<QByteArray>& impronta);
std::string erroreRete(const QObject* r, const QString& predefinito);

// The same for a WebSocket (a template: the agent's tool does without WebSockets). The check
// runs when the connection opens, before anything is sent on it.
template <class Socket>
void applicaFiduciaWs(Socket* ws, const std::optional<QByteArray>& impronta) {
    if (!impronta) return;
    const QByteArray pin = *impronta;
    QObject::connect(ws, &Socket::sslErrors, ws, [ws, pin](const QList<QSslError>& errori) {
        const QSslCertificate c = ws->sslConfiguration().peerCertificate();
        if (certificatoFissato(c, pin))
            ws->ignoreSslErrors(errori);
        else
            ws->setProperty("erroreFiducia", QString::fromStdString(erroreImpronta(c)));
    });
    QObject::connect(ws, &Socket::connected, ws, [ws, pin] {
        const QSslCertificate c = ws->sslConfiguration().peerCertificate();
        if (certificatoFissato(c, pin)) return;
        ws->setProperty("erroreFiducia", QString::fromStdString(erroreImpronta(c)));
        ws->abort();
    });
}

}  // namespace olmavanti
