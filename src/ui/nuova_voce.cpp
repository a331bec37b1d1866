/*
 * Backs the new-item page. It holds the typed fields and composes a name from them with
 * componiNome, using a project slug taken from the chosen collection. It checks that name against
 * the naming rules and the vault's existing names, and packs the result into a NuovaVoce. The
 * secret value comes in only through impostaValore. It is wiped with sodium_memzero when replaced,
 * saved, cancelled or destroyed. Both conferma and salva recheck the problems and do nothing while
 * one remains.
 */
#include "ui/nuova_voce.h"

#include <sodium.h>

#include <QRegularExpression>
#include <QVariantMap>

#include "core/nomi/nomi.h"
#include "ui/errori.h"
#include "ui/stringhe.h"
#include "ui/testi.h"

namespace olmavanti {

namespace {

using ui::q;
using ui::u;
// Blank or whitespace-only text becomes no value; any other text is kept untrimmed.
std::optional<std::string> facoltativo(const QString& t) {
    if (t.trimmed().isEmpty()) return std::nullopt;
    return t.toStdString();
}
// Only an exactly empty string becomes nothing, so callers trim first.
std::optional<QString> senzaVuoto(const QString& t) {
    if (t.isEmpty()) return std::nullopt;
    return t;
}

}  // namespace

const QStringList& tipiChiave() {
    static const QStringList tipi{
        u("env"),      u("chiave API"),  u("token"),           u("account"),    u("password"), u("service account"),
        u("keystore"), u("certificato"), u("chiave di firma"), u("chiave SSH"), u("segreto")};
    return tipi;
}

// Example: "  Progetto  Sito Web " is trimmed and matched, and "Sito Web" is captured, lowercased
// and has each run of whitespace turned into a hyphen, giving "sito-web". "Progetto" alone does
// not match, so nothing.
std::optional<QString> progettoDaRaccolta(const QString& raccolta) {
    static const QRegularExpression schema(QStringLiteral("^progetto\\s+(.+)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression spazi(QStringLiteral("\\s+"));
    const QRegularExpressionMatch m = schema.match(raccolta.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1).trimmed().toLower().replace(spazi, QStringLiteral("-"));
}

// The first collection is preselected; with an empty list, value(0) gives an empty string.
SchedaNuova::SchedaNuova(QStringList raccolte, std::vector<std::string> nomi, QObject* parent)
    : QObject(parent),
      _raccolte(std::move(raccolte)),
      _nomi(std::move(nomi)),
      _raccolta(_raccolte.value(0)),
      _tipoChiave(u("chiave API")) {}

SchedaNuova::~SchedaNuova() {
    _cancellaValore();
}

void SchedaNuova::scegliRaccolta(const QString& r) {
    if (r == _raccolta) return;
    _raccolta = r;
    Q_EMIT cambiata();
}

void SchedaNuova::scegliTipo(const QString& t) {
    // A kind not in tipiChiave is ignored, so the property only ever holds an offered kind.
    if (t == _tipoChiave || !tipiChiave().contains(t)) return;
    _tipoChiave = t;
    Q_EMIT cambiata();
}

QVariantList SchedaNuova::campi() const {
    struct Campo {
        const char* campo;
        const char* etichetta;
        const char* suggerimento;
        int righe;
        bool segreto;
        bool divisore;
    };
    // Labels and hints are ids of the screens' texts.
    static const Campo elenco[] = {
        {"servizio", "nvServizio", "nvServizioAiuto", 1, false, false},
        {"uso", "nvUso", "nvUsoAiuto", 1, false, false},
        {"doveGira", "nvDoveGira", "nvDoveGiraAiuto", 1, false, false},
        {"paroleChiave", "nvParole", "nvParoleAiuto", 1, false, false},
        {"aCosaServe", "nvACosaServe", "nvACosaServeAiuto", 2, false, true},
        {"doveSiCambia", "nvDoveSiCambia", "nvDoveSiCambiaAiuto", 1, false, false},
        {"copieFuori", "nvCopie", "nvCopieAiuto", 1, false, false},
        {"utente", "nvUtente", "nvFacoltativo", 1, false, true},
        {"valore", "nvValore", "nvValoreAiuto", 1, true, false},
    };
    QVariantList out;
    for (const Campo& c : elenco)
        out << QVariantMap{{QStringLiteral("campo"), QString::fromLatin1(c.campo)},
                           {QStringLiteral("etichetta"), tx(c.etichetta)},
                           {QStringLiteral("suggerimento"), tx(c.suggerimento)},
                           {QStringLiteral("righe"), c.righe},
                           {QStringLiteral("segreto"), c.segreto},
                           {QStringLiteral("divisore"), c.divisore}};
    return out;
}

std::optional<QString> SchedaNuova::_progetto() const {
    return progettoDaRaccolta(_raccolta);
}

QString SchedaNuova::nome() const {
    const std::optional<QString> progetto = _progetto();
    return q(componiNome(facoltativo(doveGira), facoltativo(paroleChiave),
                         progetto ? std::optional<std::string>(progetto->toStdString()) : std::nullopt,
                         servizio.toStdString(), _tipoChiave.toStdString(), uso.toStdString()));
}

std::optional<QString> SchedaNuova::_problema() const {
    // The service may be blank only for the env kind. Checks run in order and the first failure is
    // the text shown.
    if (servizio.trimmed().isEmpty() && _tipoChiave != u("env")) return tx("nvScriviServizio");
    if (aCosaServe.trimmed().isEmpty()) return tx("nvScriviACosaServe");
    const std::string n = nome().toStdString();
    // The composed name is checked against the naming rules before the vault's existing names.
    if (auto v = nomeVietato(n)) return erroreInParole(q(*v));
    if (auto v = handleInUso(n, _nomi)) return erroreInParole(q(*v));
    return std::nullopt;
}

void SchedaNuova::impostaValore(const QString& valore) {
    _cancellaValore();
    _valore = valore;
    // Detached from the field's own string, so wiping this copy leaves the field alone.
    _valore.detach();
}

std::optional<NuovaVoce> SchedaNuova::salva() {
    if (_problema()) return std::nullopt;
    NuovaVoce v;
    v.raccolta = _raccolta;
    v.nome = nome();
    v.username = senzaVuoto(utente.trimmed());
    // An empty value stays absent. The copy is detached so that wiping _valore below leaves the
    // returned string intact.
    if (!_valore.isEmpty()) {
        v.valore = _valore;
        v.valore->detach();
    }
    v.uri = senzaVuoto(doveSiCambia.trimmed());
    v.note = q(componiNote(copieFuori.toStdString(), doveSiCambia.toStdString(), aCosaServe.toStdString()));
    _cancellaValore();
    return v;
}

void SchedaNuova::conferma() {
    if (!_problema()) Q_EMIT salvata();
}

void SchedaNuova::annulla() {
    _cancellaValore();
    Q_EMIT annullata();
}

void SchedaNuova::_cancellaValore() {
    // Overwrites the characters in place before clearing; the byte length is characters times
    // sizeof(QChar), so 10 characters wipe 20 bytes.
    if (!_valore.isEmpty()) sodium_memzero(_valore.data(), static_cast<std::size_t>(_valore.size()) * sizeof(QChar));
    _valore.clear();
}

}  // namespace olmavanti
