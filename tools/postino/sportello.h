#pragma once
// The relay's listening socket, plain or TLS, with the limits an address open to the world
// needs: how many connections at once, and how large a request body may be, refused from the
// announced length or while the body arrives, before the HTTP server has buffered it.
#include <QObject>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <memory>

namespace olmavanti::postino {

struct LimitiSportello {
    int connessioni = 1000;              // open at once; beyond it, 503 and the door closes
    qsizetype corpo = 1024 * 1024;       // largest request body
    qsizetype intestazioni = 64 * 1024;  // largest request head
};

// The certificate and key (PEM files) checked against each other. Throws std::runtime_error
// with a message that names the file at fault.
QSslConfiguration configurazioneTls(const QString& certificato, const QString& chiave);

class Sportello : public QObject {
    Q_OBJECT
public:
    // `tls` empty: plain HTTP.
    Sportello(LimitiSportello limiti, std::optional<QSslConfiguration> tls, QObject* parent = nullptr);
    ~Sportello() override;

    // The server to hand to QHttpServer::bind once listening.
    QTcpServer* server() { return _server; }
    // New TLS connections use this configuration (a renewed certificate).
    void cambiaTls(const QSslConfiguration& c);
    int aperte() const { return _aperte; }

    // Called by the server for each connection it hands over; false: refused and closed here.
    bool accogli(QTcpSocket* s);

private:
    LimitiSportello _l;
    QTcpServer* _server = nullptr;
    int _aperte = 0;
};

}  // namespace olmavanti::postino
