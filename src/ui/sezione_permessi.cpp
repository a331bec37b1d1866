/*
 * Builds the rows of the permissions section: the lasting permissions the user may approve, and
 * one limit drop-down per item name. aggiorna reads the engine's state, keeps the permissions that
 * _mostrati lets through, and formats each one with descriviModo, nomeHost and nomePersona into
 * _permessi. It then gathers the item names with nomiPerLimiti and fills _limiti with the choice
 * labels and the selected index, and finally emits cambiata. Revoking takes two calls:
 * chiediRevoca records the row's id and type, then rispondiRevoca clears them and, on yes, runs
 * the revocation through _azioni.esegui. scegliLimite turns a drop-down index back into its stored
 * text and sends it only when it differs from the current limit.
 */
#include "ui/sezione_permessi.h"

#include <QDateTime>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/app_stato.h"
#include "core/motore/motore.h"
#include "core/stato/permessi.h"
#include "core/stato/stato.h"
#include "core/vault/vault.h"
#include "ui/home.h"
#include "ui/sblocco.h"
#include "ui/stringhe.h"
#include "ui/testi.h"

namespace olmavanti {

namespace {

using ui::q;
using ui::u;

}  // namespace

// The type "token" picks peChiHaToken and any other type picks peUnaSessione. With no expiry the
// text is peSempre; otherwise the seconds since the epoch become local time, formatted as
// hour:minute and day/month. For example, an expiry at 14:05 local on 3 July passes "14:05" and
// "3/7".
QString descriviModo(const Permesso& p) {
    const QString testo = tx(p.tipo == "token" ? "peChiHaToken" : "peUnaSessione");
    if (!p.scade) return tx("peSempre").arg(testo);
    const QDateTime fine = QDateTime::fromSecsSinceEpoch(*p.scade).toLocalTime();
    return tx("peFinoAlle").arg(testo, fine.toString(QStringLiteral("HH:mm")), fine.toString(QStringLiteral("d/M")));
}

// "*" stands for any host. A paired host shows its name: a JSON string unquoted, any other JSON
// value as its dump text. An unknown key shows its first 8 characters, or all of them when it is
// shorter.
QString nomeHost(const Stato& stato, const std::string& chiave) {
    if (chiave == "*") return tx("peQualunque");
    if (const Host* h = stato.hostAbbinati().trova(chiave)) {
        if (h->nome.is_string()) return q(h->nome.get<std::string>());
        return q(h->nome.dump());
    }
    return q(chiave.substr(0, 8));
}

// The position in this vector is the index the drop-down reports to scegliLimite and the one
// aggiorna selects, so reordering it changes which value an index means. Labels are recomputed on
// each call, in the current screen language.
std::vector<std::pair<QString, QString>> scelteLimite() {
    std::vector<std::pair<QString, QString>> scelte;
    for (const char* valore : {"una-volta", "minuti:15", "minuti:60", "minuti:240", "sessione-sempre", "sempre"})
        scelte.emplace_back(u(valore), etichettaLimite(u(valore)));
    return scelte;
}

QString etichettaLimite(const QString& limite) {
    return limiteInParole(limite, linguaSchermi());
}

// metti skips a name already present, so a name that comes from several sources appears once.
// Permission names go in unfiltered, because _mostrati already applied puoApprovare. The final
// sort compares QStrings by code unit, so the order is case-sensitive: "Zeta" sorts before "alfa".
QStringList nomiPerLimiti(const std::vector<const Permesso*>& mostrati, const Stato& stato,
                          const std::vector<Voce>& voci, const std::function<bool(const std::string&)>& mia) {
    QStringList nomi;
    auto metti = [&](const std::string& n) {
        if (!nomi.contains(q(n))) nomi << q(n);
    };
    for (const Permesso* p : mostrati) metti(p->voce);
    for (const auto& [nome, limite] : stato.limiti())
        if (mia(nome)) metti(nome);
    for (const Voce& v : voci)
        if (mia(v.nome)) metti(v.nome);
    std::sort(nomi.begin(), nomi.end());
    return nomi;
}

SezionePermessi::SezionePermessi(AppStato& stato, AzioniApp azioni, QObject* parent)
    : QObject(parent),
      _stato(stato),
      _azioni(std::move(azioni)),
      _permessi({"chiave", "icona", "titolo", "sottotitolo"}, "chiave"),
      _limiti({"chiave", "scelte", "indice"}, "chiave") {
    // Inside the home screen it redraws with it, so a hidden window recomputes nothing.
    if (auto* home = qobject_cast<Home*>(parent))
        connect(home, &Home::cambiata, this, &SezionePermessi::aggiorna);
    else
        _stato.ascoltaCambi(this, [this] { aggiorna(); });
    // Fills the models once, so the properties hold rows before the first change arrives.
    aggiorna();
}

bool SezionePermessi::titolare() const {
    return titolareQui(_stato);
}

QString SezionePermessi::testoVuoto() const {
    // Reads the model that aggiorna last filled, so it changes together with cambiata.
    return _permessi.rowCount() == 0 ? tx("peNessuno") : QString();
}

QString SezionePermessi::spiegazioneLimiti() const {
    return tx(titolare() ? "peSpiegaTitolare" : "peSpiegaCollega");
}

// Without an engine nothing is shown. mia may be empty, and puoApprovare decides what that allows.
// stable_sort orders the permissions by item and keeps the order of permessiAttivi among
// permissions of the same item.
std::vector<const Permesso*> SezionePermessi::_mostrati() const {
    std::vector<const Permesso*> out;
    const Motore* m = _stato.motore.get();
    if (!m) return out;
    const std::optional<std::string> mia = m->miaEmail();
    for (const Permesso* p : m->stato->permessiAttivi())
        if (m->stato->puoApprovare(mia, p->voce)) out.push_back(p);
    std::stable_sort(out.begin(), out.end(), [](const Permesso* a, const Permesso* b) { return a->voce < b->voce; });
    return out;
}

void SezionePermessi::aggiorna() {
    // Outside the view the models keep their previous rows until a later call passes this check.
    if (!Home::inVista(this, Home::kPermessi)) return;
    QList<QVariantMap> permessi;
    QList<QVariantMap> limiti;
    // Without an engine both lists stay empty, so imposta clears both models.
    if (const Motore* m = _stato.motore.get()) {
        const Stato& s = *m->stato;
        const std::vector<const Permesso*> mostrati = _mostrati();
        for (const Permesso* p : mostrati) {
            std::optional<std::string> chi;
            // chi stays empty when the permission's key is not a known device.
            if (const Dispositivo* d = s.dispositivi().trova(p->chiave)) chi = d->persona;
            const QString sotto = tx("peSotto").arg(nomeHost(s, p->host), descriviModo(*p), nomePersona(s, chi),
                                                    q(p->motivo.value_or(std::string())));
            // The icon also encodes the type: chiediRevoca maps "key" back to "token".
            permessi << QVariantMap{{QStringLiteral("chiave"), q(p->id)},
                                    {QStringLiteral("icona"), p->tipo == "token" ? u("key") : u("terminal")},
                                    {QStringLiteral("titolo"), q(p->voce)},
                                    {QStringLiteral("sottotitolo"), sotto}};
        }
        const std::optional<std::string> mia = m->miaEmail();
        // A static empty vector, so the reference passed on stays valid when there is no vault.
        static const std::vector<Voce> nessuna;
        const QStringList nomi = nomiPerLimiti(mostrati, s, _stato.vault ? _stato.vault->voci : nessuna,
                                               [&](const std::string& n) { return s.puoApprovare(mia, n); });
        for (const QString& nome : nomi) {
            const std::string* stored = s.limiti().trova(nome.toStdString());
            // An item with no stored limit counts as "sempre", the same default that scegliLimite
            // uses.
            const QString limite = stored ? q(*stored) : u("sempre");
            QStringList etichette;
            int indice = -1;
            const auto scelte = scelteLimite();
            // Selects the choice whose stored text matches. For example, "minuti:60" gives index
            // 2. "minuti:43200" matches no choice, so it gets a seventh label and index 6.
            for (std::size_t i = 0; i < scelte.size(); ++i) {
                etichette << scelte[i].second;
                if (scelte[i].first == limite) indice = static_cast<int>(i);
            }
            // A limit the ledger accepts but the choices do not name shows as itself.
            if (indice < 0) {
                etichette << etichettaLimite(limite);
                indice = static_cast<int>(etichette.size()) - 1;
            }
            limiti << QVariantMap{{QStringLiteral("chiave"), nome},
                                  {QStringLiteral("scelte"), etichette},
                                  {QStringLiteral("indice"), indice}};
        }
    }
    // Both models are replaced before cambiata, so listeners read the new rows.
    _permessi.imposta(std::move(permessi));
    _limiti.imposta(std::move(limiti));
    Q_EMIT cambiata();
}

void SezionePermessi::chiediRevoca(const QString& id) {
    // Only an id among the current rows opens the dialog; any other id is ignored.
    for (const QVariantMap& r : _permessi.righe())
        if (r.value(QStringLiteral("chiave")).toString() == id) {
            _revocaId = id;
            _revocaTipo = r.value(QStringLiteral("icona")).toString() == u("key") ? u("token") : u("sessione");
            Q_EMIT cambiataRevoca();
            return;
        }
}

QString SezionePermessi::testoRevoca() const {
    // With no pending revocation there is no text, which the dialog takes as closed.
    if (_revocaId.isEmpty()) return {};
    return tx(_revocaTipo == u("token") ? "peRevocaToken" : "peRevocaSessione");
}

void SezionePermessi::rispondiRevoca(bool si) {
    const std::string id = _revocaId.toStdString();
    // The id is cleared before acting, so the dialog closes on either answer and a repeated answer
    // finds an empty id.
    _revocaId.clear();
    Q_EMIT cambiataRevoca();
    if (!si || id.empty() || !_azioni.esegui) return;
    // The coroutine captures the id by value because it runs after this call returns; the returned
    // task is discarded.
    [[maybe_unused]] auto t = _azioni.esegui([id](Motore& m) -> QCoro::Task<void> { co_await m.revoca(id); });
}

void SezionePermessi::scegliLimite(const QString& voce, int indice) {
    const auto scelte = scelteLimite();
    // The extra label for an unlisted limit (index 6 above) falls outside scelte, so choosing it
    // does nothing.
    if (!titolare() || !_azioni.esegui || indice < 0 || indice >= static_cast<int>(scelte.size())) return;
    const QString valore = scelte[static_cast<std::size_t>(indice)].first;
    if (_stato.motore) {
        const std::string* attuale = _stato.motore->stato->limiti().trova(voce.toStdString());
        // No change, no request. For example, an item with no stored limit and choice 5 ("sempre")
        // sends nothing.
        if (q(attuale ? *attuale : std::string("sempre")) == valore) return;
    }
    [[maybe_unused]] auto t = _azioni.esegui([v = voce.toStdString(), l = valore.toStdString()](
                                                 Motore& m) -> QCoro::Task<void> { co_await m.impostaLimite(v, l); });
}

}  // namespace olmavanti
