#pragma once
// Desktop notifications: what the engine reports becomes a notification, and the person's
// clicks on one become decisions.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/motore/richieste.h"
#include "piattaforma/notifiche_sistema.h"

namespace olmavanti {

class AppStato;
class Stato;
struct Evento;
struct Abbinamento;

// A choice offered for a request: its key (the action kind), its label and what it stands for.
struct VoceScelta {
    QString chiave;
    // The id of its label among the application's texts (`ta`).
    QString etichetta;
    Scelta scelta;
};
// The fixed table of choices, in the order they are offered.
const std::vector<VoceScelta>& tabellaScelte();
const VoceScelta* sceltaPerChiave(const QString& chiave);

// A response that the notification service delivers outside the main thread: forwarded as the
// map {"azione", "payload", "dati"} to the endpoint "olmavanti.notifiche", or dropped when none
// is registered.
void rispostaInBackground(std::optional<QString> azione, const QVariantMap& dati, std::optional<QString> payload);

// The id of a notification: deterministic across runs, 31 bits.
quint32 idNotifica(const QString& chiave);

class Notifiche : public QObject {
    Q_OBJECT
public:
    using Apri = std::function<void(const QString& id)>;
    Notifiche(AppStato& stato, Apri apriRichiesta, Apri apriProposta, std::function<void()> mostraFinestra,
              std::shared_ptr<ServizioNotifiche> servizio = nullptr, QObject* parent = nullptr);
    ~Notifiche() override;

    // Registers the background endpoint, starts the service, listens to the application's events.
    QCoro::Task<void> avvia();
    // The test notification.
    virtual void prova();

    // What is shown for each kind (plain, so that tests read them).
    static NotificaDesktop perRichiesta(const RichiestaInArrivo& r, std::int64_t ora);
    static NotificaDesktop perProposta(const Proposta& p, const Stato* stato);
    static NotificaDesktop perAbbinamento(const Abbinamento& a,
                                          const std::optional<std::string>& codiceGruppo = std::nullopt);
    static constexpr const char* kEndpoint = "olmavanti.notifiche";

    // A response: the button's action text (absent for a body click), the inputs, the payload.
    void _gestisci(std::optional<QString> azione, const QVariantMap& dati, std::optional<QString> payload);

private:
    void _evento(std::shared_ptr<const Evento> e);
    void _mostraRichiesta(const RichiestaInArrivo& r);
    void _mostraProposta(const Proposta& p);
    void _mostraAbbinamento(const Abbinamento& a);
    QCoro::Task<void> _approva(QString id, QString chiave);

    AppStato& _stato;
    Apri _apriRichiesta;
    Apri _apriProposta;
    std::function<void()> _mostraFinestra;
    std::shared_ptr<ServizioNotifiche> _servizio;
};

}  // namespace olmavanti
