// The connection loop, the WebSocket to the relay and the dispatch of its messages.
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QCoro/QCoroWebSocket>
#include <QLoggingCategory>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/motore/fiducia_tls.h"
#include "core/motore/motore.h"
#include "core/motore/tempi.h"
#include "core/stato/stato.h"
#include "piattaforma/archivio_app.h"

namespace olmavanti {

// Keeps a WebSocket to the relay open and sends each pushed message to its handler.
// `_cicloCollegamento` runs until `ferma`: it synchronises the ledger over HTTP, opens the socket
// in `_collegati`, and after each end or failure waits, with a doubling delay, before trying
// again. `_collegati` stays suspended until the socket disconnects or fails. Meanwhile each text
// frame starts its own `_frame` coroutine, which parses the frame and dispatches it through
// `_gestori` by its "tipo". Each long-lived coroutine holds a `Compito` and a copy of `_vivo`, so
// `ferma` can count them and a destroyed engine is never touched when they resume.
Q_DECLARE_LOGGING_CATEGORY(logMotore)

namespace {

// Counts a running coroutine for `ferma`, unless the engine died meanwhile.
class Compito {
public:
    // Increments on creation. The destructor decrements only while the engine lives, because
    // afterwards `_n` refers to freed memory.
    Compito(int& n, std::shared_ptr<bool> vivo) : _n(n), _vivo(std::move(vivo)) { ++_n; }
    ~Compito() {
        if (*_vivo) --_n;
    }
    // Not copyable, so each coroutine counts exactly once.
    Compito(const Compito&) = delete;
    Compito& operator=(const Compito&) = delete;

private:
    int& _n;
    std::shared_ptr<bool> _vivo;
};

std::string tipoDi(const Json& m) {
    auto it = m.find("tipo");
    // A missing or non-text "tipo" is shown as "?".
    return it != m.end() && it->is_string() ? it->get<std::string>() : std::string("?");
}

// Always throws, so a malformed member ends its handler, and `_frame` reports the error as an
// `EvErrore`.
[[noreturn]] void malformato(const Json& m, const char* campo, const char* atteso) {
    throw ErroreProtocollo("messaggio «" + tipoDi(m) + "» del postino non valido: «" + campo + "» deve essere " +
                           atteso);
}

// A member that must be present with text.
const std::string& testo(const Json& m, const char* campo) {
    auto it = m.find(campo);
    if (it == m.end() || !it->is_string()) malformato(m, campo, "un testo");
    // The reference points into `m` and is valid only while `m` lives.
    return it->get_ref<const std::string&>();
}

// A member that may be absent or null, otherwise text.
std::optional<std::string> testoFacoltativo(const Json& m, const char* campo) {
    auto it = m.find(campo);
    // Null counts as absent.
    if (it == m.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) malformato(m, campo, "un testo o assente");
    return it->get<std::string>();
}

const Json& lista(const Json& m, const char* campo) {
    auto it = m.find(campo);
    if (it == m.end() || !it->is_array()) malformato(m, campo, "una lista");
    return *it;
}

// The WebSocket URL: the first "http" of the relay URL becomes "ws" ("https" gives "wss").
QUrl urlWebSocket(const std::string& postino) {
    std::string u = postino;
    // Only the first occurrence is replaced, so an https relay gives wss and an http one gives ws.
    // A URL without "http" is kept as it is.
    if (auto pos = u.find("http"); pos != std::string::npos) u.replace(pos, 4, "ws");
    return QUrl(QString::fromStdString(u + "/v1/dispositivi/ws"));
}

}  // namespace

// The function-local static is built on the first call and shared afterwards.
const std::map<std::string, Motore::Gestore>& Motore::_gestori() {
    // One entry per message type the relay pushes; anything else is ignored.
    static const std::map<std::string, Gestore> tabella = {
        {"sfida", &Motore::_suSfida},
        {"benvenuto", &Motore::_suBenvenuto},
        {"registro", &Motore::_suRegistro},
        {"richiesta", &Motore::_suRichiesta},
        {"gestita", &Motore::_suGestita},
        {"abbinamento", &Motore::_suAbbinamento},
        {"abbinamento-gestito", &Motore::_suAbbinamentoGestito},
        {"proposta", &Motore::_suProposta},
        {"proposta-gestita", &Motore::_suPropostaGestita},
        {"storico", &Motore::_suStorico},
        {"errore", &Motore::_suErrore},
    };
    return tabella;
}

QCoro::Task<void> Motore::_cicloCollegamento() {
    // A copy of the flag, so it can still be checked after the engine is destroyed.
    auto vivo = _vivo;
    Compito compito(_compiti, vivo);
    const Tempi& t = tempi();
    int ritardo = t.attesaMinima;
    while (!_fermo) {
        std::optional<std::string> errore;
        try {
            // The ledger is synchronised before each connection; a failure here skips the socket
            // and backs off.
            co_await sincronizzaRegistro();
            if (!*vivo) co_return;
            if (!_fermo) co_await _collegati();
            // Reset only when the session ended without an exception.
            ritardo = t.attesaMinima;
        } catch (const std::exception& e) {
            errore = e.what();
        }
        if (!*vivo) co_return;
        // Breaks before reporting anything, so a stopped engine emits no error.
        if (_fermo) break;
        if (errore) _emetti(std::make_shared<EvErrore>("collegamento al postino: " + *errore));
        // Marks the link as down and emits `EvStato`, so the screens show the engine offline.
        collegato = false;
        _emetti(std::make_shared<EvStato>());
        // Wait `ritardo` seconds, in short slices so that `ferma` is not kept waiting.
        const auto fine = std::chrono::steady_clock::now() + t.durata(ritardo);
        while (!_fermo) {
            const auto resta =
                std::chrono::duration_cast<std::chrono::milliseconds>(fine - std::chrono::steady_clock::now());
            if (resta.count() <= 0) break;
            co_await QCoro::sleepFor(std::min(resta, std::chrono::milliseconds(50)));
            if (!*vivo) co_return;
        }
        // Doubles after every wait, bounded by the two limits. The wait grows min, 2·min, 4·min…
        // across consecutive failures; if min were 1 and max 60, the 64 would become 60.
        ritardo = std::clamp(ritardo * 2, t.attesaMinima, t.attesaMassima);
    }
    collegato = false;
}

QCoro::Task<void> Motore::_collegati() {
    if (auto no = rifiutoIndirizzo(postino, "del postino")) throw ErroreProtocollo(*no);
    auto vivo = _vivo;
    // Parented to the engine, so it is deleted with the engine if `chiudi` has not deleted it
    // before.
    QWebSocket* ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Qt's own bound is about 2 GB; a larger message closes the connection.
    ws->setMaxAllowedIncomingMessageSize(static_cast<quint64>(messaggioMassimo));
    ws->setMaxAllowedIncomingFrameSize(static_cast<quint64>(messaggioMassimo));
    // Published so that `_invia`, `ferma` and the destructor reach this socket.
    _ws = ws;
    applicaFiduciaWs(ws, improntaPostino);
    // The stream ends at the first of "disconnected" and "error"; a single-shot timer turns
    // that into one signal to await.
    QTimer fine;
    fine.setSingleShot(true);
    bool finita = false;
    auto termina = [&fine, &finita] {
        // Only the first of the two signals starts the timer; `start(0)` fires it on the next
        // event-loop turn.
        if (finita) return;
        finita = true;
        fine.start(0);
    };
    auto chiudi = [this, ws, vivo] {
        // If the engine is gone, `this` must not be touched.
        if (!*vivo) return;
        if (_ping) {
            _ping->stop();
            _ping->deleteLater();
            _ping = nullptr;
        }
        // Removes `termina` and the frame connection, so nothing fires into the locals of this
        // finished coroutine.
        ws->disconnect(this);
        ws->abort();
        ws->deleteLater();
        // Cleared only if no newer socket has replaced it.
        if (_ws == ws) _ws = nullptr;
    };
    // Frames are handled as they come, each on its own: a slow one does not hold the others.
    connect(ws, &QWebSocket::textMessageReceived, this,
            [this](const QString& t) { [[maybe_unused]] auto f = _frame(t); });

    bool aperta = false;
    try {
        aperta = co_await qCoro(ws).open(urlWebSocket(postino), tempi().limiteApertura);
    } catch (...) {
        // A throwing open still releases the socket before the exception reaches the loop.
        if (*vivo) chiudi();
        throw;
    }
    if (!*vivo) co_return;
    // Both a false result and a socket that is not connected count as failure.
    if (!aperta || ws->state() != QAbstractSocket::ConnectedState) {
        std::string perche = erroreRete(ws, ws->errorString());
        if (perche.empty() || perche == "Unknown error") perche = "WebSocket non aperto";
        chiudi();
        throw std::runtime_error(perche);
    }
    // Connected only after a successful open, so a failed open is handled just once, above.
    connect(ws, &QWebSocket::disconnected, this, termina);
    // Qt 6.4 names the failure signal `error` (later versions `errorOccurred`).
    connect(ws, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, termina);

    _ping = new QTimer(this);
    _ping->setInterval(tempi().durata(tempi().ping));
    // Captures the raw socket; `chiudi` stops and deletes the timer before it deletes the socket.
    connect(_ping, &QTimer::timeout, this, [ws] { ws->sendTextMessage(QStringLiteral("{\"tipo\":\"ping\"}")); });
    _ping->start();

    // If `ferma` already ran, there is nothing to wait for.
    if (!_fermo) co_await qCoro(&fine, &QTimer::timeout);
    if (!*vivo) co_return;
    chiudi();
}

QCoro::Task<void> Motore::_frame(QString testo) {
    auto vivo = _vivo;
    Compito compito(_compiti, vivo);
    // Frames handled concurrently overwrite this value.
    cpuFrame = cpuFiloNs();
    try {
        // A parse failure is caught below and reported, and the connection stays open.
        Json m = analizzaJson(testo.toStdString());
        if (!m.is_object()) throw ErroreProtocollo("messaggio del postino non valido: serve un oggetto JSON");
        co_await _messaggio(std::move(m));
    } catch (const std::exception& e) {
        if (*vivo) _emetti(std::make_shared<EvErrore>(e.what()));
    }
}

QCoro::Task<void> Motore::_messaggio(Json m) {
    auto t = m.find("tipo");
    // Messages without a text "tipo", or with an unknown one, are ignored without a word.
    if (t == m.end() || !t->is_string()) co_return;
    const auto& tabella = _gestori();
    auto g = tabella.find(t->get<std::string>());
    if (g == tabella.end()) co_return;
    co_await (this->*(g->second))(m);
}

void Motore::_invia(const Json& m) {
    // Dropped silently when no socket is open.
    if (_ws) _ws->sendTextMessage(QString::fromStdString(m.dump()));
}

QCoro::Task<void> Motore::_suSfida(const Json& m) {
    const std::string& nonce = testo(m, "nonce");
    Json a = Json::object();
    a["tipo"] = "accesso";
    a["pub"] = io->pub();
    // The nonce is signed with this device's key, and the reply goes back on the same socket.
    a["firma"] = p.firmaSfida(*io, nonce);
    _invia(a);
    co_return;
}

QCoro::Task<void> Motore::_suBenvenuto(const Json&) {
    // Marked as connected before the sync; `EvStato` is emitted after the sync finishes.
    collegato = true;
    co_await sincronizzaRegistro();
    _emetti(std::make_shared<EvStato>());
}

QCoro::Task<void> Motore::_suRegistro(const Json& m) {
    const Json& voci = lista(m, "voci");
    const std::optional<std::string> impronta = testoFacoltativo(m, "impronta");
    bool applicate = false;
    // `_applica` comes first in the `||`, so every record is applied; with the operands reversed,
    // evaluation would stop at the first applied record.
    for (const Json& r : voci) applicate = _applica(r) || applicate;
    // A mismatching fingerprint triggers a full resync from the start; otherwise the ledger is
    // written only if something new was applied.
    if (!_improntaTorna(impronta)) {
        co_await sincronizzaRegistro(true);
    } else if (applicate) {
        co_await _scriviRegistro();
    }
    _emetti(std::make_shared<EvStato>());
}

QCoro::Task<void> Motore::_suGestita(const Json& m) {
    const std::string id = testo(m, "richiesta");
    // Read only to validate; a malformed message throws before anything is erased.
    testo(m, "esito");
    testoFacoltativo(m, "da");
    testoFacoltativo(m, "modo");
    // `EvGestita` is always emitted; `EvStato` only when a pending request was removed here.
    const bool eraQui = richieste.erase(id) > 0;
    _emetti(std::make_shared<EvGestita>(id));
    if (eraQui) _emetti(std::make_shared<EvStato>());
    co_return;
}

QCoro::Task<void> Motore::_suAbbinamento(const Json& m) {
    Abbinamento a;
    a.id = testo(m, "id");
    a.tipoAbbinamento = testo(m, "tipo_abbinamento");
    a.pub = testo(m, "pub");
    a.nome = testo(m, "nome");
    a.piattaforma = testoFacoltativo(m, "piattaforma").value_or(std::string());
    a.codice = testo(m, "codice");
    a.persona = testoFacoltativo(m, "persona");
    const std::optional<std::string> firma = testoFacoltativo(m, "firma");
    // A code that is not the key's own is dropped without a word.
    if (a.codice != codiceAbbinamento(a.pub)) co_return;
    // So is a pairing that the key being paired did not sign as it stands: the relay could
    // otherwise change the person or the name it is meant for.
    bool firmato = false;
    if (firma) {
        try {
            // A bad base64 input makes `ub64u` throw; the throw is caught and the pairing counts
            // as unsigned.
            firmato = Protocollo::verifica(ub64u(a.pub), ub64u(*firma),
                                           Protocollo::messaggioAbbinamento(a.tipoAbbinamento, a.pub, a.nome,
                                                                            a.piattaforma, a.persona.value_or("")));
        } catch (const ErroreProtocollo&) {
        }
    }
    if (!firmato) {
        qCInfo(logMotore) << "abbinamento senza una firma valida della sua chiave: ignorato";
        co_return;
    }
    // A pairing sent again (at each login) keeps the time it first arrived.
    if (auto gia = abbinamenti.find(a.id); gia != abbinamenti.end()) a.ricevuto = gia->second.ricevuto;
    abbinamenti[a.id] = a;
    _emetti(std::make_shared<EvAbbinamento>(std::move(a)));
}

QCoro::Task<void> Motore::_suAbbinamentoGestito(const Json& m) {
    const std::string pub = testo(m, "pub");
    // Removes every pairing with that key, whatever its id.
    std::erase_if(abbinamenti, [&](const auto& voce) { return voce.second.pub == pub; });
    _emetti(std::make_shared<EvAbbinamentoGestito>(pub));
    co_return;
}

QCoro::Task<void> Motore::_suPropostaGestita(const Json& m) {
    const std::string id = testo(m, "proposta");
    testo(m, "esito");
    testoFacoltativo(m, "da");
    const bool eraQui = proposte.erase(id) > 0;
    // Recorded and stored even when the proposal was not pending here.
    co_await _decisa(id);
    _emetti(std::make_shared<EvPropostaGestita>(id));
    if (eraQui) _emetti(std::make_shared<EvStato>());
}

QCoro::Task<void> Motore::_suStorico(const Json& m) {
    const Json& voci = lista(m, "voci");
    for (const Json& v : voci) {
        // Every entry is checked before any is appended, so a malformed list leaves `storico`
        // unchanged.
        if (!v.is_object()) malformato(m, "voci", "una lista di oggetti");
    }
    for (const Json& v : voci) storico.push_back(v);
    // Keeps the newest 500: with 480 stored and 40 arriving, the first 20 are erased.
    if (storico.size() > kStoricoMassimo)
        storico.erase(storico.begin(), storico.end() - static_cast<std::ptrdiff_t>(kStoricoMassimo));
    co_await archivio->scrivi(QStringLiteral("storico"), QString::fromStdString(Json(storico).dump()));
    _emetti(std::make_shared<EvStorico>());
}

QCoro::Task<void> Motore::_suErrore(const Json& m) {
    auto e = m.find("errore");
    const std::string testoErrore =
        e == m.end() || e->is_null() ? "null" : (e->is_string() ? e->get<std::string>() : e->dump());
    _emetti(std::make_shared<EvErrore>("postino: " + testoErrore));
    co_return;
}

}  // namespace olmavanti
