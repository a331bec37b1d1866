#pragma once
// The stand-in relay: one HTTP port that also serves the devices' WebSocket. Its code is
// organised by road: ledger (strada_registro.cpp), pairing (strada_abbinamenti.cpp), the
// devices' WebSocket (strada_dispositivi.cpp), the agents' requests, answers and deposits
// (strada_richieste.cpp) and proposals (strada_proposte.cpp); storage and history in postino.cpp.
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include <sodium.h>

#include "archivio.h"
#include "core/motore/evento.h"
#include "core/proto/protocollo.h"
#include "sportello.h"

class QWebSocket;

namespace olmavanti {
class Stato;
}

namespace olmavanti::postino {

struct Opzioni {
    QHostAddress indirizzo{QHostAddress::LocalHost};
    quint16 porta = 47017;
    QString dati;                                         // data folder
    int pagina = 200;                                     // ledger records per page of "/v1/registro?da="
    std::optional<std::string> genesi;                    // key allowed to found the group
    QString genesiDa;                                     // file naming that key, read when a genesis arrives
    QString rilasci;                                      // folder of release files served under "/scarica/" (optional)
    std::int64_t durataRichieste = 300;                   // seconds a request waits for an answer ("scade")
    std::int64_t durataProposte = 86400;                  // seconds a proposal waits for an owner
    std::int64_t durataAbbinamenti = kDurataAbbinamento;  // seconds an unconfirmed pairing waits
    QString certificato;                                  // PEM certificate (chain) for https and wss
    QString chiaveCertificato;                            // its PEM private key
    int connessioniMassime = 1000;                        // connections open at once
    int richiesteAlMinuto = 600;                          // per device key, computer key or (pairings) address
};

// A refusal to answer with {"errore": messaggio} and that status (and "Retry-After" when set).
struct Rifiuto {
    QHttpServerResponder::StatusCode stato;
    std::string messaggio;
    std::int64_t riprovaTra = 0;
};

QHttpServerResponse rispostaJson(const Json& corpo,
                                 QHttpServerResponder::StatusCode stato = QHttpServerResponder::StatusCode::Ok);
QHttpServerResponse rispostaErrore(QHttpServerResponder::StatusCode stato, const std::string& messaggio);
QHttpServerResponse rispostaErrore(const Rifiuto& r);
// A failure inside a handler: 503 when storage failed (nothing was kept), else 500.
QHttpServerResponse rispostaGuasto(const std::exception& e);
// Largest request body and WebSocket message handled: an envelope is a few KB.
inline constexpr qsizetype kCorpoMassimo = 1024 * 1024;

// The body as a JSON object, or Rifiuto 400 (413 when larger than kCorpoMassimo).
Json corpoOggetto(const QHttpServerRequest& richiesta);

class Postino : public QObject {
    Q_OBJECT
public:
    explicit Postino(Opzioni opzioni, QObject* parent = nullptr);
    ~Postino() override;

    // Loads the data folder, registers the roads and listens; the port chosen. Throws on failure.
    quint16 avvia();
    QHttpServer& server() { return _server; }
    bool tls() const { return !_o.certificato.isEmpty(); }
    // Reads the certificate and key again (a renewed certificate); on failure the old ones stay.
    void ricaricaTls();

private:
    // A road whose every request is logged (method, road, status, milliseconds; nothing else).
    void _strada(const char* percorso, QHttpServerRequest::Method metodo,
                 std::function<QHttpServerResponse(const QHttpServerRequest&)> f);
    void _strada(const char* percorso, QHttpServerRequest::Method metodo,
                 std::function<QHttpServerResponse(const QString&, const QHttpServerRequest&)> f);
    // Counts one request against `chi`'s allowance; Rifiuto 429 with "Retry-After" beyond it.
    void _limita(const std::string& chi) const;

    // History records, pushed to the logged-in devices and kept on disk.
    // Whether a logged-in device sees a history record.
    bool _vedeStorico(const std::string& pub, const Json& voce) const;
    void _storico(Json voce);

    // Ledger road.
    void _caricaRegistro();
    void _stradaRegistro();
    QHttpServerResponse _leggiRegistro(const QHttpServerRequest& richiesta);
    QHttpServerResponse _scriviRegistro(const QHttpServerRequest& richiesta);
    // Checks "X-Olmavanti-Firma" of a read: a group device's signature, less than 5 minutes off.
    // The signer of a signed read ("X-Olmavanti-Firma": signature, path and time checked);
    // whether that key may read is for the caller.
    std::string _firmatarioLettura(const QHttpServerRequest& richiesta) const;
    void _controllaFirma(const QHttpServerRequest& richiesta) const;
    std::string _impronta() const;
    void _dopoAggiunta(const Json& record, const Json& busta, const Json& voceStorico);

    // Pairing road.
    void _caricaAbbinamenti();
    void _stradaAbbinamenti();
    QHttpServerResponse _nuovoAbbinamento(const QHttpServerRequest& richiesta);
    QHttpServerResponse _statoAbbinamento(const QString& id);
    bool _abbinamentoApprovato(const Json& a) const;
    Json _messaggioAbbinamento(const Json& a) const;
    // An unconfirmed pairing older than durataAbbinamenti: forgotten, never shown again.
    bool _abbinamentoScaduto(const Json& a) const;
    void _togliAbbinamentiScaduti();
    // The key named by --genesi-da, pinned when the first genesis arrives. Throws Rifiuto.
    void _fissaGenesiDaFile();
    void _abbinamentiGestiti();

    // Devices' WebSocket road.
    void _stradaDispositivi();
    void _nuovaConnessione();
    void _frame(QWebSocket* ws, const QString& testo);
    void _accesso(QWebSocket* ws, const Json& m);
    void _invia(QWebSocket* ws, const Json& m);
    void _aTutti(const Json& m);
    void _chiudiEsclusi();

    // Agents' request road (strada_richieste.cpp).
    void _caricaRichieste();
    void _stradaRichieste();
    QHttpServerResponse _nuovaRichiesta(const QHttpServerRequest& richiesta);
    QHttpServerResponse _statoRichiesta(const QString& id, const QHttpServerRequest& richiesta);
    QHttpServerResponse _risposta(const QHttpServerRequest& richiesta);
    QHttpServerResponse _deposito(const QHttpServerRequest& richiesta);
    // The computer whose signed read this is ("X-Olmavanti-Firma" by a paired computer).
    std::string _firmaHost(const QHttpServerRequest& richiesta) const;
    // What waits for a device that has just logged in.
    void _inAttesaPer(QWebSocket* ws, const std::string& pub);
    void _salvaRichiesta(const Json& r);

    // Agents' proposal road (strada_proposte.cpp).
    void _stradaProposte();
    QHttpServerResponse _nuovaProposta(const QHttpServerRequest& richiesta);
    QHttpServerResponse _statoProposta(const QString& id, const QHttpServerRequest& richiesta);
    QHttpServerResponse _esitoProposta(const QHttpServerRequest& richiesta);
    void _proposteInAttesaPer(QWebSocket* ws, const std::string& pub);

    Opzioni _o;
    Protocollo _p;
    QHttpServer _server;
    Sportello* _sportello = nullptr;
    struct Secchio {
        double gettoni;
        std::int64_t quandoMs;
    };
    mutable std::map<std::string, Secchio> _secchi;  // rate allowance per key or address
    std::unique_ptr<Archivio> _archivio;
    std::unique_ptr<Stato> _stato;
    std::vector<std::int64_t> _seq;  // "seq" of the stored records, in stored order
    std::int64_t _seqMassimo = 0;
    bool _scritturaFallita = false;         // the last ledger write failed: the next one tries the disk first
    crypto_hash_sha256_state _hashSeq{};    // the fingerprint's hash, fed one seq at a time
    std::vector<Json> _abbinamenti;         // pairings filed, oldest first
    std::vector<Json> _voci;                // history, oldest first
    std::vector<Json> _richieste;           // agents' requests, oldest first (with their answer)
    std::map<std::string, Json> _depositi;  // permission id -> its latest deposit envelope
    std::vector<Json> _proposte;            // agents' proposals, oldest first (with their outcome)

    struct Sessione {
        std::string nonce;
        std::optional<std::string> pub;  // set once logged in
    };
    std::map<QWebSocket*, Sessione> _sessioni;
};

}  // namespace olmavanti::postino
