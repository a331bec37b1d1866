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

namespace olmavanti {

class AppStato;
class ServizioNotifiche;
struct Evento;
struct RichiestaInArrivo;
struct Proposta;
struct Abbinamento;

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
    void prova();

    // A response: the button's action text (absent for a body click), the inputs, the payload.
    void _gestisci(std::optional<QString> azione, const QVariantMap& dati, std::optional<QString> payload);

private:
    void _evento(const Evento& e);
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
