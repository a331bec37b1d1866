/*
 * Keeps one process-wide table of named endpoints behind a single mutex. invia hands each message
 * to the endpoint's callback through a queued call on its context object's thread. On Windows the
 * platform factory gives no notification service.
 */
#include "piattaforma/notifiche_sistema.h"

#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <map>

namespace olmavanti {

ServizioNotifiche::~ServizioNotifiche() = default;

namespace punti {
namespace {

struct Punto {
    // Weak pointer: once the context object is destroyed it reads null, so invia drops the message
    // and returns false instead of queueing onto a dead object.
    QPointer<QObject> contesto;
    std::function<void(QVariantMap)> ricevi;
};

// Function-local statics are built on first use, so registration works even from other static
// initialisers.
QMutex& guardia() {
    static QMutex m;
    return m;
}
std::map<QString, Punto>& tabella() {
    static std::map<QString, Punto> t;
    return t;
}

}  // namespace

void registra(const QString& nome, QObject* contesto, std::function<void(QVariantMap)> ricevi) {
    QMutexLocker l(&guardia());
    tabella()[nome] = Punto{contesto, std::move(ricevi)};
}

void rimuovi(const QString& nome) {
    QMutexLocker l(&guardia());
    tabella().erase(nome);
}

bool invia(const QString& nome, QVariantMap messaggio) {
    QMutexLocker l(&guardia());
    auto it = tabella().find(nome);
    if (it == tabella().end() || !it->second.contesto) return false;
    // The callback is copied so the queued lambda never refers to the table entry, which a later
    // registra or rimuovi may replace or erase before the call runs.
    auto ricevi = it->second.ricevi;
    QMetaObject::invokeMethod(
        it->second.contesto.data(), [ricevi, m = std::move(messaggio)] { ricevi(m); }, Qt::QueuedConnection);
    return true;
}

}  // namespace punti
}  // namespace olmavanti

#ifdef Q_OS_WIN
namespace olmavanti {
// Toast activation is not built yet: without a service the window still lists everything.
std::shared_ptr<ServizioNotifiche> ServizioNotifiche::diSistema() {
    return nullptr;
}
}  // namespace olmavanti
#endif
