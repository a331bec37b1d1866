/*
 * Puts a connection gate in front of an HTTP server. Sportello owns a plain or TLS listening
 * server whose nextPendingConnection override hands each new socket to Sportello::accogli. Past
 * the connection limit, the socket gets a raw 503 and is closed. Otherwise a Lettore becomes the
 * socket's child: it peeks at incoming bytes without consuming them, follows the request framing,
 * and answers 408, 413 or 431 through rifiuta when a limit is broken. configurazioneTls builds the
 * TLS configuration from PEM files after checking that the key matches the certificate.
 */
#include "sportello.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <QFile>
#include <QLoggingCategory>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>
#include <nlohmann/json.hpp>
#include <stdexcept>

Q_DECLARE_LOGGING_CATEGORY(logPostino)

namespace olmavanti::postino {

namespace {

// A request must arrive whole within this time of its first byte; a connection with nothing to
// say is closed after the longer one (WebSocket connections are not watched: they have pings).
constexpr int kRichiestaMs = 30'000;
// A Lettore waits with kInattivaMs and switches to kRichiestaMs at the first non-blank byte of a
// head. The shorter timer then covers head and body together, and the request's end restores the
// idle one.
constexpr int kInattivaMs = 300'000;
// After a refusal, what the client still sends is read and dropped for this long, so that the
// refusal is not lost to a reset.
constexpr int kScaricoMs = 2'000;

// Writes a whole HTTP/1.1 response by hand, because the HTTP server no longer answers on this
// socket. The body is {"errore": ...} serialised by nlohmann, so the message is JSON-escaped, and
// Content-Length is that body's byte count. Example: 413 gives "HTTP/1.1 413 Payload Too Large"
// followed by the headers.
QByteArray rispostaGrezza(int codice, const char* frase, const std::string& errore) {
    nlohmann::json e = nlohmann::json::object();
    e["errore"] = errore;
    const QByteArray corpo = QByteArray::fromStdString(e.dump());
    return "HTTP/1.1 " + QByteArray::number(codice) + ' ' + frase +
           "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
           QByteArray::number(corpo.size()) + "\r\n\r\n" + corpo;
}

// Answers and closes a connection the HTTP server will no longer read.
void rifiuta(QTcpSocket* s, int codice, const char* frase, const std::string& errore) {
    qCInfo(logPostino).noquote() << "connessione da" << s->peerAddress().toString() << "rifiutata:" << codice
                                 << QString::fromStdString(errore);
    // Drops every readyRead slot on the socket, the Lettore's and the HTTP server's included, so
    // nothing parses further input; the new slot only throws it away.
    QObject::disconnect(s, &QTcpSocket::readyRead, nullptr, nullptr);
    QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->skip(s->bytesAvailable()); });
    s->write(rispostaGrezza(codice, frase, errore));
    // disconnectFromHost sends what is pending through the TLS layer and then closes; a raw
    // shutdown on the descriptor would skip that layer.
    if (qobject_cast<QSslSocket*>(s)) {
        s->disconnectFromHost();
    } else {
        // Half-close once the answer is out, drain what is still coming, then close.
        auto chiudiScrittura = [s] {
            // SHUT_WR sends a FIN only once Qt's write buffer is empty. The socket can still read,
            // so the client's further bytes are drained instead of causing a reset.
            if (s->bytesToWrite() == 0 && s->socketDescriptor() >= 0)
                ::shutdown(static_cast<int>(s->socketDescriptor()), SHUT_WR);
        };
        QObject::connect(s, &QTcpSocket::bytesWritten, s, chiudiScrittura);
        s->flush();
        // Called directly as well as on bytesWritten, because flush may already have sent
        // everything and then no bytesWritten signal would come.
        chiudiScrittura();
    }
    // Whatever happens, the socket is aborted after kScaricoMs. The timer's context is s, so it
    // never fires on a deleted socket.
    QTimer::singleShot(kScaricoMs, s, [s] { s->abort(); });
}

// Follows the HTTP framing of what a connection sends, ahead of the HTTP server, counting
// body bytes (plain or chunked) so that an oversized body is refused as soon as it shows.
class Lettore : public QObject {
public:
    // Parented to the socket and deleted with it. _l refers to the Sportello's limits, so the
    // Sportello must outlive every Lettore.
    Lettore(QTcpSocket* s, const LimitiSportello& l) : QObject(s), _s(s), _l(l) {
        _tempo.setSingleShot(true);
        connect(&_tempo, &QTimer::timeout, this, [this] {
            // No byte of a head means an idle connection, which is aborted silently. A head or
            // body that has started and not finished gets a 408.
            if (_fase == Fase::Testa && _testa.isEmpty()) {
                _s->abort();
                return;
            }
            rifiuta(_s, 408, "Request Timeout", "richiesta non arrivata per intero in tempo");
            // Set after rifiuta so that _leggi ignores all later bytes.
            _fase = Fase::Libero;
        });
        _tempo.start(kInattivaMs);
        // accogli runs before the HTTP server receives the socket, so this slot is connected
        // first, and Qt calls slots in connection order: limits are checked before the server
        // reads.
        connect(s, &QTcpSocket::readyRead, this, [this] { _leggi(); });
    }

private:
    enum class Fase { Testa, Corpo, PezzoTesta, PezzoDati, PezzoFine, Coda, Libero };

    void _leggi() {
        if (_fase == Fase::Libero) return;
        // peek leaves the bytes in the socket for the HTTP server to read.
        const QByteArray nuovi = _s->peek(_s->bytesAvailable());
        qsizetype i = 0;
        while (i < nuovi.size() && _fase != Fase::Libero) i += _consuma(nuovi.constData() + i, nuovi.size() - i);
    }

    void _inizio() {
        // Restarts only when coming from the idle interval or a stopped timer, so later pieces of
        // the same head do not push the deadline back.
        if (!_tempo.isActive() || _tempo.interval() != kRichiestaMs) _tempo.start(kRichiestaMs);
    }
    // The request is complete: wait for the next head under the idle timeout.
    void _fine() {
        _fase = Fase::Testa;
        _tempo.start(kInattivaMs);
    }
    // The timer is stopped so that no 408 follows the 413; rifiuta's own timer closes the socket.
    void _troppo(const std::string& cosa) {
        _fase = Fase::Libero;
        _tempo.stop();
        rifiuta(_s, 413, "Payload Too Large", cosa + " troppo grande (oltre " + std::to_string(_l.corpo) + " byte)");
    }

    // Takes what it can of `n` bytes; returns how many it used.
    qsizetype _consuma(const char* p, qsizetype n) {
        switch (_fase) {
            case Fase::Testa: {
                // Only before a head starts are CR and LF skipped, and only the first other byte
                // starts the request timer.
                if (_testa.isEmpty()) {
                    // Blank lines between requests are allowed.
                    qsizetype k = 0;
                    while (k < n && (p[k] == '\r' || p[k] == '\n')) ++k;
                    if (k) return k;
                    _inizio();
                }
                const qsizetype prima = _testa.size();
                // Takes at most intestazioni + 4 bytes in total, so a head at the limit still fits
                // its "\r\n\r\n". Example: with a limit of 65536, a terminator ending at byte
                // 65540 is accepted.
                _testa.append(p, std::min(n, _l.intestazioni + 4 - prima));
                // The search starts 3 bytes before the new data so that a terminator split across
                // reads is found, for example "\r\n\r" followed by "\n".
                const qsizetype fine = _testa.indexOf("\r\n\r\n", std::max<qsizetype>(0, prima - 3));
                if (fine < 0) {
                    // Only a buffer past the limit with no terminator is refused; a shorter one
                    // waits for more bytes.
                    if (_testa.size() > _l.intestazioni) {
                        _fase = Fase::Libero;
                        _tempo.stop();
                        rifiuta(_s, 431, "Request Header Fields Too Large", "intestazioni troppo lunghe");
                    }
                    return _testa.size() - prima;
                }
                // Counts only this call's bytes up to and including the terminator. Example: prima
                // 10 and fine 20 give 14. The rest goes back to the loop for the body.
                const qsizetype usati = fine + 4 - prima;
                _testa.truncate(fine);
                _intestazioni();
                _testa.clear();
                return usati;
            }
            case Fase::Corpo: {
                // Bytes past _resto belong to the next request's head, since requests may be
                // pipelined.
                const qsizetype k = std::min(n, _resto);
                _resto -= k;
                if (_resto == 0) _fine();
                return k;
            }
            case Fase::PezzoTesta:
            case Fase::Coda: {
                // Chunk-size lines and trailer lines are gathered up to '\n' and may span several
                // reads; _riga is capped at 1024 bytes.
                const char* a = static_cast<const char*>(memchr(p, '\n', static_cast<std::size_t>(n)));
                const qsizetype k = a ? (a - p) + 1 : n;
                _riga.append(p, k);
                if (_riga.size() > 1024) {
                    _troppo("riga di un corpo a pezzi");
                    return k;
                }
                if (!a) return k;
                // trimmed also strips the line's '\r'.
                const QByteArray riga = _riga.trimmed();
                _riga.clear();
                if (_fase == Fase::Coda) {
                    if (riga.isEmpty()) _fine();
                    return k;
                }
                bool ok = false;
                // Chunk extensions after ';' are dropped and the size is read as hex, so "1a;x=y"
                // gives 26. A malformed or overflowing size leaves ok false and is refused.
                const qlonglong quanto = riga.split(';').value(0).trimmed().toLongLong(&ok, 16);
                // The single chunk size is tested before the sum, so _totale + quanto stays within
                // two limits and cannot overflow.
                if (!ok || quanto < 0 || quanto > _l.corpo || _totale + quanto > _l.corpo) {
                    _troppo("corpo");
                    return k;
                }
                _totale += quanto;
                // A zero-size chunk ends the data; trailer lines follow until a blank one.
                if (quanto == 0) {
                    _fase = Fase::Coda;
                } else {
                    _resto = quanto;
                    _fase = Fase::PezzoDati;
                }
                return k;
            }
            case Fase::PezzoDati: {
                const qsizetype k = std::min(n, _resto);
                _resto -= k;
                if (_resto == 0) {
                    _fase = Fase::PezzoFine;
                    // Each chunk's data is followed by CRLF, two bytes that are counted but not
                    // checked.
                    _resto = 2;
                }
                return k;
            }
            case Fase::PezzoFine: {
                const qsizetype k = std::min(n, _resto);
                _resto -= k;
                if (_resto == 0) _fase = Fase::PezzoTesta;
                return k;
            }
            case Fase::Libero:
                // After a refusal or an upgrade, every byte is swallowed.
                return n;
        }
        return n;
    }

    // A line with no ':' after its first byte is skipped, and any name not matched below is
    // ignored; the request line falls under one of these.
    void _intestazioni() {
        qlonglong lunghezza = 0;
        bool aPezzi = false;
        bool aggiornamento = false;
        for (const QByteArray& riga : _testa.split('\n')) {
            const qsizetype dp = riga.indexOf(':');
            if (dp <= 0) continue;
            const QByteArray nome = riga.left(dp).trimmed().toLower();
            const QByteArray valore = riga.mid(dp + 1).trimmed();
            if (nome == "content-length") {
                bool ok = false;
                lunghezza = valore.toLongLong(&ok);
                // An unreadable or negative length becomes the maximum, which is always over the
                // limit and leads to a 413.
                if (!ok || lunghezza < 0) lunghezza = std::numeric_limits<qlonglong>::max();
            } else if (nome == "transfer-encoding") {
                // "chunked" anywhere in the value selects chunked framing, which takes precedence
                // over Content-Length.
                aPezzi = valore.toLower().contains("chunked");
            } else if (nome == "upgrade") {
                // Any Upgrade header, whatever its value, ends the watching.
                aggiornamento = true;
            }
        }
        if (aggiornamento) {
            // A WebSocket from here on: its own frame limits apply.
            _fase = Fase::Libero;
            _tempo.stop();
            return;
        }
        if (aPezzi) {
            _totale = 0;
            _fase = Fase::PezzoTesta;
            return;
        }
        // Example with the default 1 MiB: Content-Length 2000000 is refused before any body byte
        // arrives. An absent length or 0 ends the request at once.
        if (lunghezza > _l.corpo) return _troppo("corpo");
        if (lunghezza == 0) return _fine();
        _resto = lunghezza;
        _fase = Fase::Corpo;
    }

    QTcpSocket* _s;
    const LimitiSportello& _l;
    Fase _fase = Fase::Testa;
    QByteArray _testa, _riga;
    // _resto holds the bytes left of a fixed body, of a chunk or of its CRLF; _totale is the sum
    // of chunk sizes so far.
    qsizetype _resto = 0, _totale = 0;
    QTimer _tempo;
};

// A listening server that lets the Sportello see each connection before the HTTP server does.
template <class Base>
class Porta final : public Base {
public:
    // Works over QTcpServer or QSslServer. Every caller of nextPendingConnection, such as the HTTP
    // server after bind, gets only accepted sockets; refused ones are left to rifiuta while the
    // loop takes the next.
    explicit Porta(Sportello* s) : Base(s), _s(s) {}
    QTcpSocket* nextPendingConnection() override {
        while (QTcpSocket* c = Base::nextPendingConnection())
            if (_s->accogli(c)) return c;
        return nullptr;
    }

private:
    Sportello* _s;
};

// Reads the whole file or throws a message that names its role and its path.
QByteArray leggiFile(const QString& percorso, const char* cosa) {
    QFile f(percorso);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string(cosa) + " " + percorso.toStdString() +
                                 " non si legge: " + f.errorString().toStdString());
    return f.readAll();
}

}  // namespace

QSslConfiguration configurazioneTls(const QString& certificato, const QString& chiave) {
    const QByteArray pemCert = leggiFile(certificato, "il certificato");
    const QByteArray pemChiave = leggiFile(chiave, "la chiave del certificato");
    const QList<QSslCertificate> catena = QSslCertificate::fromData(pemCert, QSsl::Pem);
    if (catena.isEmpty() || catena.first().isNull())
        throw std::runtime_error("il certificato " + certificato.toStdString() + " non è un certificato PEM");
    // The key type is not known in advance: let OpenSSL read it, then hand the PEM to Qt.
    BIO* bc = BIO_new_mem_buf(pemCert.constData(), static_cast<int>(pemCert.size()));
    BIO* bk = BIO_new_mem_buf(pemChiave.constData(), static_cast<int>(pemChiave.size()));
    // Only the first certificate, the leaf, is read; that is the one checked against the key.
    X509* x = bc ? PEM_read_bio_X509(bc, nullptr, nullptr, nullptr) : nullptr;
    EVP_PKEY* k = bk ? PEM_read_bio_PrivateKey(bk, nullptr, nullptr, nullptr) : nullptr;
    const bool chiaveLetta = k != nullptr;
    const bool accoppiati = x && k && X509_check_private_key(x, k) == 1;
    // Maps OpenSSL's key type onto Qt's enum; any other type becomes Opaque.
    const QSsl::KeyAlgorithm algoritmo = k && EVP_PKEY_base_id(k) == EVP_PKEY_RSA  ? QSsl::Rsa
                                         : k && EVP_PKEY_base_id(k) == EVP_PKEY_EC ? QSsl::Ec
                                                                                   : QSsl::Opaque;
    // Everything is freed before any of the throws below.
    X509_free(x);
    EVP_PKEY_free(k);
    BIO_free(bc);
    BIO_free(bk);
    if (!chiaveLetta)
        throw std::runtime_error("la chiave " + chiave.toStdString() +
                                 " non è una chiave privata PEM (o è cifrata: serve senza passphrase)");
    if (!accoppiati)
        throw std::runtime_error("il certificato " + certificato.toStdString() + " non corrisponde alla chiave " +
                                 chiave.toStdString());
    // For an Opaque key, RSA is tried first and EC second; if both fail, the function throws.
    QSslKey qk(pemChiave, algoritmo == QSsl::Opaque ? QSsl::Rsa : algoritmo, QSsl::Pem);
    if (qk.isNull() && algoritmo == QSsl::Opaque) qk = QSslKey(pemChiave, QSsl::Ec, QSsl::Pem);
    if (qk.isNull())
        throw std::runtime_error("la chiave " + chiave.toStdString() + " è di un tipo che non si può usare");
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setLocalCertificateChain(catena);
    c.setPrivateKey(qk);
    // The server does not ask clients for a certificate.
    c.setPeerVerifyMode(QSslSocket::VerifyNone);
    c.setProtocol(QSsl::TlsV1_2OrLater);
    return c;
}

Sportello::Sportello(LimitiSportello limiti, std::optional<QSslConfiguration> tls, QObject* parent)
    : QObject(parent), _l(limiti) {
    if (tls) {
        auto* s = new Porta<QSslServer>(this);
        s->setSslConfiguration(*tls);
        // A TLS handshake that has not finished within 10 seconds is dropped.
        s->setHandshakeTimeout(10'000);
        _server = s;
    } else {
        _server = new Porta<QTcpServer>(this);
    }
}

Sportello::~Sportello() = default;

void Sportello::cambiaTls(const QSslConfiguration& c) {
    // Has no effect on a plain server, and connections already open keep their configuration.
    if (auto* s = qobject_cast<QSslServer*>(_server)) s->setSslConfiguration(c);
}

bool Sportello::accogli(QTcpSocket* s) {
    // _aperte counts sockets until they are destroyed, not until they close.
    if (_aperte >= _l.connessioni) {
        // A refused socket is never returned to a caller, so it deletes itself once closed.
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        rifiuta(s, 503, "Service Unavailable", "troppe connessioni aperte: riprova più tardi");
        return false;
    }
    ++_aperte;
    connect(s, &QObject::destroyed, this, [this] { --_aperte; });
    // Parented to the socket and deleted with it.
    new Lettore(s, _l);
    return true;
}

}  // namespace olmavanti::postino
