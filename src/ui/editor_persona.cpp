/*
 * Backs the person form. The constructor copies a ledger person into editable Qt fields, or starts
 * empty with role "collega" for a new colleague. Setters and toggles change those fields and emit
 * `cambiata`. `salva` runs `valida` to turn the fields back into a `PersonaDaSalvare`, then emits
 * `chiudi` and calls `salvata`. The expiry goes through a `SceltaData` child made by
 * `apriScadenza`; while one is open, `_sceltaData` points to it and no second one is made.
 */
#include "ui/editor_persona.h"

#include <QDateTime>
#include <algorithm>

#include "core/stato/stato.h"
#include "core/stato/testi.h"
#include "ui/stringhe.h"
#include "ui/testi.h"

namespace olmavanti {

namespace {

using ui::q;
using ui::u;

// The ledger's bound on a person's display name.
constexpr std::size_t kNomeMassimo = 80;

}  // namespace

// Converts through local time, so the same seconds can show a different day on machines in
// different time zones.
QString dataBreve(std::int64_t secondi) {
    return QDateTime::fromSecsSinceEpoch(secondi).toLocalTime().toString(QStringLiteral("d/M/yyyy"));
}

// `_nuovo` is fixed here by whether a record was passed; it later decides whether the e-mail may
// be edited.
EditorPersona::EditorPersona(const Stato& stato, const Persona* persona, QDate oggi, QObject* parent)
    : QObject(parent), _nuovo(persona == nullptr), _ruolo(QStringLiteral("collega")), _oggi(oggi) {
    if (persona) {
        _email = q(persona->email);
        _nome = persona->nome ? q(*persona->nome) : QString();
        _ruolo = q(persona->ruolo);
        for (const std::string& a : persona->ambiti) _ambiti.insert(q(a));
        _scade = persona->scade;
        // The title names the person by display name when there is one, otherwise by e-mail.
        _titolo = tx("epModifica").arg(persona->nome ? q(*persona->nome) : q(persona->email));
    } else {
        _titolo = tx("epNuovo");
    }
    // Every project of the state becomes a chip, sorted by name; `_ambiti` can still hold projects
    // missing from this list, and `valida` saves those too.
    for (const auto& [nome, ambito] : stato.ambiti()) _tuttiProgetti.push_back(q(nome));
    std::sort(_tuttiProgetti.begin(), _tuttiProgetti.end());
}

QVariantMap EditorPersona::testi() const {
    return {
        {QStringLiteral("email"), tx("epEmail")},
        {QStringLiteral("nome"), tx("epNome")},
        {QStringLiteral("collega"), tx("epCollega")},
        {QStringLiteral("titolare"), tx("epTitolare")},
        {QStringLiteral("avvisoTitolare"), tx("epAvvisoTitolare")},
        {QStringLiteral("progetti"), tx("epProgetti")},
        {QStringLiteral("nessunProgetto"), tx("epNessunProgetto")},
        {QStringLiteral("scadenza"), tx("epScadenza")},
        {QStringLiteral("togli"), tx("epTogli")},
        {QStringLiteral("annulla"), tx("annulla")},
        {QStringLiteral("salva"), tx("epSalva")},
    };
}

void EditorPersona::impostaEmail(const QString& e) {
    // On an existing person the e-mail is read-only: edits are dropped without a signal.
    if (!_nuovo || e == _email) return;
    _email = e;
    Q_EMIT cambiata();
}

void EditorPersona::impostaNome(const QString& n) {
    if (n == _nome) return;
    _nome = n;
    Q_EMIT cambiata();
}

QVariantList EditorPersona::progetti() const {
    QVariantList out;
    for (const QString& p : _tuttiProgetti)
        out << QVariantMap{{QStringLiteral("nome"), p}, {QStringLiteral("scelto"), _ambiti.count(p) != 0}};
    return out;
}

QString EditorPersona::testoScadenza() const {
    return _scade ? tx("epFinoAl").arg(dataBreve(*_scade)) : tx("epSenzaScadenza");
}

void EditorPersona::scegliRuolo(const QString& ruolo) {
    // Roles other than these two are ignored.
    if (ruolo != QStringLiteral("collega") && ruolo != QStringLiteral("titolare")) return;
    if (ruolo == _ruolo) return;
    _ruolo = ruolo;
    Q_EMIT cambiata();
}

void EditorPersona::commutaProgetto(const QString& nome, bool scelto) {
    // Emits even when the set did not change, for example when an already chosen project is
    // inserted again.
    if (scelto)
        _ambiti.insert(nome);
    else
        _ambiti.erase(nome);
    Q_EMIT cambiata();
}

void EditorPersona::apriScadenza() {
    // A second call while a picker is open does nothing.
    if (_sceltaData) return;
    // The picker's range and starting day come from `_oggi`, the date given at construction, not
    // from the clock at this moment.
    auto* s =
        new SceltaData(primoGiornoScadenza(_oggi), giornoInizialeScadenza(_oggi), ultimoGiornoScadenza(_oggi), this);
    // A picked day is stored as the seconds `fineGiorno` gives for it. deleteLater keeps the
    // picker alive until the signal that called this lambda has returned.
    connect(s, &SceltaData::scelta, this, [this, s](QDate giorno) {
        _scade = fineGiorno(giorno);
        _sceltaData = nullptr;
        s->deleteLater();
        Q_EMIT cambiata();
    });
    // Closing without a choice leaves `_scade` as it was.
    connect(s, &SceltaData::chiusa, this, [this, s] {
        _sceltaData = nullptr;
        s->deleteLater();
        Q_EMIT cambiata();
    });
    _sceltaData = s;
    Q_EMIT cambiata();
}

void EditorPersona::togliScadenza() {
    _scade.reset();
    Q_EMIT cambiata();
}

std::optional<PersonaDaSalvare> EditorPersona::valida() {
    PersonaDaSalvare p;
    try {
        // `normEmail` reports a bad address by throwing; any std::exception becomes the
        // `emailNonValida` message and no value.
        p.email = normEmail(_email.toStdString());
    } catch (const std::exception&) {
        _errore = tx("emailNonValida");
        Q_EMIT cambiata();
        return std::nullopt;
    }
    // The name is trimmed before the check and before saving, so a name made only of blanks is
    // saved as no name at all.
    const QString nome = _nome.trimmed();
    if (lunghezzaTesto(nome.toStdString()) > kNomeMassimo) {
        // The ledger would refuse it after publication; say it here instead.
        _errore = tx("nomeNonValido");
        Q_EMIT cambiata();
        return std::nullopt;
    }
    if (!nome.isEmpty()) p.nome = nome.toStdString();
    p.ruolo = _ruolo.toStdString();
    // Projects go out in the set's order, sorted by QString comparison.
    for (const QString& a : _ambiti) p.ambiti.push_back(a.toStdString());
    p.scade = _scade;
    // A passing check clears any earlier error.
    _errore.clear();
    return p;
}

void EditorPersona::salva() {
    std::optional<PersonaDaSalvare> p = valida();
    if (!p) return;
    // `chiudi` is emitted before `salvata` runs, so the form is asked to close before the save is
    // handed on.
    Q_EMIT chiudi();
    if (salvata) salvata(std::move(*p));
}

}  // namespace olmavanti
