/*
 * Turns the application state's engine events into desktop notifications, and turns the person's
 * clicks on them back into decisions. `avvia` registers an endpoint under `kEndpoint` and connects
 * the notification service's `risposta` signal; both feed `_gestisci`. It then connects
 * `AppStato::evento` to `_evento`, which shows or withdraws notifications. The static
 * `perRichiesta`, `perProposta` and `perAbbinamento` build each notification. Buttons carry
 * "kind|id" strings that `_gestisci` splits to open the window, refuse, pair or approve through
 * `tabellaScelte`. Nothing reaches the object before `avvia` has run.
 */
#include "app/notifiche.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/app_stato.h"
#include "app/messaggi.h"
#include "app/testi_app.h"
#include "core/motore/evento.h"
#include "core/motore/motore.h"
#include "core/motore/tempi.h"
#include "core/proto/protocollo.h"
#include "core/vault/vault.h"

namespace olmavanti {

Q_LOGGING_CATEGORY(logNotifiche, "olmavanti.notifiche")
// Off unless asked for (QT_LOGGING_RULES="olmavanti.misure.debug=true"): bench/scrivania.sh reads it.
Q_LOGGING_CATEGORY(logMisure, "olmavanti.misure", QtWarningMsg)

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Builds a `Scelta` from a mode and minutes; minutes stay 0 for modes without a duration.
Scelta scelta(const char* modo, int minuti = 0) {
    Scelta s;
    s.modo = modo;
    s.minuti = minuti;
    return s;
}

}  // namespace

// Built once on the first call and never changed. Each entry maps a key to a text key and the
// choice it stands for, e.g. "sessione-30" is `sessione-minuti` with 30 minutes.
const std::vector<VoceScelta>& tabellaScelte() {
    static const std::vector<VoceScelta> t = {
        {QStringLiteral("una-volta"), QStringLiteral("scUnaVolta"), scelta("una-volta")},
        {QStringLiteral("sessione-15"), QStringLiteral("scSessione15"), scelta("sessione-minuti", 15)},
        {QStringLiteral("sessione-30"), QStringLiteral("scSessione30"), scelta("sessione-minuti", 30)},
        {QStringLiteral("sessione-60"), QStringLiteral("scSessione60"), scelta("sessione-minuti", 60)},
        {QStringLiteral("sessione-240"), QStringLiteral("scSessione240"), scelta("sessione-minuti", 240)},
        {QStringLiteral("sessione-sempre"), QStringLiteral("scSessioneSempre"), scelta("sessione-sempre")},
        {QStringLiteral("token-60"), QStringLiteral("scToken60"), scelta("token-minuti", 60)},
        {QStringLiteral("token-1440"), QStringLiteral("scToken1440"), scelta("token-minuti", 1440)},
        {QStringLiteral("token-21600"), QStringLiteral("scToken21600"), scelta("token-minuti", 21600)},
        {QStringLiteral("token-43200"), QStringLiteral("scToken43200"), scelta("token-minuti", 43200)},
        {QStringLiteral("token-sempre"), QStringLiteral("scTokenSempre"), scelta("token-sempre")},
    };
    return t;
}

// Linear search by key. The pointer points into the static table and so stays valid for the whole
// run; an unknown key gives nullptr, which callers treat as "ignore".
const VoceScelta* sceltaPerChiave(const QString& chiave) {
    for (const VoceScelta& v : tabellaScelte())
        if (v.chiave == chiave) return &v;
    return nullptr;
}

// The same key always gives the same id, so `ritira` in `_evento` reaches the notification that
// `mostra` showed for that key.
quint32 idNotifica(const QString& chiave) {
    // FNV-1a over the UTF-8 bytes: the same in every run and on every platform.
    const QByteArray b = chiave.toUtf8();
    quint32 h = 2166136261u;
    for (char c : b) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    // Clearing the top bit keeps the id in 0..2^31-1, so it also fits a signed 32-bit value.
    return h & 0x7FFFFFFFu;
}

// Packs an answer into the map shape that the endpoint handler in `avvia` reads back. A missing
// value becomes a null QVariant, which that handler turns into nullopt.
void rispostaInBackground(std::optional<QString> azione, const QVariantMap& dati, std::optional<QString> payload) {
    QVariantMap m;
    // Without an action the payload stands in, the same fallback the `risposta` connection uses.
    m[QStringLiteral("azione")] = azione ? *azione : (payload ? *payload : QVariant());
    m[QStringLiteral("payload")] = payload ? QVariant(*payload) : QVariant();
    m[QStringLiteral("dati")] = dati;
    punti::invia(QString::fromLatin1(Notifiche::kEndpoint), std::move(m));
}

Notifiche::Notifiche(AppStato& stato, Apri apriRichiesta, Apri apriProposta, std::function<void()> mostraFinestra,
                     std::shared_ptr<ServizioNotifiche> servizio, QObject* parent)
    : QObject(parent),
      _stato(stato),
      _apriRichiesta(std::move(apriRichiesta)),
      _apriProposta(std::move(apriProposta)),
      _mostraFinestra(std::move(mostraFinestra)),
      _servizio(std::move(servizio)) {}

Notifiche::~Notifiche() {
    // Drops the endpoint so that no later message reaches a destroyed object.
    punti::rimuovi(QString::fromLatin1(kEndpoint));
}

QCoro::Task<void> Notifiche::avvia() {
    const QString nome = QString::fromLatin1(kEndpoint);
    // Any earlier registration under this name is dropped before this one is added.
    punti::rimuovi(nome);
    punti::registra(nome, this, [this](QVariantMap m) {
        // An absent, non-string or null value gives nullopt, so `_gestisci` treats it as missing.
        auto testo = [&](const char* k) -> std::optional<QString> {
            auto it = m.constFind(QLatin1String(k));
            if (it == m.constEnd() || !it->canConvert<QString>() || it->isNull()) return std::nullopt;
            return it->toString();
        };
        _gestisci(testo("azione"), m.value(QStringLiteral("dati")).toMap(), testo("payload"));
    });
    // An injected service wins; when none is injected and the system offers none either, `prova`
    // and `_evento` return without showing anything.
    if (!_servizio) _servizio = ServizioNotifiche::diSistema();
    if (_servizio) {
        connect(_servizio.get(), &ServizioNotifiche::risposta, this,
                [this](std::optional<QString> azione, QVariantMap dati, std::optional<QString> payload) {
                    _gestisci(azione ? azione : payload, dati, payload);
                });
        _servizio->avvia();
    }
    connect(&_stato, &AppStato::evento, this, [this](std::shared_ptr<const Evento> e) { _evento(e); });
    co_return;
}

void Notifiche::prova() {
    if (!_servizio) return;
    NotificaDesktop n;
    // A fixed id rather than one from `idNotifica`.
    n.id = 1;
    n.titolo = ta("titoloApp");
    n.corpo = ta("ntProva");
    _servizio->mostra(n);
}

// Ids match the ones built below: a request by its raw id, a proposal as "prop:"+id, a pairing as
// "abb:"+pub.
void Notifiche::_evento(std::shared_ptr<const Evento> e) {
    if (!_servizio) return;
    if (const auto* r = come<EvRichiesta>(*e)) {
        _mostraRichiesta(*r->richiesta);
    } else if (const auto* g = come<EvGestita>(*e)) {
        _servizio->ritira(idNotifica(q(g->richiesta)));
    } else if (const auto* p = come<EvProposta>(*e)) {
        _mostraProposta(*p->proposta);
    } else if (const auto* pg = come<EvPropostaGestita>(*e)) {
        _servizio->ritira(idNotifica(QStringLiteral("prop:") + q(pg->proposta)));
    } else if (const auto* a = come<EvAbbinamento>(*e)) {
        _mostraAbbinamento(a->abbinamento);
    } else if (const auto* ag = come<EvAbbinamentoGestito>(*e)) {
        _servizio->ritira(idNotifica(QStringLiteral("abb:") + q(ag->pub)));
    }
}

NotificaDesktop Notifiche::perRichiesta(const RichiestaInArrivo& r, std::int64_t ora) {
    NotificaDesktop n;
    const QString id = q(r.id);
    n.id = idNotifica(id);
    if (r.soloNomi())
        n.titolo = ta("ntElencoNomi").arg(q(r.hostNome));
    else
        n.titolo = ta("ntVocePer").arg(q(r.voceTrovata ? r.voceTrovata->nome : r.voce), q(r.hostNome));
    // The computer as the ledger names it, with its code; what the relay calls it is only a hint.
    QString computer;
    // The computer line appears only when the ledger gives a code; the relay's name is appended
    // after it as a hint.
    if (!r.hostCodice.empty()) {
        computer = ta("ntComputer").arg(q(r.hostNome), q(r.hostCodice));
        if (r.hostNomePostino) computer += ta("ntNomePostino").arg(q(*r.hostNomePostino));
    }
    if (!r.problema) {
        n.corpo = q(r.motivo) + computer + ta("ntSessione").arg(q(r.etichetta));
        // Notes are added only when the request asks for an explanation and the found entry has
        // notes; if opening them throws, the body simply lacks them.
        if (r.daSpiegare && r.voceTrovata && r.voceTrovata->pieno("notes")) {
            try {
                if (const std::optional<Segreto> note = r.voceTrovata->apriValore("notes"))
                    n.corpo +=
                        ta("ntACosaServe")
                            .arg(QString::fromUtf8(note->testo().data(), static_cast<qsizetype>(note->testo().size())));
            } catch (const std::exception&) {
            }
        }
    } else {
        // A request with a problem shows a warning line in the app's language instead of the
        // session label, and gets no approval buttons.
        n.corpo =
            q(r.motivo) + computer + QStringLiteral("\n\u26A0\uFE0F ") + messaggioInParole(q(*r.problema), linguaApp());
    }
    // The session's code, as the agent printed it: the person matches the two before approving.
    try {
        // The code is added only when the key decodes to exactly 32 bytes.
        if (ub64u(r.bustaPub).size() == 32) n.corpo += ta("ntCodiceSessione").arg(q(codiceSessione(r.bustaPub)));
    } catch (const std::exception&) {
        // A malformed key has no code; the request still shows.
    }
    n.senzaPulsanti = ta("ntPerDecidere");
    // An approval button appears only if there is no problem, its key is in the table and the
    // request admits that choice at `ora`.
    auto ammessa = [&](const char* chiave) {
        const VoceScelta* v = sceltaPerChiave(QString::fromLatin1(chiave));
        return !r.problema && v && r.ammessa(v->scelta, ora);
    };
    // Each button's action is "kind|id", split by `_gestisci`; refuse and details are always
    // offered.
    if (ammessa("una-volta")) n.pulsanti.push_back({QStringLiteral("una-volta|") + id, ta("scUnaVolta")});
    if (ammessa("sessione-30")) n.pulsanti.push_back({QStringLiteral("sessione-30|") + id, QStringLiteral("30 min")});
    n.pulsanti.push_back({QStringLiteral("rifiuta|") + id, ta("ntRifiuta")});
    n.pulsanti.push_back({QStringLiteral("apri|") + id, ta("ntDettagli")});
    // Clicking the body, rather than a button, opens the details.
    n.payload = QStringLiteral("apri|") + id;
    n.urgenza = 2;
    // The display time follows the request's remaining seconds, clamped to 10..600: 5 s gives
    // 10000 ms, 90 s gives 90000 ms, 1200 s gives 600000 ms.
    const std::int64_t restano = std::clamp<std::int64_t>(r.restano(ora), 10, 600);
    n.scadenzaMs = static_cast<int>(restano * 1000);
    return n;
}

NotificaDesktop Notifiche::perProposta(const Proposta& p, const Stato* stato) {
    NotificaDesktop n;
    const QString id = q(p.id);
    n.id = idNotifica(QStringLiteral("prop:") + id);
    // One action gets the singular title; otherwise the count is put into the plural one.
    n.titolo = p.azioni.size() == 1 ? ta("ntPropostaUna")
                                    : ta("ntPropostaMolte").arg(static_cast<qulonglong>(p.azioni.size()));
    n.corpo = q(p.motivo);
    for (const Json& a : p.azioni) {
        n.corpo += QStringLiteral("\n• ");
        // Without a state the bullet is still added, but empty.
        if (stato) n.corpo += q(descriviAzione(a, *stato, linguaApp() == QLatin1String("en")));
    }
    n.pulsanti.push_back({QStringLiteral("proposta|") + id, ta("ntApri")});
    n.payload = QStringLiteral("proposta|") + id;
    n.urgenza = 1;
    return n;
}

NotificaDesktop Notifiche::perAbbinamento(const Abbinamento& a, const std::optional<std::string>& codiceGruppo) {
    NotificaDesktop n;
    n.id = idNotifica(QStringLiteral("abb:") + q(a.pub));
    // Host pairings and device pairings get different titles.
    n.titolo = ta(a.tipoAbbinamento == "host" ? "ntNuovoComputer" : "ntNuovoDispositivo").arg(q(a.nome));
    if (a.persona) n.titolo += ta("ntDiPersona").arg(q(*a.persona));
    n.corpo = ta("ntCodiceAbbinamento").arg(q(a.codice));
    // A new device accepts the group only with its code, read here.
    if (codiceGruppo && a.tipoAbbinamento != "host") n.corpo += ta("ntCodiceGruppo").arg(q(*codiceGruppo));
    n.senzaPulsanti = ta("ntPerConfermare");
    // The button carries the pairing's `id`, which `_gestisci` looks up in `abbinamenti`; the
    // notification itself is keyed on `pub`.
    n.pulsanti.push_back({QStringLiteral("abbina|") + q(a.id), ta("ntConferma").arg(q(a.codice))});
    // A bare "app" has no '|', so `_gestisci` just shows the window.
    n.pulsanti.push_back({QStringLiteral("app"), ta("ntApri")});
    n.payload = QStringLiteral("app");
    n.urgenza = 2;
    return n;
}

void Notifiche::_mostraRichiesta(const RichiestaInArrivo& r) {
    // `ora` is read once so the notification's buttons and timeout agree with the timer below.
    const std::int64_t ora = adesso();
    _servizio->mostra(perRichiesta(r, ora));
    // Withdrawn when it expires, whatever the server does with its own timeout.
    const quint32 id = idNotifica(q(r.id));
    const std::int64_t restano = r.restano(ora);
    // The delay is capped at 24 h, e.g. 100000 s remaining becomes 86400000 ms.
    const std::int64_t ms = std::min<std::int64_t>(restano, 24 * 3600) * 1000;
    // The timer is tied to `this` and is dropped if the object dies. The check at firing time
    // withdraws only once `scade` has really passed.
    QTimer::singleShot(std::chrono::milliseconds(ms), this, [this, id, scade = r.scade] {
        if (_servizio && adesso() >= scade) _servizio->ritira(id);
    });
    // The Notify call is on its way: the main thread's CPU since the relay's frame arrived.
    if (r.cpuArrivo && logMisure().isDebugEnabled())
        qCDebug(logMisure).noquote() << "frame-notifica" << QString::fromStdString(r.id) << (cpuFiloNs() - r.cpuArrivo);
}

void Notifiche::_mostraProposta(const Proposta& p) {
    const Motore* m = _stato.motore.get();
    // With no engine there is no state, so the bullets stay empty.
    _servizio->mostra(perProposta(p, m ? m->stato.get() : nullptr));
}

void Notifiche::_mostraAbbinamento(const Abbinamento& a) {
    // Only to whom may confirm it: an owner, or the person the new device is meant for.
    if (!_stato.motore || !_stato.motore->puoConfermare(a)) return;
    _servizio->mostra(perAbbinamento(a, _stato.motore->codiceGruppo()));
}

void Notifiche::_gestisci(std::optional<QString> azione, const QVariantMap& dati, std::optional<QString> payload) {
    // No action, or "app", only brings the window up.
    if (!azione || *azione == QStringLiteral("app")) {
        if (_mostraFinestra) _mostraFinestra();
        return;
    }
    QString a = *azione;
    // A bare kind borrows the id after the first '|' of the payload: action "approva" with payload
    // "apri|abc" becomes "approva|abc". Without a usable payload the window is shown.
    if (!a.contains(u'|')) {
        // Bare kinds keep the id in the payload.
        if (payload && payload->contains(u'|')) {
            a += QStringLiteral("|") + payload->mid(payload->indexOf(u'|') + 1);
        } else {
            if (_mostraFinestra) _mostraFinestra();
            return;
        }
    }
    // The split is at the first '|', so an id may itself contain '|'.
    const qsizetype sbarra = a.indexOf(u'|');
    const QString tipo = a.left(sbarra);
    const QString id = a.mid(sbarra + 1);
    if (tipo == QStringLiteral("apri")) {
        if (_apriRichiesta) _apriRichiesta(id);
        return;
    }
    if (tipo == QStringLiteral("proposta")) {
        if (_apriProposta) _apriProposta(id);
        return;
    }
    if (tipo == QStringLiteral("rifiuta")) {
        Scelta no;
        no.modo = "rifiuta";
        // The refusal's result is ignored.
        QCoro::connect(_stato.decidi(id, no), this, [](bool) {});
        return;
    }
    if (tipo == QStringLiteral("abbina")) {
        // The engine pointer and the pairing are copied, so they stay valid while `esegui` runs
        // even if the map changes.
        std::shared_ptr<Motore> m = _stato.motore;
        if (!m) return;
        auto it = m->abbinamenti.find(id.toStdString());
        if (it == m->abbinamenti.end()) return;
        Abbinamento ab = it->second;
        QCoro::connect(_stato.esegui([ab](Motore& mm) { return mm.approvaAbbinamento(ab); }), this, [] {});
        return;
    }
    // Any other kind is taken as a choice key such as "sessione-30". "approva" takes its key from
    // `dati["durata"]`, defaulting to "una-volta", and unknown keys are dropped.
    QString chiave = tipo;
    if (tipo == QStringLiteral("approva")) {
        const QString durata = dati.value(QStringLiteral("durata")).toString();
        chiave = durata.isEmpty() ? QStringLiteral("una-volta") : durata;
    }
    if (!sceltaPerChiave(chiave)) return;
    QCoro::connect(_approva(id, chiave), this, [] {});
}

// Looks the key up again, since the coroutine receives only the string.
QCoro::Task<void> Notifiche::_approva(QString id, QString chiave) {
    const VoceScelta* v = sceltaPerChiave(chiave);
    if (!v) co_return;
    // The QPointer reveals whether the object was destroyed while `decidi` was pending.
    QPointer<Notifiche> vivo(this);
    const bool fatto = co_await _stato.decidi(id, v->scelta);
    if (!vivo || fatto) co_return;
    // A verification failed, or a lasting choice needs the window's confirmation: the person
    // can still approve from the card.
    std::shared_ptr<Motore> m = _stato.motore;
    // A lasting "-sempre" choice made while verification is impossible has to go through the
    // window. The card opens only if the request is still pending and either this holds or
    // `improntaApprovazioni` does.
    const bool daFinestra = _stato.verificaImpossibile && v->scelta.modo.ends_with("-sempre");
    if ((_stato.improntaApprovazioni() || daFinestra) && m && m->richieste.count(id.toStdString()) && _apriRichiesta)
        _apriRichiesta(id);
}

}  // namespace olmavanti
