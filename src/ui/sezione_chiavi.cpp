/*
 * Drives the keys section of the home screen: a filtered, sorted list model of the vault's
 * organisation items, plus the add, rename and trash flows. Edits go through _fai, which marks the
 * section busy, runs one vault coroutine followed by a sync, stores a result message and tells
 * every screen through AppStato. Rename and trash dialogs are state held in the _rinomina fields
 * and _cestinoId, and the add form is a child SchedaNuova created for each use. List rows are
 * rebuilt only while the section is in view.
 */
#include "ui/sezione_chiavi.h"

#include <sodium.h>

#include <QLoggingCategory>
#include <algorithm>
#include <exception>

#include "app/app_stato.h"
#include "core/nomi/nomi.h"
#include "core/vault/vault.h"
#include "ui/errori.h"
#include "ui/home.h"
#include "ui/stringhe.h"
#include "ui/testi.h"

namespace olmavanti {

Q_LOGGING_CATEGORY(logChiavi, "olmavanti.ui.chiavi")

namespace {

using ui::q;
using ui::u;
QString handle(const QString& nome) {
    return q(handleDi(nome.toStdString()));
}

}  // namespace

std::vector<const Voce*> vociFiltrate(const std::vector<Voce>& voci, const QString& filtro) {
    // The filter is trimmed and lowercased; an empty one keeps every organisation item.
    const QString f = filtro.trimmed().toLower();
    std::vector<std::pair<QString, const Voce*>> scelte;
    for (const Voce& v : voci) {
        // Personal items never show here.
        if (!v.organizzazione) continue;
        const QString nome = q(v.nome).toLower();
        bool tiene = f.isEmpty() || nome.contains(f);
        // Otherwise an item is kept if any collection or field name contains the filter, e.g. " DB
        // " matches a collection "Database".
        for (std::size_t i = 0; !tiene && i < v.raccolte.size(); ++i) tiene = q(v.raccolte[i]).toLower().contains(f);
        for (auto it = v.campi.begin(); !tiene && it != v.campi.end(); ++it) tiene = q(it->first).toLower().contains(f);
        if (tiene) scelte.emplace_back(nome, &v);
    }
    // Stable sort on the lowercased name, so items with equal names keep vault order.
    std::stable_sort(scelte.begin(), scelte.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const Voce*> out;
    out.reserve(scelte.size());
    for (const auto& s : scelte) out.push_back(s.second);
    return out;
}

QStringList nomiRaccolte(const std::vector<Voce>& voci) {
    QStringList out;
    for (const Voce& v : voci)
        for (const std::string& r : v.raccolte)
            if (!out.contains(q(r))) out << q(r);
    // QString's operator< compares code units.
    std::sort(out.begin(), out.end());
    return out;
}

QString sottotitoloVoce(const Voce& v) {
    QStringList parti;
    QStringList raccolte;
    for (const std::string& r : v.raccolte) raccolte << q(r);
    if (!raccolte.isEmpty()) parti << raccolte.join(u(", "));
    if (!v.campi.empty()) {
        QStringList primi;
        for (auto it = v.campi.begin(); it != v.campi.end() && primi.size() < 3; ++it) primi << q(it->first);
        // The field count phrase from txn is followed by at most the first three field names.
        parti << txn(static_cast<long long>(v.campi.size()), "chCampi1", "chCampiN") + primi.join(u(", "));
    }
    // Example: collection "ops", fields a, b, c, d and a uri give "ops · <count phrase>a, b, c ·
    // <uri>".
    if (v.uri && !v.uri->empty()) parti << q(*v.uri);
    return parti.join(u(" · "));
}

std::optional<QString> erroreRinomina(const QString& nuovo, const std::string& attuale,
                                      const std::vector<std::string>& nomi) {
    const std::string n = nuovo.trimmed().toStdString();
    // Forbidden names are checked before clashes and the first error is returned translated;
    // nullopt lets the rename go ahead.
    if (auto v = nomeVietato(n)) return erroreInParole(q(*v));
    if (auto v = handleInUso(n, nomi, attuale)) return erroreInParole(q(*v));
    return std::nullopt;
}

bool eSuccesso(const QString& messaggio) {
    // Every success message opens with the word before the colon of ours ("Fatto", "Done").
    for (const QString& lingua : {QStringLiteral("it"), QStringLiteral("en")}) {
        const QString modello = tx("chFattoRinominata", lingua);
        // The kept prefix includes the colon; a template without one would give an empty prefix,
        // which every message starts with.
        if (messaggio.startsWith(modello.left(modello.indexOf(QLatin1Char(':')) + 1))) return true;
    }
    return false;
}

SezioneChiavi::SezioneChiavi(AppStato& stato, AzioniApp azioni, QObject* parent)
    : QObject(parent),
      _stato(stato),
      _azioni(std::move(azioni)),
      _voci({"chiave", "icona", "titolo", "sottotitolo", "treRighe"}, "chiave") {
    // Inside the home screen it redraws with it, so a hidden window recomputes nothing.
    if (auto* home = qobject_cast<Home*>(parent))
        connect(home, &Home::cambiata, this, &SezioneChiavi::aggiorna);
    else
        _stato.ascoltaCambi(this, [this] { aggiorna(); });
    aggiorna();
}

bool SezioneChiavi::sbloccato() const {
    return _stato.vaultSbloccato();
}

void SezioneChiavi::impostaFiltro(const QString& filtro) {
    // An unchanged filter skips the rebuild.
    if (filtro == _filtro) return;
    _filtro = filtro;
    aggiorna();
}

QString SezioneChiavi::conteggio() const {
    return txn(_voci.rowCount(), "chConteggio1", "chConteggioN");
}

bool SezioneChiavi::aggiungiAbilitato() const {
    // Adding needs at least one existing collection, since the new-item form is built from
    // nomiRaccolte.
    return !_occupato && _stato.vault && !nomiRaccolte(_stato.vault->voci).isEmpty();
}

QString SezioneChiavi::cestinoTitolo() const {
    const Voce* v = _voce(_cestinoId);
    // Empty when no trash question is open or the item has since gone.
    return v ? tx("chNelCestinoTitolo").arg(q(handleDi(v->nome))) : QString();
}

void SezioneChiavi::aggiorna() {
    // Out of view the rows stay as they were; they are rebuilt on a later call once the section
    // shows.
    if (!Home::inVista(this, Home::kChiavi)) return;
    QList<QVariantMap> righe;
    // A locked vault empties the list.
    if (_stato.vault && sbloccato())
        for (const Voce* v : vociFiltrate(_stato.vault->voci, _filtro))
            righe << QVariantMap{{QStringLiteral("chiave"), q(v->id)},
                                 {QStringLiteral("icona"), v->campi.empty() ? u("key") : u("list")},
                                 {QStringLiteral("titolo"), q(handleDi(v->nome))},
                                 {QStringLiteral("sottotitolo"), sottotitoloVoce(*v)},
                                 {QStringLiteral("treRighe"), !v->campi.empty()}};
    _voci.imposta(std::move(righe));
    Q_EMIT cambiata();
}

const Voce* SezioneChiavi::_voce(const QString& id) const {
    // Returns a pointer into the vault's item vector, good only until that vector changes; this is
    // why the flows below copy the Voce before starting an edit.
    if (!_stato.vault || id.isEmpty()) return nullptr;
    for (const Voce& v : _stato.vault->voci)
        if (q(v.id) == id) return &v;
    return nullptr;
}

std::vector<std::string> SezioneChiavi::_nomi() const {
    // Every item name, personal ones included, feeds the clash checks.
    std::vector<std::string> nomi;
    if (_stato.vault)
        for (const Voce& v : _stato.vault->voci) nomi.push_back(v.nome);
    return nomi;
}

QCoro::Task<void> SezioneChiavi::_fai(std::function<QCoro::Task<void>(Vault&)> azione, QString successo) {
    QPointer<SezioneChiavi> io(this);
    _occupato = true;
    _messaggio.reset();
    Q_EMIT cambiata();
    // The shared_ptr copy keeps the vault alive across the awaits even if AppStato drops it.
    std::shared_ptr<Vault> v = _stato.vault;
    QString esito;
    try {
        // A missing vault becomes an ordinary error message through the catch below.
        if (!v) throw ErroreVault("vault bloccato");
        co_await azione(*v);
        co_await v->sincronizza();
        // The success text is set only after both the edit and the sync complete.
        esito = successo;
    } catch (const std::exception& e) {
        qCWarning(logChiavi).noquote() << "modifica del vault non riuscita:" << e.what();
        esito = erroreInParole(q(e.what()));
    }
    // Section destroyed during the edit: nothing to update.
    if (!io) co_return;
    _messaggio = esito;
    _occupato = false;
    // Every screen sees the items of the new sync.
    _stato.notifica();
    aggiorna();
}

void SezioneChiavi::aggiungi() {
    if (!aggiungiAbilitato()) return;
    // An open form is replaced, not reused.
    if (_nuova) _nuova->deleteLater();
    _nuova = new SchedaNuova(nomiRaccolte(_stato.vault->voci), _nomi(), this);
    connect(_nuova, &SchedaNuova::salvata, this, &SezioneChiavi::_salvaNuova);
    connect(_nuova, &SchedaNuova::annullata, this, &SezioneChiavi::chiudiNuova);
    Q_EMIT cambiataNuova();
}

void SezioneChiavi::chiudiNuova() {
    if (!_nuova) return;
    SchedaNuova* s = _nuova;
    // The member is cleared first, so later calls of chiudiNuova or _salvaNuova see no form.
    _nuova = nullptr;
    // Wipes what was typed in the value, even when it was never saved.
    s->annulla();
    s->deleteLater();
    Q_EMIT cambiataNuova();
}

void SezioneChiavi::_salvaNuova() {
    if (!_nuova) return;
    std::optional<NuovaVoce> n = _nuova->salva();
    // salva gives nothing when the form cannot be saved, leaving it open.
    if (!n) return;
    chiudiNuova();
    const QString messaggio = tx("chFattoAggiunta").arg(handle(n->nome), n->raccolta);
    auto facoltativo = [](const std::optional<QString>& t) {
        return t ? std::optional<std::string>(t->toStdString()) : std::nullopt;
    };
    // Captures plain copies of the form data, since the form is closed just above; nota is true
    // when no value was entered.
    auto azione = [raccolta = n->raccolta.toStdString(), nome = n->nome.toStdString(), nota = !n->valore.has_value(),
                   note = n->note.toStdString(), valore = facoltativo(n->valore), uri = facoltativo(n->uri),
                   username = facoltativo(n->username)](Vault& v) mutable -> QCoro::Task<void> {
        try {
            co_await v.creaVoce(raccolta, nome, nota, note, valore, uri, username);
        } catch (...) {
            // The captured secret is wiped on failure too, before the exception reaches _fai.
            if (valore) sodium_memzero(valore->data(), valore->size());
            throw;
        }
        if (valore) sodium_memzero(valore->data(), valore->size());
    };
    // The form's QString buffer is wiped now that the lambda holds its own copy.
    if (n->valore) sodium_memzero(n->valore->data(), static_cast<std::size_t>(n->valore->size()) * sizeof(QChar));
    [[maybe_unused]] auto t = _fai(std::move(azione), messaggio);
}

void SezioneChiavi::rinomina(const QString& id) {
    const Voce* v = _voce(id);
    if (!v || _occupato) return;
    _rinominaId = id;
    _rinominaNome = q(v->nome);
    _rinominaErrore.clear();
    Q_EMIT cambiataRinomina();
}

// Returns true when the rename box should close, false when it stays open showing _rinominaErrore.
bool SezioneChiavi::confermaRinomina(const QString& testo) {
    const Voce* v = _voce(_rinominaId);
    // The item vanished meanwhile: the box just closes.
    if (!v) {
        annullaRinomina();
        return true;
    }
    if (auto e = erroreRinomina(testo, v->nome, _nomi())) {
        _rinominaErrore = *e;
        Q_EMIT cambiataRinomina();
        return false;
    }
    const QString nuovo = testo.trimmed();
    Voce voce = *v;
    annullaRinomina();
    // An unchanged name closes the box with no vault edit.
    if (nuovo == q(voce.nome)) return true;
    const QString messaggio = tx("chFattoRinominata").arg(handle(nuovo));
    [[maybe_unused]] auto t = _fai([voce = std::move(voce), nuovo = nuovo.toStdString()](
                                       Vault& vault) -> QCoro::Task<void> { co_await vault.aggiornaVoce(voce, nuovo); },
                                   messaggio);
    return true;
}

void SezioneChiavi::annullaRinomina() {
    _rinominaId.clear();
    _rinominaNome.clear();
    _rinominaErrore.clear();
    Q_EMIT cambiataRinomina();
}

void SezioneChiavi::cestina(const QString& id) {
    if (!_voce(id) || _occupato) return;
    _cestinoId = id;
    Q_EMIT cambiataCestino();
}

void SezioneChiavi::rispondiCestino(bool si) {
    const Voce* v = _voce(_cestinoId);
    // The question closes whatever the answer.
    _cestinoId.clear();
    Q_EMIT cambiataCestino();
    if (!si || !v) return;
    // Copied, since the trash edit runs later, when the vault may already have changed.
    Voce voce = *v;
    const QString messaggio = tx("chFattoCestino").arg(q(handleDi(voce.nome)));
    [[maybe_unused]] auto t = _fai(
        [voce = std::move(voce)](Vault& vault) -> QCoro::Task<void> { co_await vault.cestinaVoce(voce); }, messaggio);
}

}  // namespace olmavanti
