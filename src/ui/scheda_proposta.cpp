/*
 * Presents one pending agent proposal to the page as properties and carries out the person's
 * approval or refusal. The fixed texts come from tx, the action list is described live against the
 * engine's current group state, and the error text is read from the shared AppStato. approva and
 * rifiuta both lead into the _decidi coroutine, which marks the card busy, awaits decidiProposta
 * and then either keeps the card open or emits chiudi.
 */
#include "ui/scheda_proposta.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>
#include <nlohmann/json.hpp>

#include "app/app_stato.h"
#include "core/motore/motore.h"
#include "core/stato/stato.h"
#include "ui/errori.h"
#include "ui/stringhe.h"
#include "ui/testi.h"

namespace olmavanti {

Q_LOGGING_CATEGORY(logProposta, "olmavanti.ui.proposta")

QString validaFino(std::int64_t scade) {
    // The expiry arrives as Unix seconds and is shown in the device's local time zone, first as
    // hour:minute, then as day/month.
    const QDateTime t = QDateTime::fromSecsSinceEpoch(scade).toLocalTime();
    return tx("ppValida").arg(t.toString(QStringLiteral("HH:mm")), t.toString(QStringLiteral("d/M")));
}

SchedaProposta::SchedaProposta(AppStato& stato, std::shared_ptr<const Proposta> proposta, AzioniApp azioni,
                               QObject* parent)
    : QObject(parent), _stato(stato), _p(std::move(proposta)), _azioniApp(std::move(azioni)) {}

QString SchedaProposta::titoloBarra() const {
    return tx("ppTitolo");
}
QString SchedaProposta::intestazione() const {
    return tx("ppIntestazione");
}
QString SchedaProposta::testoApprova() const {
    return tx("ppApprova");
}
QString SchedaProposta::testoRifiuta() const {
    return tx("ppRifiuta");
}

QString SchedaProposta::proposteDa() const {
    QString host = QString::fromStdString(_p->hostNome);
    // Example: name "build-01" with a pairing code reads "build-01 (<code as codiceIntero formats
    // it>)"; the relay's postino name, when present, follows after a middle dot.
    if (!_p->hostCodice.empty()) host += QStringLiteral(" (") + ui::codiceIntero(_p->hostCodice) + QStringLiteral(")");
    if (_p->hostNomePostino)
        host += QStringLiteral(" · ") + tx("hostNomePostino").arg(QString::fromStdString(*_p->hostNomePostino));
    return tx("ppProposteDa").arg(host);
}

QVariantList SchedaProposta::righe() const {
    auto riga = [](const char* icona, const char* etichetta, const std::string& valore) {
        return QVariantMap{{QStringLiteral("icona"), QString::fromLatin1(icona)},
                           {QStringLiteral("etichetta"), tx(etichetta)},
                           {QStringLiteral("valore"), QString::fromStdString(valore)}};
    };
    // Always exactly two rows, the reason and the session label, each with the icon name the page
    // draws.
    return {riga("chat", "ppMotivo", _p->motivo), riga("smart_toy", "ppSessione", _p->etichetta)};
}

QVariantList SchedaProposta::azioni() const {
    QVariantList out;
    int numero = 0;
    // Actions are numbered from 1 in the proposal's order; without an engine, each falls back to
    // the JSON dump of its "tipo" value, and with one it is worded in English when linguaSchermi
    // is "en".
    for (const Json& a : _p->azioni) {
        // Described against the group as it is now.
        const QString testo = _stato.motore ? QString::fromStdString(descriviAzione(
                                                  a, *_stato.motore->stato, linguaSchermi() == QLatin1String("en")))
                                            : QString::fromStdString(a.value("tipo", Json("")).dump());
        out << QVariantMap{{QStringLiteral("numero"), ++numero}, {QStringLiteral("testo"), testo}};
    }
    return out;
}

QString SchedaProposta::errore() const {
    // The error lives in the shared AppStato, not in this card.
    return _stato.errore ? erroreInParole(*_stato.errore) : QString();
}

void SchedaProposta::approva() {
    // The busy guard makes a second press during a running decision do nothing.
    if (!abilitata()) return;
    [[maybe_unused]] auto t = _decidi(true);
}

void SchedaProposta::rifiuta() {
    if (!abilitata()) return;
    [[maybe_unused]] auto t = _decidi(false);
}

QCoro::Task<void> SchedaProposta::_decidi(bool approva) {
    // viva turns null if the card is deleted (for example through rilascia) while the await is
    // pending, so nothing after it touches a dead object.
    QPointer<SchedaProposta> viva(this);
    _occupato = true;
    Q_EMIT cambiata();
    // The id is kept in a local and reused for the pending check after the await.
    const std::string id = _p->id;
    bool fatto = false;
    try {
        fatto = co_await _azioniApp.decidiProposta(QString::fromStdString(id), approva);
    } catch (const std::exception& e) {
        qCWarning(logProposta) << "decisione:" << e.what();
    }
    if (!viva) co_return;
    _occupato = false;
    // Looks the id up again in the engine's pending proposals, now that the decision has returned.
    const bool ancoraInAttesa = _stato.motore && _stato.motore->proposte.count(id) != 0;
    Q_EMIT cambiata();
    // A failed decision on a proposal that is still pending keeps the card open, with cambiata
    // already emitted so errore and the buttons refresh; success, or a proposal that is gone
    // anyway, closes it.
    if (!fatto && ancoraInAttesa) co_return;
    Q_EMIT chiudi();
}

}  // namespace olmavanti
