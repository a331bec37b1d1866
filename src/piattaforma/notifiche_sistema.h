#pragma once
// The system's desktop notifications: show, replace and withdraw a notification by our own
// numeric id, and report the person's responses. Plus the named in-process endpoints through
// which a response that arrives outside the main thread reaches it.
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDBusConnection;

namespace olmavanti {

struct PulsanteNotifica {
    QString azione;  // the action text reported when it is pressed
    QString etichetta;
};

struct NotificaDesktop {
    quint32 id = 0;  // ours; a notification shown again with the same id replaces the old one
    QString titolo;
    QString corpo;    // plain text: the service escapes it where the server reads markup
    QString payload;  // reported as the response of a click on the body
    std::vector<PulsanteNotifica> pulsanti;
    // Added to the body where the server shows no buttons: how to decide without them.
    QString senzaPulsanti;
    int urgenza = 1;      // 0 low, 1 normal, 2 critical
    int scadenzaMs = -1;  // -1: the server's default
};

class ServizioNotifiche : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ServizioNotifiche() override;
    // Starts listening; never blocks and never throws.
    virtual void avvia() {}
    // Both fire and forget: failures are logged, never reported to the person.
    virtual void mostra(const NotificaDesktop& n) = 0;
    virtual void ritira(quint32 id) = 0;
    // The server cannot show buttons (known once it answered): requests are decided in the window.
    virtual bool senzaAzioni() const { return false; }

    // The platform's service.
    static std::shared_ptr<ServizioNotifiche> diSistema();

Q_SIGNALS:
    // A response: the pressed button's action (absent for a click on the body), the inputs,
    // the notification's payload.
    void risposta(std::optional<QString> azione, QVariantMap dati, std::optional<QString> payload);
};

#ifndef Q_OS_WIN
// The freedesktop notification service on a given bus (diSistema uses the session bus).
std::shared_ptr<ServizioNotifiche> servizioNotificheSuBus(const QDBusConnection& bus);
#endif

// Named endpoints in this process. A message sent to a name is delivered on the thread of the
// endpoint's context object; a message to a name nobody registered is dropped.
namespace punti {
// Replaces any earlier registration of the name.
void registra(const QString& nome, QObject* contesto, std::function<void(QVariantMap)> ricevi);
void rimuovi(const QString& nome);
// True when a registered endpoint took the message.
bool invia(const QString& nome, QVariantMap messaggio);
}  // namespace punti

}  // namespace olmavanti
