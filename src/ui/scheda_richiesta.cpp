/*
 * Builds everything the request card shows for one incoming key request and carries out the
 * person's decision. Free helpers format durations, requested fields, the countdown, the catalogue
 * size, the session code and near-miss item names, and SchedaRichiesta composes them into
 * properties in the language chosen at construction. The person picks a kind (session or token)
 * and a duration; each option is checked with the request's ammessa against the injected clock
 * before it is offered or sent. unaVolta, approva and rifiuta all go through _decidi, which also
 * installs a confirmation callback on AppStato that waits for rispondiConferma.
 */
#include "ui/scheda_richiesta.h"

#include <QCoro/QCoroTimer>

#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/app_stato.h"
#include "core/motore/motore.h"
#include "core/proto/protocollo.h"
#include "core/stato/stato.h"
#include "core/vault/vault.h"
#include "ui/errori.h"
#include "ui/stringhe.h"
#include "ui/testi.h"

namespace olmavanti {

Q_LOGGING_CATEGORY(logScheda, "olmavanti.ui.scheda")

namespace {

using ui::codiceIntero;
using ui::q;

// One row of the detail list as the page reads it: icon name, label and value.
QVariantMap riga(const char* icona, const QString& etichetta, const QString& valore) {
    return {{QStringLiteral("icona"), QString::fromLatin1(icona)},
            {QStringLiteral("etichetta"), etichetta},
            {QStringLiteral("valore"), valore}};
}

// Encodes kind and duration: ("sessione", 60) gives mode "sessione-minuti" with 60, while an
// absent duration gives "sessione-sempre" with 0.
Scelta sceltaDi(const QString& tipo, std::optional<int> minuti) {
    if (!minuti) return Scelta{tipo.toStdString() + "-sempre", 0};
    return Scelta{tipo.toStdString() + "-minuti", *minuti};
}

}  // namespace

QString problemaInParole(const QString& problema, const QString& lingua) {
    // The engine words its problems in Italian; the known ones are said again in the card's
    // language, so the box never mixes two.
    return erroreInParole(problema, lingua);
}

const std::vector<std::optional<int>>& durateOfferte() {
    // In minutes: 15 min, 1 h, 4 h, 1 day, 15 days, 30 days, then no limit; scegliDurata indexes
    // this list, so its order is the chips' order.
    static const std::vector<std::optional<int>> d = {15, 60, 240, 1440, 21600, 43200, std::nullopt};
    return d;
}

QString durata(const T& t, std::optional<int> minuti) {
    if (!minuti) return t.sempre();
    if (*minuti == 60) return t.unOra();
    if (*minuti == 240) return t.quattroOre();
    if (*minuti == 1440) return t.unGiorno();
    // Other whole days get a count: 21600 gives giorni(15), 43200 gives giorni(30); anything that
    // is not a positive multiple of 1440 falls back to plain minutes, e.g. 15 reads "15 min".
    if (*minuti > 0 && *minuti % 1440 == 0) return t.giorni(*minuti / 1440);
    return QString::number(*minuti) + QStringLiteral(" min");
}

QString campiRichiesti(const T& t, const RichiestaInArrivo& r) {
    QStringList altri;
    // The "*" entry stands for all fields and is never listed by name.
    for (const auto& c : r.campi)
        if (c != "*") altri << q(c);
    const QString uniti = altri.join(QStringLiteral(", "));
    // Only when every field is asked for are the found item's own field names spelled out.
    if (!r.tuttiICampi()) return uniti;
    QStringList personalizzati;
    if (r.voceTrovata)
        for (const auto& [nome, valore] : r.voceTrovata->campi) personalizzati << q(nome);
    QString testo = t.tuttiICampi(static_cast<int>(personalizzati.size()));
    if (!personalizzati.isEmpty()) testo += QStringLiteral(": ") + personalizzati.join(QStringLiteral(", "));
    // Example: fields "*" and "user" on an item with custom fields a and b read tuttiICampi(2) +
    // ": a, b" + eAncora() + "user".
    if (!altri.isEmpty()) testo += t.eAncora() + uniti;
    return testo;
}

QString scadeFra(const T& t, std::int64_t secondi) {
    // Example: 125 gives "2 min 5 s"; only a negative count reads as expired, so 0 still shows "0
    // min 0 s".
    if (secondi < 0) return t.scaduta();
    return QString::number(secondi / 60) + QStringLiteral(" min ") + QString::number(secondi % 60) +
           QStringLiteral(" s");
}

int vociDelCatalogo(const PerSchermi& app, const RichiestaInArrivo& r) {
    // No item found means no catalogue to count.
    if (!r.voceTrovata) return 0;
    int voci = 0;
    try {
        app.conValore(*r.voceTrovata, "nomi", [&voci](std::string_view nomi) {
            // Parsed without exceptions: malformed text yields a non-array and counts as 0, and
            // any exception from reading the value also leaves 0.
            const Json elenco = Json::parse(nomi, nullptr, false);
            voci = elenco.is_array() ? static_cast<int>(elenco.size()) : 0;
        });
    } catch (const std::exception&) {
    }
    return voci;
}

QString codiceDellaSessione(const RichiestaInArrivo& r) {
    try {
        // The decoded key must be exactly 32 bytes before a code is derived; a decoding failure
        // also gives the empty result.
        if (ub64u(r.bustaPub).size() != 32) return {};
        return q(codiceSessione(r.bustaPub));
    } catch (const std::exception&) {
        return {};
    }
}

QStringList nomiVicini(const std::string& chiesto, const std::vector<std::string>& nomi, int quanti) {
    // Case-folded, so case differences cost no edits.
    const QString a = q(chiesto).toCaseFolded();
    // Levenshtein distance on UTF-16 units, one row at a time.
    auto distanza = [](const QString& x, const QString& y) {
        // riga holds the previous row of the edit matrix; diagonale carries that row's value at
        // j-1 before it is overwritten.
        std::vector<int> riga(static_cast<std::size_t>(y.size()) + 1);
        for (std::size_t j = 0; j < riga.size(); ++j) riga[j] = static_cast<int>(j);
        for (qsizetype i = 1; i <= x.size(); ++i) {
            int diagonale = riga[0];
            riga[0] = static_cast<int>(i);
            for (qsizetype j = 1; j <= y.size(); ++j) {
                const int sopra = riga[static_cast<std::size_t>(j)];
                riga[static_cast<std::size_t>(j)] = std::min(
                    {sopra + 1, riga[static_cast<std::size_t>(j - 1)] + 1, diagonale + (x[i - 1] != y[j - 1])});
                diagonale = sopra;
            }
        }
        return riga.back();
    };
    // The tolerance grows with the asked name: up to 8 code units allow 2 edits, 12 allow 4.
    // "github" against "gihtub" is distance 2, so it is kept.
    const int soglia = std::max<int>(2, static_cast<int>(a.size()) / 3);
    std::vector<std::pair<int, QString>> trovati;
    for (const std::string& n : nomi) {
        const QString nome = q(n);
        const int d = distanza(a, nome.toCaseFolded());
        if (d <= soglia) trovati.emplace_back(d, nome);
    }
    // Sorted by distance, then by name; a repeated name has the same distance, so repeats sit side
    // by side and unique drops them.
    std::sort(trovati.begin(), trovati.end());
    trovati.erase(
        std::unique(trovati.begin(), trovati.end(), [](const auto& x, const auto& y) { return x.second == y.second; }),
        trovati.end());
    QStringList out;
    for (const auto& [d, nome] : trovati) {
        // At most quanti names, nearest first.
        if (out.size() >= quanti) break;
        out << nome;
    }
    return out;
}

SchedaRichiesta::SchedaRichiesta(AppStato& stato, std::shared_ptr<const RichiestaInArrivo> richiesta,
                                 const QString& lingua, AzioniApp azioni, QObject* parent)
    : QObject(parent), _stato(stato), _r(std::move(richiesta)), _t(T::per(lingua)), _azioni(std::move(azioni)) {}

QString SchedaRichiesta::problema() const {
    return problemaInParole(QString::fromStdString(_r->problema.value_or(std::string())), _t.codice());
}

QString SchedaRichiesta::limite() const {
    return limiteInParole(QString::fromStdString(_r->limite.value_or(std::string())), _t.codice());
}

Scelta SchedaRichiesta::sceltaTempo() const {
    return sceltaDi(_tipo, _minuti);
}

bool SchedaRichiesta::_ammessa(const Scelta& s) const {
    // The injected clock is passed when there is one; otherwise ammessa gets no time at all.
    return _r->ammessa(s, _azioni.adesso ? std::optional(_azioni.adesso()) : std::nullopt);
}

QString SchedaRichiesta::chiestaDa() const {
    QString host = q(_r->hostNome);
    if (!_r->hostCodice.empty()) host += QStringLiteral(" (") + codiceIntero(_r->hostCodice) + QStringLiteral(")");
    // The relay's postino name is only appended as a hint after the signed name and code.
    if (_r->hostNomePostino) host += _t.nomePostino(q(*_r->hostNomePostino));
    return _t.chiestaDa(host);
}

QString SchedaRichiesta::intestazione() const {
    // A names-list request has no single item to title.
    if (_r->soloNomi()) return _t.elencoNomi();
    // Prefers the vault's own spelling of the found item over the name the agent asked for.
    const std::string& nome = _r->voceTrovata ? _r->voceTrovata->nome : _r->voce;
    return QStringLiteral("«") + q(nome) + QStringLiteral("»");
}

QString SchedaRichiesta::progetto() const {
    const auto p = _r->progetto();
    return p ? _t.progetto(q(*p)) : QString();
}

QVariantList SchedaRichiesta::righe() const {
    QVariantList out;
    out << riga("chat", _t.motivo(), q(_r->motivo));
    out << riga("smart_toy", _t.sessione(), q(_r->etichetta));
    out << riga("list", _t.campi(), campiRichiesti(_t, *_r));
    if (_r->tokenFirmaPub) out << riga("key", QStringLiteral("Token"), _t.tokenDimostrato());
    // The expiry row is marked with scadenza=true so the page can single it out from the other
    // rows.
    QVariantMap tempo = riga("timer", _t.scadeFra(), scadenza());
    tempo.insert(QStringLiteral("scadenza"), true);
    out << tempo;
    return out;
}

QString SchedaRichiesta::scadenza() const {
    // Same clock rule as _ammessa: the injected one when present, else the global adesso().
    const std::int64_t ora = _azioni.adesso ? _azioni.adesso() : adesso();
    // The relay's `scade` is outside input: no subtraction that can overflow.
    return scadeFra(_t, _r->scaduta(ora) ? -1 : _r->restano(ora));
}

QString SchedaRichiesta::testoCodice() const {
    return _t.codice() == QStringLiteral("en") ? QStringLiteral("Session code (the agent shows the same)")
                                               : QStringLiteral("Codice di sessione (l'agente mostra lo stesso)");
}

QString SchedaRichiesta::testoId() const {
    return _t.codice() == QStringLiteral("en") ? QStringLiteral("Request") : QStringLiteral("Richiesta");
}

QStringList SchedaRichiesta::vicini() const {
    // Suggestions only for an item the vault lacks, outside names-list requests, and only with an
    // engine that has a vault loaded.
    if (_r->voceTrovata || _r->soloNomi() || !_stato.motore || !_stato.motore->vault) return {};
    const Motore& m = *_stato.motore;
    const std::optional<std::string> io = m.miaEmail();
    std::vector<std::string> nomi;
    // Only names this person may approve for this computer: the card reveals no other.
    for (const Voce& v : m.vault->voci)
        if (m.stato->puoApprovare(io, v.nome) && m.stato->hostPuoChiedere(_r->host, v.nome)) nomi.push_back(v.nome);
    // Uses the default of at most three suggestions.
    return nomiVicini(_r->voce, nomi);
}

QString SchedaRichiesta::testoVicini() const {
    const QStringList v = vicini();
    if (v.isEmpty()) return {};
    // Example: ["api", "apis"] reads «api», «apis».
    const QString elenco = QStringLiteral("«") + v.join(QStringLiteral("», «")) + QStringLiteral("»");
    return _t.codice() == QStringLiteral("en") ? QStringLiteral("Perhaps the agent meant: ") + elenco
                                               : QStringLiteral("Forse l'agente intendeva: ") + elenco;
}

bool SchedaRichiesta::haNote() const {
    return _r->voceTrovata && _r->voceTrovata->pieno("notes");
}

QString SchedaRichiesta::testoNomi() const {
    return _t.soloNomi(vociDelCatalogo(_stato, *_r));
}

QString SchedaRichiesta::note() const {
    if (!haNote()) return {};
    // Opened to be shown, only while the card asks for it.
    QString testo;
    try {
        // The note is read only here, when the page asks; a failure reading it hides the note
        // instead of propagating.
        _stato.conValore(*_r->voceTrovata, "notes", [&testo](std::string_view n) {
            testo = QString::fromUtf8(n.data(), static_cast<qsizetype>(n.size()));
        });
    } catch (const std::exception&) {
        return {};
    }
    return testo;
}

bool SchedaRichiesta::unaVoltaAbilitata() const {
    // A one-time approval is still checked with ammessa; mode "una-volta" carries no duration.
    return !_occupato && _ammessa(Scelta{"una-volta", 0});
}

QVariantList SchedaRichiesta::tipi() const {
    return {
        QVariantMap{{QStringLiteral("valore"), QStringLiteral("sessione")},
                    {QStringLiteral("etichetta"), _t.questaSessione()}},
        QVariantMap{{QStringLiteral("valore"), QStringLiteral("token")}, {QStringLiteral("etichetta"), _t.conToken()}}};
}

QString SchedaRichiesta::spiegazioneTipo() const {
    return _tipo == QStringLiteral("token") ? _t.spiegaToken() : _t.spiegaSessione();
}

QVariantList SchedaRichiesta::durate() const {
    QVariantList out;
    for (const auto& d : durateOfferte())
        out << QVariantMap{{QStringLiteral("etichetta"), durata(_t, d)},
                           {QStringLiteral("selezionata"), d == _minuti},
                           {QStringLiteral("abilitata"), _ammessa(sceltaDi(_tipo, d))}};
    return out;
}

QString SchedaRichiesta::testoApprova() const {
    return _t.approva(durata(_t, _minuti), _tipo == QStringLiteral("token") ? _t.conToken() : _t.questaSessione());
}

bool SchedaRichiesta::approvaAbilitata() const {
    return !_occupato && _ammessa(sceltaTempo());
}

QString SchedaRichiesta::errore() const {
    return _stato.errore ? erroreInParole(*_stato.errore, _t.codice()) : QString();
}

void SchedaRichiesta::scegliTipo(const QString& tipo) {
    // Any value but the two kinds offered by tipi is ignored.
    if (tipo != QStringLiteral("sessione") && tipo != QStringLiteral("token")) return;
    _tipo = tipo;
    Q_EMIT cambiata();
}

void SchedaRichiesta::scegliDurata(int indice) {
    // Example: index 6 selects the unlimited duration; indexes outside 0..6 are ignored.
    if (indice < 0 || indice >= static_cast<int>(durateOfferte().size())) return;
    _minuti = durateOfferte()[static_cast<std::size_t>(indice)];
    Q_EMIT cambiata();
}

void SchedaRichiesta::unaVolta() {
    // The action methods re-check their enabled property, so a stale click during a decision does
    // nothing.
    if (!unaVoltaAbilitata()) return;
    [[maybe_unused]] auto t = _decidi(Scelta{"una-volta", 0});
}

void SchedaRichiesta::approva() {
    if (!approvaAbilitata()) return;
    [[maybe_unused]] auto t = _decidi(sceltaTempo());
}

void SchedaRichiesta::rifiuta() {
    if (!rifiutaAbilitata()) return;
    [[maybe_unused]] auto t = _decidi(Scelta{"rifiuta", 0});
}

void SchedaRichiesta::rispondiConferma(bool si) {
    // An answer is recorded only while a question is pending; the waiting loop in _decidi picks it
    // up.
    if (_domanda) _risposta = si;
}

QCoro::Task<void> SchedaRichiesta::_decidi(Scelta scelta) {
    QPointer<SchedaRichiesta> viva(this);
    _occupato = true;
    Q_EMIT cambiata();
    const QString id = q(_r->id);
    bool fatto = false;
    // While this card decides, a lasting approval that the system cannot verify is confirmed here.
    _stato.confermaFinestra = [viva](QString motivo) -> QCoro::Task<bool> {
        if (!viva) co_return false;
        viva->_domanda = motivo;
        viva->_risposta.reset();
        Q_EMIT viva->cambiata();
        while (viva && !viva->_risposta) co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        if (!viva) co_return false;
        const bool si = *viva->_risposta;
        viva->_domanda.reset();
        viva->_risposta.reset();
        Q_EMIT viva->cambiata();
        co_return si;
    };
    try {
        fatto = co_await _azioni.decidi(id, scelta);
    } catch (const std::exception& e) {
        qCWarning(logScheda) << "decisione:" << e.what();
    }
    // The callback is removed only while the card lives; otherwise any later call finds viva null
    // and returns false.
    if (viva) _stato.confermaFinestra = nullptr;
    // Closed while deciding: nothing left to update.
    if (!viva) co_return;
    _occupato = false;
    const bool ancoraInAttesa = _stato.motore && _stato.motore->richieste.count(_r->id) != 0;
    // A failed decision on a request that is still pending keeps the card open, and errore then
    // shows why.
    if (!fatto && ancoraInAttesa) {
        Q_EMIT cambiata();
        co_return;
    }
    Q_EMIT cambiata();
    // esito follows only a successful decision, worded for refusal, one-time or lasting approval;
    // a request that vanished closes the card silently.
    if (fatto) Q_EMIT esito(_t.fatto(scelta.modo == "rifiuta", scelta.modo == "una-volta"));
    Q_EMIT chiudi();
}

}  // namespace olmavanti
