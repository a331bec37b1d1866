#pragma once
// The application state: phases, configuration, start-up; owns storage, identity, protocol,
// vault client and engine. Screens listen to `cambiato` and redraw.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "app/per_schermi.h"

class QTimer;

namespace olmavanti {

class ArchivioApp;
class Firmatario;
class Protocollo;
class Sodio;
class Vault;
class Motore;
struct Evento;
struct Controllo;
struct Scelta;
struct Voce;
class VerificaUtente;

using Json = nlohmann::ordered_json;

enum class Fase { avvio, configurazione, ingresso, pronto };

class AppStato : public QObject, public PerSchermi {
    Q_OBJECT
public:
    AppStato();
    ~AppStato() override;

    // Start-up; never throws. Failures land in `errore` with "avvio: ".
    QCoro::Task<void> avvia();
    // Start-up on a given storage folder (tests); empty means the default folder.
    QCoro::Task<void> avvia(QString cartella);

    QMetaObject::Connection ascoltaCambi(QObject* contesto, std::function<void()> f) override;
    std::int64_t ora() const override;
    QCoro::Task<bool> apriPagina(QString indirizzo) override;
    bool puoInstallare() override;
    void notifica() override;
    void conValore(const Voce& voce, std::string_view nome,
                   const std::function<void(std::string_view)>& usa) const override;

    // Getters.
    QString nome() const override;
    QString nomePredefinito() const;
    QString postino() const override;
    std::optional<QString> collega() const override;
    QString emailVault() const override;
    bool vaultSbloccato() const override;

    // Set once by avvia (reading before is a programming error).
    const Sodio& sodio() const;
    Protocollo& p() const;
    ArchivioApp& archivio() const;
    const Firmatario& io() const;
    std::shared_ptr<const Firmatario> ioCondiviso() const { return _io; }

    std::shared_ptr<Vault> vault;
    std::shared_ptr<Motore> motore;
    Fase fase = Fase::avvio;
    std::optional<QString> errore;
    std::optional<QString> codiceIngresso;
    Json& config() { return *_config; }
    const Json& config() const { return *_config; }

    // Update state.
    std::shared_ptr<Controllo> controllo;
    std::optional<double> progressoScaricamento;
    std::optional<QString> erroreAggiornamenti;
    QTimer* timerAggiornamenti = nullptr;
    bool installando = false;

    QCoro::Task<void> _salvaConfig();

    // --- vault: app_stato_vault.cpp ---
    void _nuovoVault();
    QCoro::Task<void> _ripristinaVault();
    QCoro::Task<void> sbloccaVault(QString email, QString password, std::optional<QString> codice) override;
    QCoro::Task<void> bloccaVault() override;
    // --- end vault ---

    // --- actions: app_stato_azioni.cpp ---
    // Every action clears `errore` when it starts, sets it when it fails, notifies when it ends.
    // Answers the pending request `id`; true when the answer reached the relay.
    QCoro::Task<bool> decidi(QString id, Scelta scelta) override;
    // Approves or refuses the pending proposal `id`; true when the decision reached the relay.
    QCoro::Task<bool> decidiProposta(QString id, bool approva) override;
    // Runs an engine operation; its failure's text lands in `errore`, unprefixed.
    QCoro::Task<void> esegui(std::function<QCoro::Task<void>(Motore&)> azione) override;
    // The system's user verification; when the system cannot verify at all, the result is
    // !obbligatoria.
    QCoro::Task<bool> _impronta(QString motivo, bool obbligatoria = false);
    // The person's confirmation of group changes and proposals: a non-mandatory verification
    // when "conferma_sempre" is on, else passes at once.
    QCoro::Task<bool> _confermaUtente(QString motivo);
    QCoro::Task<void> impostaNome(QString nome) override;
    QCoro::Task<void> impostaAvvioAutomatico(bool attivo) override;
    QCoro::Task<void> impostaImprontaApprovazioni(bool attiva) override;
    QCoro::Task<void> impostaConfermaSempre(bool attiva) override;
    // "it" or "en"; anything else (empty included) removes "lingua", so the system's language
    // decides again.
    QCoro::Task<void> impostaLingua(QString lingua) override;
    // Applies the stored autostart setting (an absent key counts as true and is then stored).
    QCoro::Task<void> preparaAvvioAutomatico();
    std::optional<QString> lingua() const override;
    std::optional<QString> miaEmail() const override;
    bool avvioAutomatico() const override;
    bool improntaApprovazioni() const override;
    bool confermaSempre() const override;
    // The system's user verification; built on first use, replaceable (tests).
    std::shared_ptr<VerificaUtente> verifica;
    // The last verification found that the system cannot verify the user at all.
    bool verificaImpossibile = false;
    // The window's confirmation of a lasting approval when the system cannot verify: true when the
    // person confirmed. Set by the card that decides; without it such an approval is not sent.
    std::function<QCoro::Task<bool>(QString motivo)> confermaFinestra;
    // The autostart entry writer; replaceable (tests). Default: the system's.
    std::function<QCoro::Task<void>(bool)> impostaVoceAvvio;
    QCoro::Task<void> _scriviVoceAvvio(bool attivo);
    // --- end actions ---

    // Joining and changing the group
    // --- app_stato_gruppo.cpp ---
    // Founds the group with this device as its first; the outcome is in `fase` and `errore`.
    QCoro::Task<void> creaGruppo(QString email, QString nome) override;
    // Files a join (as the colleague `persona`, or as another device of an owner) and polls
    // until another device confirms it, the person cancels, or the polls run out.
    QCoro::Task<void> unisciti(std::optional<QString> persona = std::nullopt) override;
    // Back to the set-up choices; a waiting join stops before its next poll.
    void annullaIngresso() override;
    // The group's code as typed while a join waits (read on a device already in the group): the
    // join completes only into the group whose genesis has that code.
    std::optional<QString> codiceGruppoScritto;
    // The relay reports the join confirmed; it waits for the group's code.
    bool attesaCodiceGruppo = false;
    // Keeps a well-formed code (false and `errore` otherwise).
    bool scriviCodiceGruppo(QString codice) override;
    // A device that joined without typing the group's code confirms its group here.
    QCoro::Task<void> confermaGruppo(QString codice) override;
    // Without an engine: whether the device is not a colleague's; with one: the ledger's word.
    bool sonoTitolare() const override;
    // A group change: after the person's confirmation, runs `azione` through `esegui`.
    QCoro::Task<void> cambiaGruppo(QString motivo, std::function<QCoro::Task<void>(Motore&)> azione) override;
    // --- end joining and changing the group ---

    // --- motore: app_stato_motore.cpp ---
    std::shared_ptr<Motore> _creaMotore();
    QCoro::Task<void> _avviaMotore();
    // --- end motore ---

    // --- aggiornamenti: app_stato_aggiornamenti.cpp ---
    // The release key: "chiave_rilasci", else the built-in one; empty turns updates off.
    QString chiaveRilasci() const override;
    qint64 _manifestVisto() const;
    std::unique_ptr<class Aggiornamenti> _aggiornamenti() const;
    // Never throws; contacts the relay at most once a day unless `adesso`.
    QCoro::Task<void> controllaAggiornamenti(bool adesso = false) override;
    // One check shortly after start, then one every period (delays in tempiAggiornamenti()).
    void avviaControlloAggiornamenti();
    // Download and installation; throws ErroreAggiornamento (also kept in erroreAggiornamenti).
    QCoro::Task<void> installaAggiornamento() override;
    QCoro::Task<void> buttaVersionePrecedente();
    // The relay base URL without trailing "/": the page to download a release by hand.
    QString paginaDownload() const override;
    // The platform installer; built on first use, replaceable (tests).
    std::shared_ptr<class InstallazioneAggiornamento> installazione;
    std::shared_ptr<InstallazioneAggiornamento> _installazione();
    // True when the package manager installed this program: it never updates itself then.
    bool dalGestorePacchetti() const override;
    // Where downloads go; empty: the system's temporary folder (tests point it elsewhere).
    QString cartellaTemporanea;
    // --- end aggiornamenti ---

Q_SIGNALS:
    // The change notifier: listeners redraw.
    void cambiato();
    // Every engine event, re-broadcast in the order emitted.
    void evento(std::shared_ptr<const olmavanti::Evento> e);

private:
    QCoro::Task<void> _passiAvvio(QString cartella);
    // The e-mail of this device's person in the ledger, when there is an engine.
    std::optional<QString> _emailDelMotore() const;

    const Sodio* _sodio = nullptr;
    std::unique_ptr<Protocollo> _p;
    std::shared_ptr<ArchivioApp> _archivio;
    std::shared_ptr<const Firmatario> _io;
    std::unique_ptr<Json> _config;
    QMetaObject::Connection _ascoltoMotore;
};

}  // namespace olmavanti
