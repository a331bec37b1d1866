#pragma once
// What the screens call of the application. `AppStato` implements it. When the screens are a
// module of their own, they reach the executable only through virtual calls (this class, and
// the few virtual operations of the engine, the vault and the notifications), so the executable
// exports none of its symbols and the module leaves none of ours undefined. A presenter that
// needs something new of the application adds it here, not as a plain member of `AppStato`.
#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class QObject;

namespace olmavanti {

class Motore;
struct Scelta;
struct Voce;

class PerSchermi {
public:
    // Calls `f` on every change of the application state, for as long as `contesto` lives.
    // (The signal's metaobject stays in the executable.)
    virtual QMetaObject::Connection ascoltaCambi(QObject* contesto, std::function<void()> f) = 0;
    // The application's clock: the one that tests can set.
    virtual std::int64_t ora() const = 0;
    // Opens a page in the system's browser; false when nothing could open it.
    virtual QCoro::Task<bool> apriPagina(QString indirizzo) = 0;
    // Whether this installation can replace itself (else the release is fetched by hand).
    virtual bool puoInstallare() = 0;
    // Tells every listener that the state changed.
    virtual void notifica() = 0;
    // Opens the value `nome` of an item into guarded memory, hands it to `usa` and wipes it;
    // `usa` is not called when the item has no such value. Throws as opening the value does.
    virtual void conValore(const Voce& voce, std::string_view nome,
                           const std::function<void(std::string_view)>& usa) const = 0;

    virtual QString nome() const = 0;
    virtual QString postino() const = 0;
    virtual std::optional<QString> collega() const = 0;
    virtual QString emailVault() const = 0;
    virtual bool vaultSbloccato() const = 0;
    virtual std::optional<QString> lingua() const = 0;
    virtual std::optional<QString> miaEmail() const = 0;
    virtual bool avvioAutomatico() const = 0;
    virtual bool improntaApprovazioni() const = 0;
    virtual bool confermaSempre() const = 0;
    virtual bool sonoTitolare() const = 0;
    virtual QString chiaveRilasci() const = 0;
    virtual QString paginaDownload() const = 0;
    virtual bool dalGestorePacchetti() const = 0;

    virtual QCoro::Task<void> sbloccaVault(QString email, QString password, std::optional<QString> codice) = 0;
    virtual QCoro::Task<void> bloccaVault() = 0;
    virtual QCoro::Task<bool> decidi(QString id, Scelta scelta) = 0;
    virtual QCoro::Task<bool> decidiProposta(QString id, bool approva) = 0;
    virtual QCoro::Task<void> esegui(std::function<QCoro::Task<void>(Motore&)> azione) = 0;
    virtual QCoro::Task<void> cambiaGruppo(QString motivo, std::function<QCoro::Task<void>(Motore&)> azione) = 0;
    virtual QCoro::Task<void> impostaNome(QString nome) = 0;
    virtual QCoro::Task<void> impostaAvvioAutomatico(bool attivo) = 0;
    virtual QCoro::Task<void> impostaImprontaApprovazioni(bool attiva) = 0;
    virtual QCoro::Task<void> impostaConfermaSempre(bool attiva) = 0;
    virtual QCoro::Task<void> impostaLingua(QString lingua) = 0;
    virtual QCoro::Task<void> creaGruppo(QString email, QString nome) = 0;
    virtual QCoro::Task<void> unisciti(std::optional<QString> persona = std::nullopt) = 0;
    virtual void annullaIngresso() = 0;
    virtual bool scriviCodiceGruppo(QString codice) = 0;
    virtual QCoro::Task<void> confermaGruppo(QString codice) = 0;
    virtual QCoro::Task<void> controllaAggiornamenti(bool adesso = false) = 0;
    virtual QCoro::Task<void> installaAggiornamento() = 0;

protected:
    ~PerSchermi() = default;
};

}  // namespace olmavanti
