/*
 * Tracks whether the system prefers a dark scheme and emits cambiato when that changes. On Windows
 * it reads AppsUseLightTheme at construction and then polls it every 5 seconds. Elsewhere it
 * subscribes to the portal's SettingChanged signal and asks Read asynchronously, with a 2-second
 * timeout. Every update goes through _imposta, which drops repeated values and ignores everything
 * once fissa has run.
 */
#include "ui/tema_sistema.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QSettings>
#include <QTimer>

namespace olmavanti {

namespace {

const QString kServizio = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPercorso = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterfaccia = QStringLiteral("org.freedesktop.portal.Settings");
const QString kSpazio = QStringLiteral("org.freedesktop.appearance");
const QString kChiave = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants; 1 means "prefers dark".
bool scuroDa(QVariant v) {
    // Strips nested QDBusVariant layers, then demarshals a QDBusArgument if one is left. Any other
    // value, including one that fails to convert to 0, counts as light.
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    if (v.userType() == qMetaTypeId<QDBusArgument>()) {
        QDBusVariant interno;
        v.value<QDBusArgument>() >> interno;
        v = interno.variant();
    }
    return v.toUInt() == 1;
}

}  // namespace

TemaSistema::TemaSistema(QObject* parent) : QObject(parent) {
#ifdef Q_OS_WIN
    QSettings personalizza(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    // A missing value defaults to 1, which means light; only 0 means dark.
    _scuro = personalizza.value(QStringLiteral("AppsUseLightTheme"), 1).toInt() == 0;
    // The registry sends no signal here: look again now and then.
    auto* t = new QTimer(this);
    // A system change shows within about 5 seconds.
    t->setInterval(5000);
    connect(t, &QTimer::timeout, this, [this] {
        QSettings p(
            QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
            QSettings::NativeFormat);
        _imposta(p.value(QStringLiteral("AppsUseLightTheme"), 1).toInt() == 0);
    });
    t->start();
#else
    QDBusConnection bus = QDBusConnection::sessionBus();
    // With no session bus the scheme stays light and cambiato never fires.
    if (!bus.isConnected()) return;
    bus.connect(kServizio, kPercorso, kInterfaccia, QStringLiteral("SettingChanged"), this,
                SLOT(_impostazioneCambiata(QString, QString, QDBusVariant)));
    // Asked without blocking: the window shows at once, in light, and turns dark if asked.
    QDBusMessage m = QDBusMessage::createMethodCall(kServizio, kPercorso, kInterfaccia, QStringLiteral("Read"));
    m << kSpazio << kChiave;
    // The reply waits at most 2000 ms. On error or timeout nothing changes, so the scheme stays
    // light.
    auto* attesa = new QDBusPendingCallWatcher(bus.asyncCall(m, 2000), this);
    connect(attesa, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<QVariant> r = *w;
        if (!r.isError()) _imposta(scuroDa(r.value()));
        // The watcher is freed once its single reply is handled.
        w->deleteLater();
    });
#endif
}

void TemaSistema::fissa(bool scuro) {
    // _fisso is lowered so that _imposta accepts this value, then raised so later system changes
    // are dropped. cambiato fires only if the fixed value differs from the current one.
    _fisso = false;
    _imposta(scuro);
    _fisso = true;
}

void TemaSistema::_impostazioneCambiata(const QString& spazio, const QString& chiave, const QDBusVariant& valore) {
    // Other portal settings that share this signal are ignored.
    if (spazio == kSpazio && chiave == kChiave) _imposta(scuroDa(valore.variant()));
}

void TemaSistema::_imposta(bool scuro) {
    // Equal values emit nothing, so each poll that finds no change stays silent.
    if (_fisso || scuro == _scuro) return;
    _scuro = scuro;
    Q_EMIT cambiato(_scuro);
}

}  // namespace olmavanti
