#include "ui/home.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/app_stato.h"
#include "core/aggiornamenti/aggiornamenti.h"
#include "core/motore/motore.h"
#include "core/stato/stato.h"
#include "core/vault/vault.h"
#include "ui/stringhe.h"

namespace olmavanti {

namespace {

using ui::q;
using ui::u;

struct Sezione {
    const char* etichetta;
    const char* icona;
};
constexpr Sezione kSezioni[] = {{"Richieste", "notifications_active"},
                                {"Permessi", "verified"},
                                {"Storico", "history"},
                                {"Gruppo", "group"},
                                {"Chiavi", "key"},
                                {"Impostazioni", "settings"}};
constexpr int kNumeroSezioni = 6;

// A history field as text; a missing one shows as "?" so the row still reads.
QString campo(const Json& r, const char* chiave) {
    auto it = r.find(chiave);
    if (it == r.end() || it->is_null()) return QStringLiteral("?");
    return it->is_string() ? q(it->get<std::string>()) : q(it->dump());
}
bool presente(const Json& r, const char* chiave) {
    auto it = r.find(chiave);
    return it != r.end() && !it->is_null();
}

QVariantMap avviso(const char* icona, const QString& testo, const QString& pulsante = {}, const QString& azione = {}) {
    return {{QStringLiteral("icona"), QString::fromLatin1(icona)},
            {QStringLiteral("testo"), testo},
            {QStringLiteral("pulsante"), pulsante},
            {QStringLiteral("azione"), azione}};
}

}  // namespace

int daDecidere(const Motore& motore) {
    int n = static_cast<int>(motore.richieste.size() + motore.proposte.size());
    for (const auto& [id, a] : motore.abbinamenti)
        if (motore.puoConfermare(a)) ++n;
    return n;
}

QString nomePersona(const Stato& stato, const std::optional<std::string>& email) {
    if (!email) return {};
    if (const Persona* p = stato.persona(*email); p && p->nome) return q(*p->nome);
    return q(*email);
}

QString quandoStorico(std::int64_t secondi) {
    return QDateTime::fromSecsSinceEpoch(secondi).toLocalTime().toString(QStringLiteral("d/M HH:mm"));
}

bool conRail(double larghezza) {
    return larghezza > 800;
}

QVariantMap rigaStorico(const Json& r) {
    const QString evento = r.is_object() ? campo(r, "evento") : QStringLiteral("?");
    QString icona = QStringLiteral("radio_button_unchecked");
    QString titolo = evento;
    if (!r.is_object()) {
        // Not a record: nothing to read.
    } else if (evento == u("richiesta")) {
        icona = QStringLiteral("help");
        titolo = campo(r, "host") + u(" chiede «") + campo(r, "voce") + u("»: ") + campo(r, "motivo");
    } else if (evento == u("risposta")) {
        icona = campo(r, "esito") == u("approvata") ? QStringLiteral("check_circle") : QStringLiteral("block");
        titolo = u("«") + (presente(r, "consegnata") ? campo(r, "consegnata") : campo(r, "voce")) + u("» per ") +
                 campo(r, "host") + u(": ") + campo(r, "esito");
        if (presente(r, "modo")) titolo += u(" (") + campo(r, "modo") + u(")");
        titolo += u(" da ") + campo(r, "da");
    } else if (evento == u("prelievo")) {
        icona = QStringLiteral("lock_open");
        titolo = campo(r, "host") + u(" usa «") + campo(r, "voce") + u("» dal permesso (") + campo(r, "modo") + u(")");
        if (presente(r, "motivo")) titolo += u(": ") + campo(r, "motivo");
    } else if (evento == u("abbinamento")) {
        icona = QStringLiteral("link");
        titolo = u("chiede di abbinarsi: ") + campo(r, "nome") + u(" (") + campo(r, "tipo");
        if (presente(r, "per")) titolo += u(" di ") + campo(r, "per");
        titolo += u(", codice ") + campo(r, "codice") + u(")");
    } else if (evento == u("proposta")) {
        icona = QStringLiteral("edit_note");
        QStringList azioni;
        if (auto it = r.find("azioni"); it != r.end() && it->is_array())
            for (const Json& a : *it) azioni << (a.is_string() ? q(a.get<std::string>()) : q(a.dump()));
        titolo =
            u("Claude su ") + campo(r, "host") + u(" propone: ") + azioni.join(u(", ")) + u(" — ") + campo(r, "motivo");
    } else if (evento == u("proposta-esito")) {
        icona = QStringLiteral("playlist_add_check");
        titolo = u("proposta ") + campo(r, "esito") + u(" da ") + campo(r, "da");
        if (presente(r, "nota")) titolo += u(": ") + campo(r, "nota");
    } else if (evento == u("registro")) {
        icona = QStringLiteral("edit_note");
        titolo = campo(r, "tipo") + u(" ") + (presente(r, "oggetto") ? campo(r, "oggetto") : QString()) + u(" da ") +
                 campo(r, "da");
    }
    QString quando;
    if (r.is_object())
        if (auto it = r.find("quando"); it != r.end() && it->is_number_integer())
            quando = quandoStorico(it->get<std::int64_t>());
    return {{QStringLiteral("icona"), icona}, {QStringLiteral("titolo"), titolo}, {QStringLiteral("quando"), quando}};
}

Home::Home(AppStato& stato, AzioniApp azioni, QObject* parent)
    : QObject(parent),
      _stato(stato),
      _azioni(std::move(azioni)),
      _elementi({"chiave", "tipo", "ident", "icona", "titolo", "sottotitolo", "conferma"}, "chiave"),
      _storico({"chiave", "icona", "titolo", "quando"}, "chiave") {
    _permessi = new SezionePermessi(_stato, _azioni, this);
    _gruppo = new SezioneGruppo(_stato, _azioni, this);
    _chiavi = new SezioneChiavi(_stato, _azioni, this);
    _impostazioni = new SezioneImpostazioni(_stato, _azioni, this);
    connect(&_stato, &AppStato::cambiato, this, &Home::aggiorna);
    aggiorna();
}

bool Home::inVista(const QObject* presentatore, int sezione) {
    const auto* home = qobject_cast<const Home*>(presentatore->parent());
    return !home || home->sezione() == sezione;
}

void Home::scegliSezione(int sezione) {
    if (sezione < 0 || sezione >= kNumeroSezioni || sezione == _sezione) return;
    _sezione = sezione;
    Q_EMIT cambiata();
}

QVariantList Home::sezioni() const {
    int badge = _stato.motore ? daDecidere(*_stato.motore) : 0;
    // A pairing hidden here no longer waits for this person.
    if (_stato.motore)
        for (const auto& [id, a] : _stato.motore->abbinamenti)
            if (_ignorati.contains(q(id)) && _stato.motore->puoConfermare(a)) --badge;
    QVariantList out;
    for (int i = 0; i < kNumeroSezioni; ++i)
        out << QVariantMap{{QStringLiteral("etichetta"), u(kSezioni[i].etichetta)},
                           {QStringLiteral("icona"), u(kSezioni[i].icona)},
                           {QStringLiteral("badge"), i == 0 && badge > 0 ? QString::number(badge) : QString()}};
    return out;
}

QString Home::titolo() const {
    return u("Olmavanti · ") + u(kSezioni[_sezione].etichetta);
}

QVariantList Home::avvisi() const {
    QVariantList out;
    const Motore* m = _stato.motore.get();
    if (m && !m->collegato) out << avviso("cloud_off", u("Non collegato al postino: riprovo da solo."));
    if (m && m->nelGruppo() && !m->miaEmail())
        out << avviso("person_off",
                      u("La tua persona è scaduta o è stata tolta dal gruppo: non ricevi più richieste."));
    if (!_stato.vaultSbloccato())
        out << avviso("lock", u("Vault bloccato: senza sbloccarlo puoi solo rifiutare."), u("Sblocca"),
                      QStringLiteral("sblocca"));
    if (_stato.controllo && _stato.controllo->esito == Esito::cePiuNuova && _stato.controllo->manifest) {
        const QString testo = u("C'è la versione ") + q(_stato.controllo->manifest->versione) + u(" (questa è ") +
                              u(kVersioneInCorso) + u(").");
        if (_stato.progressoScaricamento)
            out << avviso("system_update", testo);
        else
            out << avviso("system_update", testo, u("Aggiorna"), QStringLiteral("aggiorna"));
    }
    if (_stato.progressoScaricamento)
        out << avviso("downloading", u("Scarico l'aggiornamento: ") +
                                         QString::number(std::lround(*_stato.progressoScaricamento * 100)) + u("%"));
    if (_stato.errore) out << avviso("error", *_stato.errore, u("OK"), QStringLiteral("ok"));
    return out;
}

QString Home::testoVuoto() const {
    const Motore* m = _stato.motore.get();
    if (m && (!m->richieste.empty() || !m->proposte.empty() || !m->abbinamenti.empty())) return {};
    QString testo =
        u("Nessuna richiesta in attesa.\nQuando un agente chiede una chiave che puoi approvare, arriva "
          "qui e come notifica.");
    if (!m || !m->sonoTitolare()) testo += u("\nTi arrivano solo le richieste dei tuoi progetti.");
    return testo;
}

void Home::impostaAttiva(bool attiva) {
    _attiva = attiva;
    if (_attiva && _arretrata) aggiorna();
}

void Home::aggiorna() {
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
                           const QString& sottotitolo, bool conferma) {
            return QVariantMap{{QStringLiteral("chiave"), tipo + QLatin1Char(':') + q(id)},
                               {QStringLiteral("tipo"), tipo},
                               {QStringLiteral("ident"), q(id)},
                               {QStringLiteral("icona"), QString::fromLatin1(icona)},
                               {QStringLiteral("titolo"), titolo},
                               {QStringLiteral("sottotitolo"), sottotitolo},
                               {QStringLiteral("conferma"), conferma}};
        };
        for (const auto& [id, p] : m->proposte) {
            const QString quante =
                p->azioni.size() == 1 ? u("una modifica") : QString::number(p->azioni.size()) + u(" modifiche");
            QString sotto = q(p->motivo);
            if (!p->azioni.empty()) sotto += u("\n") + q(descriviAzione(p->azioni.front(), s));
            elementi << elemento(QStringLiteral("proposta"), id, "edit_note",
                                 u("Claude propone: ") + quante + u(" al gruppo"), sotto, false);
        }
        const std::optional<std::string> mia = m->miaEmail();
        for (const auto& [id, a] : m->abbinamenti) {
            if (_ignorati.contains(q(id))) continue;
            const bool host = a.tipoAbbinamento == "host";
            QString sotto = a.persona ? u("di ") + nomePersona(s, a.persona) : u("di chi conferma");
            if (a.persona && !s.persona(*a.persona)) sotto += u(" (persona non ancora nel gruppo!)");
            sotto += u("\nCodice ") + q(a.codice) + u(" — conferma solo se coincide con quello mostrato là");
            if (!host && m->codiceGruppo())
                sotto += u("\nLà va scritto il codice del gruppo: ") + q(*m->codiceGruppo());
            const bool conferma = mia && (s.eTitolare(*mia) || (a.persona && *a.persona == *mia));
            elementi << elemento(QStringLiteral("abbinamento"), id, host ? "computer" : "phone_android",
                                 (host ? u("Nuovo computer") : u("Nuovo dispositivo")) + u(": ") + q(a.nome), sotto,
                                 conferma);
        }
        std::vector<const RichiestaInArrivo*> richieste;
        for (const auto& [id, r] : m->richieste) richieste.push_back(r.get());
        std::stable_sort(richieste.begin(), richieste.end(),
                         [](const RichiestaInArrivo* a, const RichiestaInArrivo* b) { return a->scade < b->scade; });
        for (const RichiestaInArrivo* r : richieste) {
            QString titolo;
            if (r->soloNomi())
                titolo = u("Elenco dei nomi delle voci per ") + q(r->hostNome);
            else
                titolo = u("«") + q(r->voceTrovata ? r->voceTrovata->nome : r->voce) + u("» per ") + q(r->hostNome);
            QString sotto = q(r->motivo) + u("\n") + q(r->etichetta);
            if (auto p = r->progetto()) sotto += u(" · progetto ") + q(*p);
            elementi << elemento(QStringLiteral("richiesta"), r->id, r->problema ? "warning" : "key", titolo, sotto,
                                 false);
        }
        // Newest first: the engine keeps them oldest first.
        const auto n = m->storico.size();
        for (std::size_t i = 0; i < n; ++i) {
            QVariantMap riga = rigaStorico(m->storico[n - 1 - i]);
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
    if (it == m->abbinamenti.end()) return;
    Abbinamento a = it->second;
    _confermati.insert(
        id, (a.tipoAbbinamento == "host" ? u("Computer abbinato: ") : u("Dispositivo abbinato: ")) + q(a.nome));
    [[maybe_unused]] auto t =
        _azioni.esegui([a](Motore& motore) -> QCoro::Task<void> { co_await motore.approvaAbbinamento(a); });
}

void Home::ignora(const QString& id) {
    _ignorati.insert(id);
    aggiorna();
}

void Home::apri(const QString& tipo, const QString& id) {
    if (tipo == QStringLiteral("richiesta")) Q_EMIT apriRichiesta(id);
    if (tipo == QStringLiteral("proposta")) Q_EMIT apriProposta(id);
}

}  // namespace olmavanti
