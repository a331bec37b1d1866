// The engine's data, start, storage and relay HTTP.
#include "core/motore/motore.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <QWebSocket>
#include <nlohmann/json.hpp>

#include "core/motore/fiducia_tls.h"
#include "core/motore/tempi.h"
#include "core/proto/limite_risposta.h"
#include "core/stato/stato.h"
#include "piattaforma/archivio_app.h"

namespace olmavanti {

// Builds the engine from its storage, signer, relay address and vault, restores what was stored,
// starts the connection loop and the periodic vault refresh, and makes HTTP calls to the relay.
// The constructor creates the network manager and a fresh `Stato` from the genesis key. `avvia`
// must run next: it first awaits `caricaDaArchivio`, so the ledger and the remembered sets are in
// memory before the loop synchronises. `_get` and `_post` check the relay address, apply the
// certificate pin and pass the reply to `_rispostaHttp`, which bounds its size, decodes it by
// charset and turns every non-200 answer into an `ErroreProtocollo`.
Q_LOGGING_CATEGORY(logMotore, "olmavanti.motore")

namespace {

// Passes the value's address to `testoBreve`; `_rispostaHttp` uses it on the relay's "errore"
// member.
std::string testoDi(const Json& v) {
    return testoBreve(&v);
}

// A stored JSON item, or nothing.
QCoro::Task<std::optional<Json>> leggiJson(ArchivioApp& archivio, QString nome) {
    const std::optional<QString> testo = co_await archivio.leggi(nome);
    // An absent item is not an error, so each caller keeps its empty default.
    if (!testo) co_return std::nullopt;
    co_return analizzaJson(testo->toStdString());
}

}  // namespace

Motore::Motore(std::shared_ptr<ArchivioApp> archivio_, std::optional<std::string> genesi_,
               std::shared_ptr<const Firmatario> io_, std::string nome_, std::string postino_, const Sodio& sodio,
               std::shared_ptr<Vault> vault_, QObject* parent)
    : QObject(parent),
      p(sodio),
      io(std::move(io_)),
      nome(std::move(nome_)),
      archivio(std::move(archivio_)),
      vault(std::move(vault_)),
      postino(std::move(postino_)),
      genesi(std::move(genesi_)) {
    // Parented to the engine, so Qt deletes it with the engine; `_get` and `_post` share it.
    client = new QNetworkAccessManager(this);
    // The state starts from the genesis key alone; stored ledger records are applied later, by
    // `caricaDaArchivio`.
    _nuovoStato(genesi);
}

Motore::~Motore() {
    // Coroutines still suspended must not resume into a dead engine.
    *_vivo = false;
    if (_ws) {
        // Signals are disconnected first, so `abort` cannot fire `disconnected` or `error` into
        // the engine's handlers while it is being torn down.
        _ws->disconnect();
        _ws->abort();
        delete _ws;
    }
}

// Replaces the whole state, so a caller that resets it must also clear `registro`, or the two
// would disagree.
void Motore::_nuovoStato(std::optional<std::string> chiaveGenesi) {
    stato = std::make_unique<Stato>(p, std::move(chiaveGenesi));
}

QCoro::Task<void> Motore::avvia() {
    co_await caricaDaArchivio();
    // Runs for the rest of the process; not awaited.
    [[maybe_unused]] auto ciclo = _cicloCollegamento();
    // The vault refresh, every 300 seconds for the rest of the run.
    if (!_aggiornaVault) {
        _aggiornaVault = new QTimer(this);
        _aggiornaVault->setInterval(tempi().durata(tempi().aggiornaVault));
        connect(_aggiornaVault, &QTimer::timeout, this, [this] {
            // Ticks that arrive after `ferma` are dropped.
            if (_fermo) return;
            [[maybe_unused]] auto t = aggiornaVault();
        });
        _aggiornaVault->start();
    }
}

QCoro::Task<void> Motore::caricaDaArchivio() {
    // 1. The ledger: a stored ledger that the rules refuse is forgotten whole; the next
    //    synchronisation fetches everything again.
    if (std::optional<Json> lista = co_await leggiJson(*archivio, QStringLiteral("registro"))) {
        // A runtime_error is not caught by the handler below, so a stored ledger that is not a
        // list makes `caricaDaArchivio`, and so `avvia`, fail.
        if (!lista->is_array()) throw std::runtime_error("registro salvato non valido: serve una lista");
        try {
            // Records at or below the last one applied (an engine reused after founding or
            // joining) are skipped, as `_applica` does.
            std::optional<std::int64_t> ultimo;
            // With an empty `registro`, `ultimo` stays empty and no record is skipped.
            if (!registro.empty()) ultimo = registro.ultimoSeq();
            const EsitoApplicazione esito = stato->applicaTutte(*lista, ultimo);
            // Only the records the state accepted are kept, so `registro` holds what `stato`
            // applied.
            for (std::size_t i : esito.applicati) registro.push_back((*lista)[i]);
            // A refusal is turned into an exception so that it takes the same reset path as a
            // record that throws.
            if (esito.rifiutato) throw ErroreProtocollo(esito.errore);
        } catch (const ErroreProtocollo& e) {
            qCWarning(logMotore).noquote() << "registro salvato rifiutato, lo riprendo dal postino:" << e.what();
            // Both are reset together, which keeps `registro` and `stato` consistent with each
            // other.
            registro.clear();
            _nuovoStato(genesi);
        }
    }
    // The group whose code was typed here (a founder's needs none).
    if (std::optional<QString> c = co_await archivio->leggi(QStringLiteral("gruppo_confermato")))
        _confermato = c->trimmed().toStdString();
    // 2-5. History, deposits, decided proposals, explained items.
    if (auto s = co_await leggiJson(*archivio, QStringLiteral("storico")); s && s->is_array())
        for (auto& v : *s) storico.push_back(std::move(v));
    if (auto r = co_await leggiJson(*archivio, QStringLiteral("revisioni_depositate")); r && r->is_object())
        for (auto& [k, v] : r->items())
            if (v.is_string()) revisioniDepositate[k] = v.get<std::string>();
    if (auto d = co_await leggiJson(*archivio, QStringLiteral("proposte_decise")); d && d->is_array())
        for (auto& v : *d)
            if (v.is_string()) proposteDecise.aggiungi(v.get<std::string>());
    if (auto v = co_await leggiJson(*archivio, QStringLiteral("voci_spiegate")); v && v->is_array())
        for (auto& n : *v)
            if (n.is_string()) vociSpiegate.insert(n.get<std::string>());
}

QCoro::Task<void> Motore::ferma() {
    // Set first, so the loop and the vault timer stop starting new work.
    _fermo = true;
    if (_ping) _ping->stop();
    if (_aggiornaVault) _aggiornaVault->stop();
    // The abort ends the socket, which wakes `_collegati` through its `disconnected` or `error`
    // signal.
    if (_ws) _ws->abort();
    QElapsedTimer t;
    t.start();
    while (_compiti > 0 && t.elapsed() < 15000) co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    // Returns anyway; the remaining coroutines are only logged.
    if (_compiti > 0) qCWarning(logMotore) << "motore fermato con" << _compiti << "compiti ancora in corso";
}

std::optional<std::string> Motore::miaEmail() const {
    // Empty when this device's key is not bound to a person in the state.
    if (const Persona* io_ = stato->personaDi(io->pub())) return io_->email;
    return std::nullopt;
}

bool Motore::sonoTitolare() const {
    return stato->eTitolare(miaEmail());
}

bool Motore::nelGruppo() const {
    // Membership is decided by the device key, not by the person's email.
    return stato->dispositivi().contiene(io->pub());
}

void Motore::_emetti(std::shared_ptr<const Evento> e) {
    // Delivered one step later, in order, to every subscriber.
    QMetaObject::invokeMethod(
        this, [this, e = std::move(e)] { Q_EMIT evento(e); }, Qt::QueuedConnection);
}

std::map<std::string, std::string> Motore::_auth(const std::string& percorso) const {
    // The header depends on the path, so `_get` signs the same path it appends to `postino`.
    return {{"X-Olmavanti-Firma", p.intestazioneAuth(*io, percorso)}};
}

QCoro::Task<Json> Motore::_get(std::string percorso, bool auth) {
    // A refused address throws before any request is made.
    if (auto no = rifiutoIndirizzo(postino, "del postino")) throw ErroreProtocollo(*no);
    QNetworkRequest req(QUrl(QString::fromStdString(postino + percorso)));
    // `setTransferTimeout` reads the count as milliseconds.
    req.setTransferTimeout(static_cast<int>(tempi().limiteHttp.count()));
    if (auth)
        for (const auto& [k, v] : _auth(percorso))
            req.setRawHeader(QByteArray::fromStdString(k), QByteArray::fromStdString(v));
    QNetworkReply* r = client->get(req);
    applicaFiducia(r, improntaPostino);
    co_return co_await _rispostaHttp(r);
}

QCoro::Task<Json> Motore::_post(std::string percorso, Json corpo) {
    if (auto no = rifiutoIndirizzo(postino, "del postino")) throw ErroreProtocollo(*no);
    QNetworkRequest req(QUrl(QString::fromStdString(postino + percorso)));
    req.setTransferTimeout(static_cast<int>(tempi().limiteHttp.count()));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // The body is sent unsigned; only `_get` can add the signature header.
    QNetworkReply* r = client->post(req, QByteArray::fromStdString(corpo.dump()));
    applicaFiducia(r, improntaPostino);
    co_return co_await _rispostaHttp(r);
}

QCoro::Task<Json> Motore::_rispostaHttp(QNetworkReply* r) {
    // `deleteLater` runs on every exit path, including the throws below.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> risposta(r, [](QNetworkReply* x) { x->deleteLater(); });
    // Checked while the data arrives; the flag is read only after the reply has finished.
    const auto troppo = limitaRisposta(r, rispostaMassima);
    co_await risposta.get();
    if (*troppo)
        throw ErroreProtocollo("risposta del postino troppo grande (oltre " + std::to_string(rispostaMassima) +
                               " byte)");
    const QVariant codice = risposta->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No HTTP status: the transport failed; keep the platform's message.
    if (!codice.isValid()) throw std::runtime_error(erroreRete(risposta.get(), risposta->errorString()));
    const int status = codice.toInt();
    const QByteArray grezzo = risposta->readAll();

    // The body as text by the answer's character set (UTF-8 unless it says otherwise).
    QString testo;
    const QString tipo = risposta->header(QNetworkRequest::ContentTypeHeader).toString();
    const qsizetype pos = tipo.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
    if (pos >= 0) {
        // Takes the text after "charset=" up to the next ';' and drops quotes. For example,
        // `application/json; charset="ISO-8859-1"; x=y` gives ISO-8859-1.
        QString insieme = tipo.mid(pos + 8).section(QLatin1Char(';'), 0, 0).trimmed().remove(QLatin1Char('"'));
        QStringDecoder dec(insieme.toUtf8().constData());
        // An unknown charset name falls back to UTF-8.
        if (dec.isValid())
            testo = dec.decode(grezzo);
        else
            testo = QString::fromUtf8(grezzo);
    } else {
        testo = QString::fromUtf8(grezzo);
    }
    const std::string corpo = testo.toStdString();
    // An empty body counts as {}, so an empty 200 answer yields an empty object.
    Json j = corpo.empty() ? Json::object() : analizzaJson(corpo);
    if (!j.is_object()) throw ErroreProtocollo("risposta del postino non valida: serve un oggetto JSON");
    // Only exactly 200 succeeds; 201 or 204 become errors.
    if (status == 200) co_return j;
    auto e = j.find("errore");
    // A 404 with {"errore":"x"} gives "postino 404: x"; without "errore" the raw body text is
    // used.
    throw ErroreProtocollo("postino " + std::to_string(status) + ": " + (e != j.end() ? testoDi(*e) : corpo));
}

// Memory keeps every decided id, but only the newest `kDeciseSalvate` are written. With 520 ids,
// `da` is 20 and the ids at indices 20 to 519 are stored. A duplicate id still rewrites the item.
QCoro::Task<void> Motore::_decisa(std::string id) {
    proposteDecise.aggiungi(id);
    const auto& tutte = proposteDecise.ordine();
    const std::size_t da = tutte.size() > kDeciseSalvate ? tutte.size() - kDeciseSalvate : 0;
    Json lista = Json::array();
    for (std::size_t i = da; i < tutte.size(); ++i) lista.push_back(tutte[i]);
    co_await archivio->scrivi(QStringLiteral("proposte_decise"), QString::fromStdString(lista.dump()));
}

}  // namespace olmavanti
