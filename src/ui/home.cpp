/*
 * Builds the home screen's data from the engine state: the section rail with its badge, the
 * notices strip, a list of items to decide (proposals, pairings, requests) and the history, newest
 * first. `Home::aggiorna` rebuilds both list models on every state change, but only while the
 * screen is active; otherwise it marks itself behind, and `impostaAttiva` catches up. Free helpers
 * turn ledger and history records into sentences in the screens' language. Confirming a pairing
 * runs through `_azioni.esegui`. When the engine later drops that pairing, `aggiorna` sees it and
 * emits a `notizia`.
 */
#include "ui/home.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <tuple>

#include "app/app_stato.h"
#include "core/aggiornamenti/aggiornamenti.h"
#include "core/motore/motore.h"
#include "core/stato/stato.h"
#include "core/vault/vault.h"
#include "ui/errori.h"
#include "ui/scheda_richiesta.h"
#include "ui/stringhe.h"
#include "ui/testi.h"

namespace olmavanti {

namespace {

using ui::q;
using ui::u;
using ui::codiceIntero;

// One rail entry: the id of its label text and the name of its icon glyph.
struct Sezione {
    const char* etichetta;  // id of the text
    const char* icona;
};
// The rail's entries in order; the index is the section number used by `scegliSezione` and
// `inVista`, and entry 0 carries the badge.
constexpr Sezione kSezioni[] = {{"sezRichieste", "notifications_active"},
                                {"sezPermessi", "verified"},
                                {"sezStorico", "history"},
                                {"sezGruppo", "group"},
                                {"sezChiavi", "key"},
                                {"sezImpostazioni", "settings"}};
// Must equal the length of kSezioni; `scegliSezione` uses it to reject indices outside the array.
constexpr int kNumeroSezioni = 6;

// A history field as text; a missing one shows as "?" so the row still reads.
QString campo(const Json& r, const char* chiave) {
    auto it = r.find(chiave);
    if (it == r.end() || it->is_null()) return QStringLiteral("?");
    // A non-string value shows as its JSON text; for example the number 5 reads "5".
    return it->is_string() ? q(it->get<std::string>()) : q(it->dump());
}
bool presente(const Json& r, const char* chiave) {
    auto it = r.find(chiave);
    // An explicit null counts as absent, the same as a missing key.
    return it != r.end() && !it->is_null();
}

QVariantMap avviso(const char* icona, const QString& testo, const QString& pulsante = {}, const QString& azione = {}) {
    return {{QStringLiteral("icona"), QString::fromLatin1(icona)},
            {QStringLiteral("testo"), testo},
            {QStringLiteral("pulsante"), pulsante},
            {QStringLiteral("azione"), azione}};
}

}  // namespace

// Every pending request and proposal counts, plus each pairing this device may confirm that has
// not expired; for example 2 requests, 1 proposal and 1 confirmable pairing give 4.
int daDecidere(const Motore& motore, std::int64_t ora) {
    int n = static_cast<int>(motore.richieste.size() + motore.proposte.size());
    for (const auto& [id, a] : motore.abbinamenti)
        if (motore.puoConfermare(a) && !a.scaduto(ora)) ++n;
    return n;
}

QString avvisoAbbinamento(const Stato& stato, const Abbinamento& a, std::int64_t ora) {
    if (a.scaduto(ora)) return tx("abbinamentoScaduto");
    // A second machine with a known name: the person must tell them apart by the code.
    const bool host = a.tipoAbbinamento == "host";
    auto omonimo = [&](const auto& mappa) -> const Dispositivo* {
        for (const auto& [pub, d] : mappa)
            if (pub != a.pub && d.nome.is_string() && d.nome.template get<std::string>() == a.nome) return &d;
        return nullptr;
    };
    // Computers are compared only with paired hosts, and other devices only with devices.
    const Dispositivo* gia = host ? omonimo(stato.hostAbbinati()) : omonimo(stato.dispositivi());
    // With no namesake there is no warning, and the row's `avviso` stays empty.
    if (!gia) return {};
    return tx(host ? "nomeGiaComputer" : "nomeGiaDispositivo").arg(q(a.nome), codiceIntero(codiceAbbinamento(gia->pub)));
}

QString nomePersona(const Stato& stato, const std::optional<std::string>& email) {
    if (!email) return {};
    // The ledger's display name comes first; a person without one, or not in the ledger, shows as
    // the e-mail.
    if (const Persona* p = stato.persona(*email); p && p->nome) return q(*p->nome);
    return q(*email);
}

QString quandoStorico(std::int64_t secondi) {
    return QDateTime::fromSecsSinceEpoch(secondi).toLocalTime().toString(QStringLiteral("d/M HH:mm"));
}

bool conRail(double larghezza) {
    // The side rail starts above 800; a width of exactly 800 has none.
    return larghezza > 800;
}

namespace {

// Who did it: the person's name in the ledger when it is known, else the e-mail.
QString chi(const Json& r, const Stato* stato) {
    // A missing, null or empty author reads as the generic "qualcuno" text.
    if (!presente(r, "da")) return tx("qualcuno");
    const QString da = campo(r, "da");
    if (da.isEmpty()) return tx("qualcuno");
    // Without a state, the raw e-mail is shown.
    if (stato) return nomePersona(*stato, da.toStdString());
    return da;
}

// How a key was handed over, in words; an unknown mode shows as it came.
QString modoInParole(const QString& modo) {
    static const std::pair<const char*, const char*> modi[] = {{"una-volta", "modoUnaVolta"},
                                                               {"sessione-minuti", "modoSessioneMinuti"},
                                                               {"sessione-sempre", "modoSessioneSempre"},
                                                               {"token-minuti", "modoTokenMinuti"},
                                                               {"token-sempre", "modoTokenSempre"}};
    for (const auto& [codice, id] : modi)
        if (modo == QLatin1String(codice)) return tx(id);
    return modo;
}

// A ledger entry's type with what it touches, as a sentence ("st…") or, for a proposal, as what
// Claude proposes to do ("az…").
QString entrataInParole(const QString& tipo, const QString& oggetto, const QString& chi, bool proposta) {
    static const std::tuple<const char*, const char*, const char*> tipi[] = {
        {"gruppo.genesi", "stGenesi", "azGenesi"},
        {"persona+", "stPersonaPiu", "azPersonaPiu"},
        {"persona-", "stPersonaMeno", "azPersonaMeno"},
        {"ambito+", "stAmbitoPiu", "azAmbitoPiu"},
        {"ambito-", "stAmbitoMeno", "azAmbitoMeno"},
        {"dispositivo+", "stDispositivoPiu", "azDispositivoPiu"},
        {"dispositivo-", "stDispositivoMeno", "azDispositivoMeno"},
        {"host+", "stHostPiu", "azHostPiu"},
        {"host-", "stHostMeno", "azHostMeno"},
        {"permesso+", "stPermessoPiu", "azPermessoPiu"},
        {"permesso-", "stPermessoMeno", "azPermessoMeno"},
        {"limite", "stLimite", "azLimite"}};
    for (const auto& [codice, frase, azione] : tipi) {
        if (tipo != QLatin1String(codice)) continue;
        const QString t = tx(proposta ? azione : frase);
        // Placeholders are filled only when the text has them. A proposal's %1 takes the object; a
        // sentence takes the author and, when it has %2, the object as well.
        QString testo = proposta ? (t.contains(QStringLiteral("%1")) ? t.arg(oggetto) : t)
                                 : (t.contains(QStringLiteral("%2")) ? t.arg(chi, oggetto) : t.arg(chi));
        // Without its object the sentence still reads: "cambiare il limite della voce".
        testo.remove(QStringLiteral(" «»"));
        return testo.trimmed();
    }
    // For unknown types, a proposal shows the type and object as they came, trimmed so that an
    // empty object leaves no trailing blank; a sentence uses `stAltro` with the author, type and
    // object.
    if (proposta) return (tipo + u(" ") + oggetto).trimmed();
    return tx("stAltro").arg(chi, tipo, oggetto).trimmed();
}

}  // namespace

QVariantMap rigaStorico(const Json& r, const Stato* stato) {
    // A non-object record keeps the default icon and the title "?".
    const QString evento = r.is_object() ? campo(r, "evento") : QStringLiteral("?");
    QString icona = QStringLiteral("radio_button_unchecked");
    QString titolo = evento;
    if (!r.is_object()) {
        // Not a record: nothing to read.
    } else if (evento == u("richiesta")) {
        icona = QStringLiteral("help");
        titolo = tx("stChiede").arg(campo(r, "host"), campo(r, "voce"), campo(r, "motivo"));
    } else if (evento == u("risposta")) {
        const QString esito = campo(r, "esito");
        icona = esito == u("approvata") ? QStringLiteral("check_circle") : QStringLiteral("block");
        // The item actually delivered, when recorded, is named instead of the one requested.
        const QString voce = presente(r, "consegnata") ? campo(r, "consegnata") : campo(r, "voce");
        if (esito == u("approvata")) {
            titolo = tx("stApprovata").arg(chi(r, stato), voce, campo(r, "host"));
            if (presente(r, "modo")) titolo += u(" (") + modoInParole(campo(r, "modo")) + u(")");
        } else if (esito == u("negata") || esito == u("rifiutata")) {
            titolo = tx("stRifiutata").arg(chi(r, stato), voce, campo(r, "host"));
        } else {
            titolo = tx("stRisposta").arg(chi(r, stato), voce, campo(r, "host"), esito);
        }
    } else if (evento == u("prelievo")) {
        icona = QStringLiteral("lock_open");
        titolo = tx("stPrelievo").arg(campo(r, "host"), campo(r, "voce"), modoInParole(campo(r, "modo")));
        if (presente(r, "motivo")) titolo += u(": ") + campo(r, "motivo");
    } else if (evento == u("abbinamento")) {
        icona = QStringLiteral("link");
        const bool host = campo(r, "tipo") == u("host");
        if (presente(r, "per")) {
            // The owner's e-mail turns into a name only when a state is given.
            const QString per = stato ? nomePersona(*stato, campo(r, "per").toStdString()) : campo(r, "per");
            titolo = tx(host ? "stAbbinaComputerDi" : "stAbbinaDispositivoDi")
                         .arg(campo(r, "nome"), per, codiceIntero(campo(r, "codice")));
        } else {
            titolo = tx(host ? "stAbbinaComputer" : "stAbbinaDispositivo").arg(campo(r, "nome"), codiceIntero(campo(r, "codice")));
        }
    } else if (evento == u("proposta")) {
        icona = QStringLiteral("edit_note");
        QStringList azioni;
        if (auto it = r.find("azioni"); it != r.end() && it->is_array())
            for (const Json& a : *it) {
                // Each action comes as its type, a blank and what it touches.
                const QString testo = a.is_string() ? q(a.get<std::string>()) : q(a.dump());
                // For example, "ambito+ alfa" splits into type "ambito+" and object "alfa"; a text
                // with no blank is all type and has no object.
                const qsizetype spazio = testo.indexOf(QLatin1Char(' '));
                // Proposal actions have no author, so an empty one is passed with `proposta` set.
                azioni << entrataInParole(spazio < 0 ? testo : testo.left(spazio),
                                          spazio < 0 ? QString() : testo.mid(spazio + 1), {}, true);
            }
        titolo = tx("stProposta").arg(campo(r, "host"), azioni.join(u(", ")), campo(r, "motivo"));
    } else if (evento == u("proposta-esito")) {
        icona = QStringLiteral("playlist_add_check");
        const QString esito = campo(r, "esito");
        if (esito == u("approvata"))
            titolo = tx("stPropostaApprovata").arg(chi(r, stato));
        else if (esito == u("negata") || esito == u("rifiutata"))
            titolo = tx("stPropostaRifiutata").arg(chi(r, stato));
        else
            titolo = tx("stPropostaEsito").arg(chi(r, stato), esito);
        if (presente(r, "nota")) titolo += u(": ") + campo(r, "nota");
    } else if (evento == u("registro")) {
        icona = QStringLiteral("edit_note");
        titolo = entrataInParole(campo(r, "tipo"), presente(r, "oggetto") ? campo(r, "oggetto") : QString(),
                                 chi(r, stato), false);
    }
    QString quando;
    // Only an integer "quando" is shown; a missing or non-integer time leaves the field empty.
    if (r.is_object())
        if (auto it = r.find("quando"); it != r.end() && it->is_number_integer())
            quando = quandoStorico(it->get<std::int64_t>());
    return {{QStringLiteral("icona"), icona}, {QStringLiteral("titolo"), titolo}, {QStringLiteral("quando"), quando}};
}

Home::Home(AppStato& stato, AzioniApp azioni, QObject* parent)
    : QObject(parent),
      _stato(stato),
      _azioni(std::move(azioni)),
      _elementi({"chiave", "tipo", "ident", "icona", "titolo", "sottotitolo", "conferma", "avviso", "codice", "codiceBreve"},
                "chiave"),
      _storico({"chiave", "icona", "titolo", "quando"}, "chiave") {
    // The four sections are children of this Home; `inVista` finds this Home through their parent
    // pointer to decide whether they are on screen.
    _permessi = new SezionePermessi(_stato, _azioni, this);
    _gruppo = new SezioneGruppo(_stato, _azioni, this);
    _chiavi = new SezioneChiavi(_stato, _azioni, this);
    _impostazioni = new SezioneImpostazioni(_stato, _azioni, this);
    // Every state change asks for a rebuild, and `aggiorna` defers the work while the screen is
    // inactive.
    _stato.ascoltaCambi(this, [this] { aggiorna(); });
    aggiorna();
}

bool Home::inVista(const QObject* presentatore, int sezione) {
    const auto* home = qobject_cast<const Home*>(presentatore->parent());
    // A presenter whose parent is not a Home is always treated as visible.
    return !home || home->sezione() == sezione;
}

void Home::scegliSezione(int sezione) {
    // Out-of-range indices and the section already shown are ignored without a signal.
    if (sezione < 0 || sezione >= kNumeroSezioni || sezione == _sezione) return;
    _sezione = sezione;
    Q_EMIT cambiata();
}

QVariantList Home::sezioni() const {
    // The count starts from `daDecidere`. Each ignored pairing that `daDecidere` counted
    // (confirmable and not expired) is then subtracted, so 4 pending items with one such ignored
    // pairing give 3. A result of zero or less shows no badge.
    int badge = _stato.motore ? daDecidere(*_stato.motore, _ora()) : 0;
    // A pairing hidden here no longer waits for this person.
    if (_stato.motore)
        for (const auto& [id, a] : _stato.motore->abbinamenti)
            if (_ignorati.contains(q(id)) && !a.scaduto(_ora()) && _stato.motore->puoConfermare(a)) --badge;
    QVariantList out;
    for (int i = 0; i < kNumeroSezioni; ++i)
        out << QVariantMap{{QStringLiteral("etichetta"), tx(kSezioni[i].etichetta)},
                           {QStringLiteral("icona"), u(kSezioni[i].icona)},
                           {QStringLiteral("badge"), i == 0 && badge > 0 ? QString::number(badge) : QString()}};
    return out;
}

QString Home::titolo() const {
    // Joins the application name and the current section's label with " · ".
    return T::per(linguaSchermi()).titoloApp() + u(" · ") + tx(kSezioni[_sezione].etichetta);
}

QString Home::testoStoricoVuoto() const {
    return tx("storicoVuoto");
}

QString Home::testoConferma() const {
    return tx("conferma");
}

std::int64_t Home::_ora() const {
    // A clock injected through the actions takes precedence over the real one.
    return _azioni.adesso ? _azioni.adesso() : adesso();
}

QVariantList Home::avvisi() const {
    QVariantList out;
    const Motore* m = _stato.motore.get();
    // Notices come in a fixed order: offline; in the group but with no e-mail of its own; vault
    // locked; newer version; download progress; error.
    if (m && !m->collegato) out << avviso("cloud_off", tx("avvisoScollegato"));
    if (m && m->nelGruppo() && !m->miaEmail()) out << avviso("person_off", tx("avvisoPersonaScaduta"));
    if (!_stato.vaultSbloccato())
        out << avviso("lock", tx("avvisoVaultBloccato"), tx("sblocca"), QStringLiteral("sblocca"));
    if (_stato.controllo && _stato.controllo->esito == Esito::cePiuNuova && _stato.controllo->manifest) {
        const QString testo = tx("avvisoVersione").arg(q(_stato.controllo->manifest->versione), u(kVersioneInCorso));
        // While a download is in progress, the version notice has no "aggiorna" button.
        if (_stato.progressoScaricamento)
            out << avviso("system_update", testo);
        else
            out << avviso("system_update", testo, tx("aggiorna"), QStringLiteral("aggiorna"));
    }
    if (_stato.progressoScaricamento)
        out << avviso("downloading",
                      tx("avvisoScarico").arg(QString::number(std::lround(*_stato.progressoScaricamento * 100))));
    // The error is put into the screens' language; its "ok" button clears it through
    // `premiAvviso`.
    if (_stato.errore) out << avviso("error", erroreInParole(*_stato.errore), tx("ok"), QStringLiteral("ok"));
    return out;
}

QString Home::testoVuoto() const {
    const Motore* m = _stato.motore.get();
    // Any pending item, even an ignored pairing, hides the empty text.
    if (m && (!m->richieste.empty() || !m->proposte.empty() || !m->abbinamenti.empty())) return {};
    QString testo = tx("richiesteVuote");
    // Anyone who is not an owner, or a device with no engine, also gets the line about projects.
    if (!m || !m->sonoTitolare()) testo += tx("richiesteSoloProgetti");
    return testo;
}

void Home::impostaAttiva(bool attiva) {
    _attiva = attiva;
    if (_attiva && _arretrata) aggiorna();
}

void Home::aggiorna() {
    // While inactive, only a flag is set; `impostaAttiva(true)` later replays one rebuild.
    if (!_attiva) {
        _arretrata = true;
        return;
    }
    _arretrata = false;
    QList<QVariantMap> elementi;
    QList<QVariantMap> storico;
    if (const Motore* m = _stato.motore.get()) {
        const Stato& s = *m->stato;
        auto elemento = [](const QString& tipo, const std::string& id, const char* icona, const QString& titolo,
                           const QString& sottotitolo, bool conferma, const QString& avviso = {},
                           const QString& codice = {}, const QString& codiceBreve = {}) {
            // The key joins kind and id, for example "richiesta:42", so items of different kinds
            // never share a key.
            return QVariantMap{{QStringLiteral("chiave"), tipo + QLatin1Char(':') + q(id)},
                               {QStringLiteral("tipo"), tipo},
                               {QStringLiteral("ident"), q(id)},
                               {QStringLiteral("icona"), QString::fromLatin1(icona)},
                               {QStringLiteral("titolo"), titolo},
                               {QStringLiteral("sottotitolo"), sottotitolo},
                               {QStringLiteral("conferma"), conferma},
                               {QStringLiteral("avviso"), avviso},
                               {QStringLiteral("codice"), codice},
                               {QStringLiteral("codiceBreve"), codiceBreve}};
        };
        for (const auto& [id, p] : m->proposte) {
            const QString titolo = p->azioni.size() == 1
                                       ? tx("propostaUna")
                                       : tx("propostaMolte").arg(static_cast<qulonglong>(p->azioni.size()));
            QString sotto = q(p->motivo);
            if (!p->azioni.empty())
                sotto += u("\n") + q(descriviAzione(p->azioni.front(), s, linguaSchermi() == QLatin1String("en")));
            elementi << elemento(QStringLiteral("proposta"), id, "edit_note", titolo, sotto, false);
        }
        const std::optional<std::string> mia = m->miaEmail();
        const std::int64_t ora = _ora();
        for (const auto& [id, a] : m->abbinamenti) {
            // Ignored pairings drop out of the list but stay in the engine.
            if (_ignorati.contains(q(id))) continue;
            const bool host = a.tipoAbbinamento == "host";
            QString sotto = a.persona ? tx("diPersona").arg(nomePersona(s, a.persona)) : tx("diChiConferma");
            if (a.persona && !s.persona(*a.persona)) sotto += tx("personaNonNelGruppo");
            sotto += tx("codiceAbbinamento").arg(codiceIntero(a.codice));
            if (!host && m->codiceGruppo()) sotto += tx("codiceGruppoLa").arg(q(*m->codiceGruppo()));
            // A pairing is confirmable only before it expires, and only by an owner or by the
            // person it is for; a device with no e-mail of its own can confirm nothing.
            const bool conferma = !a.scaduto(ora) && mia && (s.eTitolare(*mia) || (a.persona && *a.persona == *mia));
            elementi << elemento(QStringLiteral("abbinamento"), id, host ? "computer" : "phone_android",
                                 tx(host ? "nuovoComputer" : "nuovoDispositivo").arg(q(a.nome)), sotto, conferma,
                                 avvisoAbbinamento(s, a, ora));
        }
        std::vector<const RichiestaInArrivo*> richieste;
        for (const auto& [id, r] : m->richieste) richieste.push_back(r.get());
        // Requests are listed soonest deadline first; stable_sort keeps the map's order among
        // equal deadlines.
        std::stable_sort(richieste.begin(), richieste.end(),
                         [](const RichiestaInArrivo* a, const RichiestaInArrivo* b) { return a->scade < b->scade; });
        for (const RichiestaInArrivo* r : richieste) {
            QString titolo;
            if (r->soloNomi())
                titolo = tx("richiestaNomi").arg(q(r->hostNome));
            else
                titolo = tx("richiestaVoce").arg(q(r->voceTrovata ? r->voceTrovata->nome : r->voce), q(r->hostNome));
            QString sotto = q(r->motivo) + u("\n") + q(r->etichetta);
            if (auto p = r->progetto()) sotto += tx("conProgetto").arg(q(*p));
            // The session's code, as on the card and in the notification: the person matches it
            // with what the agent printed before opening the card. The row shows it short, as a
            // pairing's code reads, and says it whole to assistive tools: each word on every row
            // is drawn again on every frame of a scrolling list.
            const QString codice = codiceDellaSessione(*r);
            elementi << elemento(QStringLiteral("richiesta"), r->id, r->problema ? "warning" : "key", titolo, sotto,
                                 false, {}, codice.isEmpty() ? QString() : tx("codiceSessioneRiga").arg(codice),
                                 codice.isEmpty() ? QString() : tx("codiceSessioneBreve").arg(codice));
        }
        // Newest first: the engine keeps them oldest first.
        const auto n = m->storico.size();
        for (std::size_t i = 0; i < n; ++i) {
            QVariantMap riga = rigaStorico(m->storico[n - 1 - i], &s);
            // A record keeps its key while newer ones arrive above it.
            riga.insert(QStringLiteral("chiave"), static_cast<qulonglong>(n - 1 - i));
            storico << riga;
        }
    }
    _elementi.imposta(std::move(elementi));
    _storico.imposta(std::move(storico));
    Q_EMIT cambiata();
    // A pairing confirmed here that is no longer pending went through, unless the action failed.
    const Motore* m = _stato.motore.get();
    // Pairings confirmed here are watched until the engine drops them; then the stored text is
    // emitted as `notizia`, unless an application error is set. The entry is erased either way, so
    // each text is announced at most once.
    for (auto it = _confermati.begin(); it != _confermati.end();) {
        if (m && m->abbinamenti.count(it.key().toStdString())) {
            ++it;
            continue;
        }
        const QString testo = it.value();
        it = _confermati.erase(it);
        if (!_stato.errore) Q_EMIT notizia(testo);
    }
}

// "ok" clears the shown error and notifies listeners, which leads to a rebuild; the other actions
// hand over to the settings section.
void Home::premiAvviso(const QString& azione) {
    if (azione == QStringLiteral("ok")) {
        _stato.errore.reset();
        _stato.notifica();
    } else if (azione == QStringLiteral("sblocca")) {
        _impostazioni->mostraSblocco();
    } else if (azione == QStringLiteral("aggiorna")) {
        _impostazioni->aggiornamenti()->aggiornaOra();
    }
}

void Home::conferma(const QString& id) {
    const Motore* m = _stato.motore.get();
    if (!m || !_azioni.esegui) return;
    auto it = m->abbinamenti.find(id.toStdString());
    // Unknown or expired pairings, or a missing `esegui` action, confirm nothing.
    if (it == m->abbinamenti.end() || it->second.scaduto(_ora())) return;
    // The pairing is copied into the task, so the task keeps its own value even if the engine's
    // map changes before it runs.
    Abbinamento a = it->second;
    // Stored before the action starts, so `aggiorna` can turn it into a notice once the pairing is
    // gone.
    _confermati.insert(
        id, (a.tipoAbbinamento == "host" ? u("Computer abbinato: ") : u("Dispositivo abbinato: ")) + q(a.nome));
    // The returned task is not awaited here.
    [[maybe_unused]] auto t =
        _azioni.esegui([a](Motore& motore) -> QCoro::Task<void> { co_await motore.approvaAbbinamento(a); });
}

void Home::ignora(const QString& id) {
    // Ignoring is kept only in this object; the engine is not told.
    _ignorati.insert(id);
    aggiorna();
}

void Home::apri(const QString& tipo, const QString& id) {
    // Other kinds, such as "abbinamento", open nothing.
    if (tipo == QStringLiteral("richiesta")) Q_EMIT apriRichiesta(id);
    if (tipo == QStringLiteral("proposta")) Q_EMIT apriProposta(id);
}

}  // namespace olmavanti
