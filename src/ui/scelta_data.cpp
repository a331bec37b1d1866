/*
 * Provides the bounds of an expiry date and a date-picker presenter. _primo and _ultimo stay
 * fixed. _giorno is the highlighted day, and _anno/_mese is the month the grid shows, counted from
 * 0. _evidenzia clamps any move into the bounds and shows the day's month. mostraMese can then set
 * the shown month itself. A choice is reported through the scelta signal, and a cancel through
 * chiusa.
 */
#include "ui/scelta_data.h"

#include "ui/testi.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

namespace olmavanti {

QDate primoGiornoScadenza(QDate oggi) {
    return oggi;
}
QDate giornoInizialeScadenza(QDate oggi) {
    // The picker opens 90 days after today; the upper bound is 1 January of the year five years
    // on.
    return oggi.addDays(90);
}
QDate ultimoGiornoScadenza(QDate oggi) {
    return QDate(oggi.year() + 5, 1, 1);
}

std::int64_t fineGiorno(QDate giorno) {
    // 23:59:59 in local time, so the whole chosen day counts before expiry.
    return QDateTime(giorno, QTime(23, 59, 59), Qt::LocalTime).toSecsSinceEpoch();
}

SceltaData::SceltaData(QDate primo, QDate iniziale, QDate ultimo, QObject* parent)
    : QObject(parent), _primo(primo), _ultimo(ultimo) {
    // Through _evidenzia so an initial day outside the bounds is clamped, and the shown month is
    // set.
    _evidenzia(iniziale);
}

QVariantMap SceltaData::testi() const {
    return {{QStringLiteral("titolo"), tx("epScadenza")},
            {QStringLiteral("annulla"), tx("annulla")},
            {QStringLiteral("scegli"), tx("sdScegli")},
            {QStringLiteral("precedente"), tx("sdPrecedente")},
            {QStringLiteral("successivo"), tx("sdSuccessivo")}};
}

namespace {
QLocale localeSchermi() {
    // Only "en" gives British English; any other language gives Italian.
    return linguaSchermi() == QStringLiteral("en") ? QLocale(QLocale::English, QLocale::UnitedKingdom)
                                                   : QLocale(QLocale::Italian, QLocale::Italy);
}
}  // namespace

QString SceltaData::titoloMese() const {
    // QLocale counts months from 1, the grid from 0.
    return localeSchermi().standaloneMonthName(_mese + 1) + QLatin1Char(' ') + QString::number(_anno);
}

QString SceltaData::testoGiorno() const {
    return localeSchermi().toString(_giorno, QStringLiteral("dddd d MMMM yyyy"));
}

bool SceltaData::precedenteAbilitato() const {
    // False when _primo falls in the shown month, because no earlier month has a selectable day.
    return QDate(_anno, _mese + 1, 1) > _primo;
}

bool SceltaData::successivoAbilitato() const {
    return QDate(_anno, _mese + 1, 1).addMonths(1) <= _ultimo;
}

bool SceltaData::abilitato(int anno, int mese, int giorno) const {
    // An impossible day, such as 31 in a 30-day month, is not valid and so is not selectable.
    const QDate d(anno, mese + 1, giorno);
    return d.isValid() && d >= _primo && d <= _ultimo;
}

bool SceltaData::evidenziato(int anno, int mese, int giorno) const {
    return QDate(anno, mese + 1, giorno) == _giorno;
}

void SceltaData::_evidenzia(QDate d) {
    if (!d.isValid()) return;
    // Invalid dates are ignored; the others are held between the bounds.
    d = std::clamp(d, _primo, _ultimo);
    _giorno = d;
    _anno = d.year();
    _mese = d.month() - 1;
    Q_EMIT cambiata();
}

bool SceltaData::tasto(int tasto) {
    switch (tasto) {
        case Qt::Key_Left:
            _evidenzia(_giorno.addDays(-1));
            return true;
        case Qt::Key_Right:
            _evidenzia(_giorno.addDays(1));
            return true;
        case Qt::Key_Up:
            _evidenzia(_giorno.addDays(-7));
            return true;
        case Qt::Key_Down:
            _evidenzia(_giorno.addDays(7));
            return true;
        case Qt::Key_PageUp:
            // Qt shortens the day to the end of a shorter month, so 31 March moves to the last day
            // of February.
            _evidenzia(_giorno.addMonths(-1));
            return true;
        case Qt::Key_PageDown:
            _evidenzia(_giorno.addMonths(1));
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            Q_EMIT scelta(_giorno);
            return true;
        default:
            return false;
    }
}

void SceltaData::mostraMese(int passo) {
    const QDate primoDelMese = QDate(_anno, _mese + 1, 1).addMonths(passo);
    // A month wholly before _primo or after _ultimo is not shown.
    if (primoDelMese.addMonths(1) <= _primo || primoDelMese > _ultimo) return;
    // The highlighted day follows into the month shown, as near as the bounds allow.
    QDate d = primoDelMese.addDays(std::min(_giorno.day(), primoDelMese.daysInMonth()) - 1);
    _evidenzia(d);
    // Set again after _evidenzia: clamping can move the day into another month, but the grid keeps
    // the month asked for.
    _anno = primoDelMese.year();
    _mese = primoDelMese.month() - 1;
    Q_EMIT cambiata();
}

void SceltaData::scegli(int anno, int mese, int giorno) {
    // A tap on a disabled day does nothing and emits no signal.
    if (!abilitato(anno, mese, giorno)) return;
    _evidenzia(QDate(anno, mese + 1, giorno));
    Q_EMIT scelta(_giorno);
}

}  // namespace olmavanti
