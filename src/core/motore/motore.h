#pragma once
// The engine: the device's link to the relay, keeper of the group ledger view and of what is
// pending for this device. Everything it does is reported as an `Evento` on `evento`.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/motore/evento.h"
#include "core/proto/protocollo.h"
#include "piattaforma/sistema.h"

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class QWebSocket;

namespace olmavanti {

class ArchivioApp;
class Campi;
class Stato;
class Vault;
struct Scelta;
struct Voce;

// The ledger records as received, kept as their compact JSON texts one after the other in a
// single buffer, with where each begins and its "seq": a parsed tree per record would cost
// several times the memory, a string per record scatters thousands of blocks over the heap, and
// the records are only ever read back whole, to be stored.
class RegistroRicevuto {
public:
    std::size_t size() const { return _seq.size(); }
    bool empty() const { return _seq.empty(); }
    void clear() {
        _testi.clear();
        _testi.shrink_to_fit();
        _inizi.clear();
        _seq.clear();
    }
    // `record` has an integer "seq".
    void push_back(const Json& record);
    // A record, parsed again.
    Json operator[](std::size_t i) const;
    // The "seq" of the last record, 0 when there is none.
    std::int64_t ultimoSeq() const { return _seq.empty() ? 0 : _seq.back(); }
    const std::vector<std::int64_t>& seq() const { return _seq; }
    // The JSON array of every record, as stored.
    std::string testo() const;

private:
    // "rec1,rec2,…": each record is followed by a comma, so the array is "[" + all but the last
    // comma + "]".
    std::string _testi;
    std::vector<std::size_t> _inizi;
    std::vector<std::int64_t> _seq;
};

// A set that remembers the order in which its elements arrived.
class InsiemeInOrdine {
public:
    bool contiene(const std::string& s) const { return _presenti.count(s) != 0; }
    bool aggiungi(const std::string& s) {
        if (!_presenti.insert(s).second) return false;
        _ordine.push_back(s);
        return true;
    }
    const std::vector<std::string>& ordine() const { return _ordine; }
    std::size_t size() const { return _ordine.size(); }

private:
    std::vector<std::string> _ordine;
    std::unordered_set<std::string> _presenti;
};

// A pairing code as a person types it ("abcd efgh", "ABCD-EFGH"), in its canonical form; nothing
// when it cannot be one.
std::optional<std::string> normCodice(std::string_view digitato);

class Motore : public QObject {
    Q_OBJECT
public:
    // History records kept on disk and in memory after a "storico" message.
    static constexpr std::size_t kStoricoMassimo = 500;
    // Decided proposals written to storage (the newest).
    static constexpr std::size_t kDeciseSalvate = 500;

    Motore(std::shared_ptr<ArchivioApp> archivio, std::optional<std::string> genesi,
           std::shared_ptr<const Firmatario> io, std::string nome, std::string postino, const Sodio& sodio,
           std::shared_ptr<Vault> vault, QObject* parent = nullptr);
    ~Motore() override;

    // Largest relay answer (a page of ledger records) and WebSocket message read, checked while
    // reading: a hostile relay must not fill the memory.
    std::int64_t rispostaMassima = 16LL * 1024 * 1024;
    std::int64_t messaggioMassimo = 4LL * 1024 * 1024;

    // Loads the stored data, starts the connection loop (not awaited).
    QCoro::Task<void> avvia();
    QCoro::Task<void> caricaDaArchivio();
    // Ends the connection loop and waits (bounded) for it and the message handlers to finish.
    // The application never stops its engine; tests do, before dropping one.
    QCoro::Task<void> ferma();

    // The virtual members below are what the screens call: the screens' module reaches them
    // through the vtable and links none of the engine.
    virtual std::optional<std::string> miaEmail() const;
    virtual bool sonoTitolare() const;
    virtual bool nelGruppo() const;

    // Ledger.
    QCoro::Task<void> sincronizzaRegistro(bool daCapo = false);
    bool _applica(const Json& record);
    bool _improntaTorna(const std::optional<std::string>& impronta) const;
    QCoro::Task<void> _pubblica(std::string tipo, Json dati);

    // Group changes: one ledger entry each.
    virtual QCoro::Task<void> rimuoviHost(std::string pub);
    virtual QCoro::Task<void> rimuoviDispositivo(std::string pub);
    virtual QCoro::Task<void> togliPersona(std::string email);
    virtual QCoro::Task<void> togliProgetto(std::string nome);
    virtual QCoro::Task<void> creaProgetto(std::string nome, std::optional<std::string> raccolta);
    virtual QCoro::Task<void> salvaPersona(std::vector<std::string> ambiti, std::string email,
                                           std::optional<std::string> nome, std::string ruolo,
                                           std::optional<std::int64_t> scade);
    virtual QCoro::Task<void> impostaLimite(std::string voce, std::string massimo);
    virtual QCoro::Task<void> revoca(std::string id);

    // Founding, joining and pairing.
    QCoro::Task<void> creaGruppo(std::string nome, std::string email, std::string nomePersona);
    // (id, codice) of the pairing filed with the relay.
    QCoro::Task<std::pair<std::string, std::string>> chiediIngresso(std::optional<std::string> persona);
    // Joins once the relay says the pairing was approved and `codiceGruppo` (typed by the person,
    // read on a device already in the group) is the pairing code of the genesis the relay offers;
    // without a code it keeps waiting, with another one it fails and nothing is installed.
    QCoro::Task<bool> attendiIngresso(std::string id, std::optional<std::string> codiceGruppo = std::nullopt);
    // The relay said "approvato" and the join waits only for the group's code.
    bool approvatoSenzaCodice = false;
    // The pairing code of the group's genesis key, when there is a group.
    virtual std::optional<std::string> codiceGruppo() const;
    // Whether this device knows that its group is the one its people meant: it founded it, or the
    // group's code was typed when joining (or later, `confermaGruppo`). Until then nothing is
    // answered or deposited on the strength of a lasting permission.
    virtual bool gruppoConfermato() const;
    // A device that joined without typing the group's code confirms it here.
    QCoro::Task<void> confermaGruppo(std::string codice);
    virtual bool puoConfermare(const Abbinamento& a) const;
    virtual QCoro::Task<void> approvaAbbinamento(Abbinamento a);

    // Relay HTTP.
    QCoro::Task<Json> _get(std::string percorso, bool auth = true);
    QCoro::Task<Json> _post(std::string percorso, Json corpo);
    std::map<std::string, std::string> _auth(const std::string& percorso) const;

    // Key requests and answers.
    QCoro::Task<void> _nuovaRichiesta(Json busta, std::optional<std::string> firmaToken, std::int64_t scade,
                                      std::optional<std::string> hostNome);
    // false when the request is not pending here, or another device answered first.
    QCoro::Task<bool> decidi(std::string id, Scelta scelta);
    // The vault was locked: pending requests drop their item and can only be refused.
    void vaultBloccato();
    QCoro::Task<void> _rispondi(std::shared_ptr<const RichiestaInArrivo> richiesta, Scelta scelta,
                                std::optional<std::string> nota = std::nullopt);
    QCoro::Task<void> _deposita(std::string permesso, Voce voce, std::string bustaPub, std::vector<std::string> campi);
    QCoro::Task<Campi> _valori(Voce voce, std::vector<std::string> campi);
    Voce _catalogo(const std::string& voce, const std::string& host) const;
    // Synchronises the vault and deposits again what changed; reports its own failures.
    virtual QCoro::Task<void> aggiornaVault();

    // Agent proposals.
    void _nuovaProposta(const Json& busta, std::int64_t scade, std::optional<std::string> hostNome);
    QCoro::Task<bool> decidiProposta(std::string id, bool approva);
    // Records a proposal as decided (stored, newest 500).
    QCoro::Task<void> _decisa(std::string id);

    void _emetti(std::shared_ptr<const Evento> e);
    // One relay message, already parsed.
    QCoro::Task<void> _messaggio(Json m);

    // Data (read by the application state and the screens).
    Protocollo p;
    std::shared_ptr<const Firmatario> io;
    std::string nome;
    std::string piattaforma = piattaformaDispositivo();
    std::shared_ptr<ArchivioApp> archivio;
    std::shared_ptr<Vault> vault;
    // SHA-256 of the relay's certificate when pinned (see fiducia_tls.h).
    std::optional<QByteArray> improntaPostino;
    QNetworkAccessManager* client = nullptr;
    std::string postino;
    std::optional<std::string> genesi;
    std::unique_ptr<Stato> stato;
    RegistroRicevuto registro;
    std::map<std::string, std::shared_ptr<RichiestaInArrivo>> richieste;
    std::map<std::string, Abbinamento> abbinamenti;
    std::map<std::string, std::shared_ptr<Proposta>> proposte;
    InsiemeInOrdine proposteDecise;
    std::vector<Json> storico;
    std::set<std::string> richiesteDecise;
    std::set<std::string> vociSpiegate;
    std::map<std::string, std::string> revisioniDepositate;
    bool collegato = false;
    // cpuFiloNs() when the frame being handled arrived.
    std::int64_t cpuFrame = 0;

Q_SIGNALS:
    // The broadcast stream: every event, in the order emitted, one event-loop step later.
    void evento(std::shared_ptr<const olmavanti::Evento> e);

private:
    using Gestore = QCoro::Task<void> (Motore::*)(const Json&);
    static const std::map<std::string, Gestore>& _gestori();

    QCoro::Task<void> _cicloCollegamento();
    QCoro::Task<void> _collegati();
    QCoro::Task<void> _frame(QString testo);
    void _invia(const Json& m);
    void _nuovoStato(std::optional<std::string> chiaveGenesi);
    QCoro::Task<void> _scriviRegistro();
    QCoro::Task<Json> _rispostaHttp(QNetworkReply* risposta);

    // Message handlers.
    QCoro::Task<void> _suSfida(const Json& m);
    QCoro::Task<void> _suBenvenuto(const Json& m);
    QCoro::Task<void> _suRegistro(const Json& m);
    QCoro::Task<void> _suGestita(const Json& m);
    QCoro::Task<void> _suAbbinamento(const Json& m);
    QCoro::Task<void> _suAbbinamentoGestito(const Json& m);
    QCoro::Task<void> _suRichiesta(const Json& m);
    QCoro::Task<void> _suProposta(const Json& m);
    QCoro::Task<void> _suPropostaGestita(const Json& m);
    QCoro::Task<void> _suStorico(const Json& m);
    QCoro::Task<void> _suErrore(const Json& m);

    QTimer* _ping = nullptr;
    QTimer* _aggiornaVault = nullptr;  // the periodic vault refresh
    QWebSocket* _ws = nullptr;
    QCoro::Task<void> _segnaConfermato();
    // The genesis key whose code was typed on this device (storage item "gruppo_confermato").
    std::optional<std::string> _confermato;
    bool _fermo = false;
    int _compiti = 0;  // running loop and message handlers, for `ferma`
    // Where an answer's or a deposit's values are opened and sealed, wiped after each.
    AreaGuardata _area;
    std::shared_ptr<bool> _vivo = std::make_shared<bool>(true);
};

}  // namespace olmavanti
