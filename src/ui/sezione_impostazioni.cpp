/*
 * Exposes the app's settings and this device's identity to the settings page, reading each value
 * live from AppStato and the engine rather than caching it. Every AppStato change re-emits
 * cambiata, so all the bound properties re-read. Setters and actions start AppStato or engine
 * coroutines without awaiting them. The unlock dialog is created and destroyed on demand, while
 * the updates row lives as long as the section.
 */
#include "ui/sezione_impostazioni.h"

#include <QClipboard>
#include <QGuiApplication>

#include "app/app_stato.h"
#include "app/notifiche.h"
#include "core/aggiornamenti/aggiornamenti.h"
#include "core/motore/motore.h"
#include "core/proto/protocollo.h"
#include "core/vault/vault.h"
#include "ui/home.h"
#include "ui/radice.h"
#include "ui/stringhe.h"
#include "ui/testi.h"

namespace olmavanti {

namespace {

using ui::u;
using ui::codiceIntero;

}  // namespace

SezioneImpostazioni::SezioneImpostazioni(AppStato& stato, AzioniApp azioni, QObject* parent)
    : QObject(parent), _stato(stato), _azioni(std::move(azioni)) {
    // With this section as parent, the updates row is deleted together with it.
    _aggiornamenti = new RigaAggiornamenti(_stato, this);
    // Any AppStato change becomes one cambiata, which refreshes every property at once.
    _stato.ascoltaCambi(this, [this] { cambiata(); });
}

QString SezioneImpostazioni::vaultIcona() const {
    return _stato.vaultSbloccato() ? QStringLiteral("lock_open") : QStringLiteral("lock");
}

QString SezioneImpostazioni::vaultTitolo() const {
    if (!_stato.vaultSbloccato()) return tx("imVaultBloccato");
    // txn chooses between the two texts by the vault's item count.
    return txn(static_cast<long long>(_stato.vault->voci.size()), "imVaultSbloccato1", "imVaultSbloccatoN");
}

QString SezioneImpostazioni::vaultEmail() const {
    return _stato.emailVault();
}

bool SezioneImpostazioni::sbloccato() const {
    return _stato.vaultSbloccato();
}

bool SezioneImpostazioni::confermaSempre() const {
    return _stato.confermaSempre();
}
bool SezioneImpostazioni::improntaApprovazioni() const {
    return _stato.improntaApprovazioni();
}
bool SezioneImpostazioni::avvioAutomatico() const {
    return _stato.avvioAutomatico();
}

QString SezioneImpostazioni::postino() const {
    return _stato.postino();
}

QString SezioneImpostazioni::dispositivoTitolo() const {
    return tx("imQuestoDispositivo").arg(_stato.nome());
}

QString SezioneImpostazioni::chiavePubblica() const {
    // The shared signer is preferred, with the engine's io as fallback; with neither, the key is
    // an empty string.
    std::shared_ptr<const Firmatario> io = _stato.ioCondiviso();
    if (!io && _stato.motore) io = _stato.motore->io;
    return io ? QString::fromStdString(io->pub()) : QString();
}

QString SezioneImpostazioni::dispositivoTesto() const {
    const Motore* m = _stato.motore.get();
    QString chi;
    // With an engine, the name comes from the ledger through nomePersona; without one, the raw
    // e-mail is used; with no e-mail, `chi` stays empty.
    if (const std::optional<QString> mia = _stato.miaEmail())
        chi = m ? nomePersona(*m->stato, mia->toStdString()) : *mia;
    const bool titolare = titolareQui(_stato);
    const QString pub = chiavePubblica();
    return tx("imDispositivoTesto")
        .arg(chi, tx(titolare ? "titolare" : "collega"), codiceIntero(codiceAbbinamento(pub.toStdString())),
             pub);
}

QString SezioneImpostazioni::codiceGruppo() const {
    const Motore* m = _stato.motore.get();
    if (!m) return {};
    return QString::fromStdString(m->codiceGruppo().value_or(std::string()));
}

bool SezioneImpostazioni::gruppoConfermato() const {
    const Motore* m = _stato.motore.get();
    return m && m->gruppoConfermato();
}

QString SezioneImpostazioni::testoGruppo() const {
    // With no group code there is nothing to explain, so the text is empty.
    if (codiceGruppo().isEmpty()) return {};
    if (gruppoConfermato())
        return u(
            "Chi entra nel gruppo scrive questo codice sul suo dispositivo: confrontalo con quello che "
            "vedi altrove nel gruppo.");
    return u(
        "Questo dispositivo è entrato senza scrivere il codice del gruppo: finché non lo scrivi qui (lo "
        "vedi in Impostazioni su un altro dispositivo del gruppo), nessuna richiesta riceve risposta da sola "
        "per i permessi già dati.");
}

void SezioneImpostazioni::confermaGruppo(const QString& codice) {
    // The task is not awaited; the outcome is left to AppStato.
    [[maybe_unused]] auto t = _stato.confermaGruppo(codice);
}

bool SezioneImpostazioni::verificaImpossibile() const {
    return _stato.verificaImpossibile;
}

QString SezioneImpostazioni::testoVerifica() const {
    if (!_stato.verificaImpossibile) return {};
    return u(
        "Questo sistema non sa verificare chi sei (manca il servizio o il suo agente): le scelte "
        "\"sempre\" si confermano nella finestra, anche quando arrivano da una notifica.");
}

QString SezioneImpostazioni::informazioni() const {
    return tx("imInformazioniTesto");
}

QString SezioneImpostazioni::versione() const {
    return QString::fromLatin1(kVersioneInCorso);
}

QVariantList SezioneImpostazioni::lingue() const {
    // Each language is named in its own words, whatever the language in force.
    return {QVariantMap{{QStringLiteral("valore"), QString()}, {QStringLiteral("etichetta"), tx("imLinguaSistema")}},
            QVariantMap{{QStringLiteral("valore"), QStringLiteral("it")}, {QStringLiteral("etichetta"), u("Italiano")}},
            QVariantMap{{QStringLiteral("valore"), QStringLiteral("en")}, {QStringLiteral("etichetta"), u("English")}}};
}

int SezioneImpostazioni::linguaScelta() const {
    // Returns an index into lingue(): 0 for the system language, 1 for Italian, 2 for English. An
    // unset or unknown stored value maps to 0.
    const QString l = _stato.lingua().value_or(QString());
    if (l == QStringLiteral("it")) return 1;
    if (l == QStringLiteral("en")) return 2;
    return 0;
}

void SezioneImpostazioni::scegliLingua(const QString& valore) {
    // Choosing the language already in force starts no save.
    if (valore == _stato.lingua().value_or(QString())) return;
    [[maybe_unused]] auto t = _stato.impostaLingua(valore);
}

void SezioneImpostazioni::mostraSblocco() {
    // Opening again replaces the current dialog, and the old one is deleted later.
    if (_sblocco) _sblocco->deleteLater();
    _sblocco = new Sblocco(_stato, this);
    connect(_sblocco, &Sblocco::chiudi, this, &SezioneImpostazioni::chiudiSblocco);
    Q_EMIT cambiatoSblocco();
}

void SezioneImpostazioni::chiudiSblocco() {
    if (!_sblocco) return;
    // deleteLater because chiudi can be emitted by the dialog being closed.
    _sblocco->deleteLater();
    _sblocco = nullptr;
    Q_EMIT cambiatoSblocco();
}

void SezioneImpostazioni::aggiornaVault() {
    // Without an action runner the request is dropped.
    if (!_azioni.esegui) return;
    [[maybe_unused]] auto t = _azioni.esegui([](Motore& m) -> QCoro::Task<void> { co_await m.aggiornaVault(); });
}

void SezioneImpostazioni::blocca() {
    // A failure to rewrite the stored session shows in the status bar like any other action's.
    [[maybe_unused]] auto t = [](AppStato& stato) -> QCoro::Task<void> {
        try {
            co_await stato.bloccaVault();
        } catch (const std::exception& e) {
            stato.errore = QString::fromStdString(e.what());
            stato.notifica();
        }
    }(_stato);
}

void SezioneImpostazioni::impostaConfermaSempre(bool v) {
    [[maybe_unused]] auto t = _stato.impostaConfermaSempre(v);
}
void SezioneImpostazioni::impostaImprontaApprovazioni(bool v) {
    [[maybe_unused]] auto t = _stato.impostaImprontaApprovazioni(v);
}
void SezioneImpostazioni::impostaAvvioAutomatico(bool v) {
    [[maybe_unused]] auto t = _stato.impostaAvvioAutomatico(v);
}

void SezioneImpostazioni::notificaProva() {
    Notifiche* n = notifiche;
    // The home screen hands down the root's notifications.
    if (!n)
        for (QObject* o = parent(); o && !n; o = o->parent())
            if (auto* r = qobject_cast<Radice*>(o)) n = r->notifiche();
    if (n) n->prova();
}

void SezioneImpostazioni::copiaChiave() {
    // QGuiApplication::clipboard() is checked for null before the key is written.
    if (QClipboard* c = QGuiApplication::clipboard()) c->setText(chiavePubblica());
}

}  // namespace olmavanti
