/*
 * Presenter for the setup screens. Most of its values are read straight from AppStato, and
 * cambiata is re-emitted whenever the state notifies. It also keeps three pieces of local state: a
 * name being edited, the open dialog as a map, and a busy flag. Setup actions go through
 * AzioniConfigurazione, which azioniConfigurazioneDi binds to the state. Buttons open a dialog
 * through _chiedi, and rispondi reads the dialog's type, closes it, checks the fields and starts
 * the matching action through _fai. _fai saves the name first and clears the busy flag afterwards.
 */
#include "ui/configurazione.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include "app/app_stato.h"
#include "app/predefiniti.h"
#include "core/proto/protocollo.h"
#include "core/stato/stato.h"
#include "ui/errori.h"
#include "ui/stringhe.h"
#include "ui/testi.h"

namespace olmavanti {

namespace {

using ui::u;

// One dialog field as the map the screen reads: its label and its initial value.
QVariantMap campo(const QString& etichetta, const QString& valore) {
    return {{QStringLiteral("etichetta"), etichetta}, {QStringLiteral("valore"), valore}};
}

}  // namespace

AzioniConfigurazione azioniConfigurazioneDi(AppStato& stato) {
    AzioniConfigurazione a;
    // Each lambda captures the state by reference, so the returned actions must not outlive it.
    a.impostaNome = [&stato](QString nome) { return stato.impostaNome(std::move(nome)); };
    a.creaGruppo = [&stato](QString email, QString nome) {
        return stato.creaGruppo(std::move(email), std::move(nome));
    };
    a.unisciti = [&stato](std::optional<QString> persona) { return stato.unisciti(std::move(persona)); };
    a.annullaIngresso = [&stato] { stato.annullaIngresso(); };
    return a;
}

Configurazione::Configurazione(AppStato& stato, AzioniApp azioni, QObject* parent)
    : QObject(parent), azioniConfigurazione(azioniConfigurazioneDi(stato)), _stato(stato), _azioni(std::move(azioni)) {
    // An empty tipo means no dialog is open; chiudiDialogo and rispondi both rely on this.
    _dialogo = {{QStringLiteral("tipo"), QString()}};
    _stato.ascoltaCambi(this, [this] { cambiata(); });
}

QString Configurazione::emailPredefinita() {
    return QString::fromLatin1(predefiniti::kEmailVault);
}

QString Configurazione::titolo() const {
    // The root knows the interface language; without it the configuration decides.
    QString lingua = parent() ? parent()->property("lingua").toString() : QString();
    // A saved language wins over linguaSchermi. Anything starting with "it" selects Italian and
    // any other value English, so "it_IT" gives it and "de" gives en.
    if (lingua.isEmpty()) lingua = _stato.lingua().value_or(linguaSchermi());
    return T::per(lingua.startsWith(QStringLiteral("it")) ? QStringLiteral("it") : QStringLiteral("en")).titoloApp();
}

QVariantMap Configurazione::testi() const {
    return {
        {QStringLiteral("introduzione"), tx("cfIntroduzione")},
        {QStringLiteral("nome"), tx("cfNome")},
        {QStringLiteral("codice"), tx("cfCodice")},
        {QStringLiteral("codiceGruppo"), tx("cfCodiceGruppo")},
        {QStringLiteral("scriviCodice"), tx("cfScriviCodice")},
        {QStringLiteral("annulla"), tx("annulla")},
        {QStringLiteral("avanti"), tx("cfAvanti")},
        {QStringLiteral("aggiungi"), tx("cfAggiungi")},
        {QStringLiteral("collega"), tx("cfCollega")},
        {QStringLiteral("crea"), tx("cfCrea")},
        {QStringLiteral("sezioneChiave"), tx("cfSezioneChiave")},
        {QStringLiteral("copia"), tx("copia")},
    };
}

QString Configurazione::nome() const {
    // A name typed here wins over the saved one; the saved name is read only when the state's
    // config is an object.
    return _nome ? *_nome : (_stato.config().is_object() ? _stato.nome() : QString());
}

void Configurazione::impostaNome(const QString& nome) {
    // Compares only with the local value, so the first call always stores and emits, even when it
    // equals the saved name.
    if (_nome && *_nome == nome) return;
    _nome = nome;
    Q_EMIT cambiata();
}

bool Configurazione::inAttesa() const {
    return _stato.fase == Fase::ingresso;
}

QString Configurazione::codice() const {
    return _stato.codiceIngresso.value_or(QString());
}

QString Configurazione::testoAttesa() const {
    return tx(_stato.collega() ? "cfAttesaCollega" : "cfAttesaMio");
}

QString Configurazione::codiceGruppo() const {
    return _stato.codiceGruppoScritto.value_or(QString());
}

QString Configurazione::testoCodiceGruppo() const {
    // Priority: a code already written, then a confirmation waiting for the code, then the default
    // prompt.
    if (_stato.codiceGruppoScritto) return u("Codice del gruppo scritto: l'ingresso si completa solo in quel gruppo.");
    if (_stato.attesaCodiceGruppo)
        return u(
            "Confermato sull'altro dispositivo. Ora scrivi il codice del gruppo che vedi là, in "
            "Impostazioni o nella richiesta: senza, l'ingresso non si completa.");
    return u(
        "Scrivi il codice del gruppo che vedi su un dispositivo già nel gruppo (in Impostazioni o nella "
        "richiesta che conferma): così il postino non può mandarti in un altro gruppo.");
}

void Configurazione::scriviCodiceGruppo(const QString& codice) {
    _stato.scriviCodiceGruppo(codice);
    Q_EMIT cambiata();
}

QString Configurazione::chiave() const {
    // Empty until the state has a shared identity; both chiave and testoChiave check this before
    // calling pub().
    if (!_stato.ioCondiviso()) return {};
    return QString::fromStdString(_stato.ioCondiviso()->pub());
}

QString Configurazione::testoChiave() const {
    if (!_stato.ioCondiviso()) return {};
    const std::string pub = _stato.ioCondiviso()->pub();
    // The public key and the codiceAbbinamento derived from it fill the two placeholders of
    // cfCodiceChiave.
    return tx("cfCodiceChiave").arg(QString::fromStdString(pub), QString::fromStdString(codiceAbbinamento(pub)));
}

QString Configurazione::errore() const {
    return _stato.errore ? erroreInParole(*_stato.errore) : QString();
}

void Configurazione::aggiungiDispositivo() {
    // Ignored while an action runs or a join is pending, so a second click cannot start a second
    // join.
    if (_occupato || inAttesa()) return;
    // Joining as another device of one's own passes no email.
    [[maybe_unused]] auto t = _fai([this] { return azioniConfigurazione.unisciti(std::nullopt); });
}

void Configurazione::sonoCollega() {
    if (_occupato || inAttesa()) return;
    _chiedi(QStringLiteral("collega"), tx("cfTitoloCollega"), tx("cfTestoCollega"),
            {campo(tx("cfLaTuaEmail"), QString())});
}

void Configurazione::creaGruppo() {
    if (_occupato || inAttesa()) return;
    // Creating a group prefills the default email and leaves the name empty; the colleague dialog
    // asks only for an email.
    _chiedi(QStringLiteral("crea"), tx("cfTitoloCrea"), tx("cfTestoCrea"),
            {campo(tx("cfLaTuaEmail"), emailPredefinita()), campo(tx("cfIlTuoNome"), QString())});
}

void Configurazione::_chiedi(const QString& tipo, const QString& titolo, const QString& testo,
                             const QVariantList& campi) {
    _dialogo = {{QStringLiteral("tipo"), tipo},
                {QStringLiteral("titolo"), titolo},
                {QStringLiteral("testo"), testo},
                {QStringLiteral("campi"), campi}};
    Q_EMIT cambiata();
}

void Configurazione::chiudiDialogo() {
    // Returns without emitting when no dialog is open.
    if (_dialogo.value(QStringLiteral("tipo")).toString().isEmpty()) return;
    _dialogo = {{QStringLiteral("tipo"), QString()}};
    Q_EMIT cambiata();
}

void Configurazione::rispondi(const QStringList& campi) {
    // The type is read before chiudiDialogo resets the map. The dialog closes even when the answer
    // is then ignored because an action is running.
    const QString tipo = _dialogo.value(QStringLiteral("tipo")).toString();
    chiudiDialogo();
    if (_occupato) return;
    QStringList testi;
    for (const QString& c : campi) testi << c.trimmed();
    const QString email = testi.value(0);
    // Fields are trimmed first, so an email of only spaces counts as empty and the answer is
    // dropped with no error shown.
    if (email.isEmpty()) return;
    if (tipo == QStringLiteral("crea")) {
        const QString nome = testi.value(1);
        [[maybe_unused]] auto t = _fai([this, email, nome] { return azioniConfigurazione.creaGruppo(email, nome); });
    } else if (tipo == QStringLiteral("collega")) {
        // Only the colleague path checks the email here. A failure sets the state's error and
        // notifies, which comes back as cambiata through the listener set in the constructor.
        try {
            (void)normEmail(email.toStdString());
        } catch (const std::exception&) {
            _stato.errore = tx("emailNonValida");
            _stato.notifica();
            return;
        }
        [[maybe_unused]] auto t = _fai([this, email] { return azioniConfigurazione.unisciti(email); });
    }
}

void Configurazione::annulla() {
    // Does nothing outside the join phase.
    if (inAttesa()) azioniConfigurazione.annullaIngresso();
}

void Configurazione::copia() {
    // Copies chiave(), which is empty without a shared identity; nothing happens when there is no
    // clipboard.
    if (QClipboard* appunti = QGuiApplication::clipboard()) appunti->setText(chiave());
}

QCoro::Task<void> Configurazione::_fai(std::function<QCoro::Task<void>()> azione) {
    // The object may be destroyed while a co_await is suspended, so after each await members are
    // touched only while viva still points to it.
    QPointer<Configurazione> viva(this);
    _occupato = true;
    Q_EMIT cambiata();
    // The name is saved before every action, so the join and the genesis carry it.
    const QString nome = this->nome();
    // If the object dies during the name save, the action is skipped. If it dies during the
    // action, the busy flag and the signal are left alone.
    co_await azioniConfigurazione.impostaNome(nome);
    if (viva) co_await azione();
    if (!viva) co_return;
    _occupato = false;
    Q_EMIT cambiata();
}

}  // namespace olmavanti
