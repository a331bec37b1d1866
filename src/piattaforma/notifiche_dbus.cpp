// Desktop notifications on Linux: the freedesktop notification service on the session bus.
// The server assigns its own ids; we keep the map from ours to its, listen only to signals of
// the service's owner and only for our ids, and never wait on the bus synchronously.
#include <QtGlobal>
#ifndef Q_OS_WIN

#include <QCoro/QCoroDBus>
#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QPointer>
#include <map>
#include <set>

#include "piattaforma/notifiche_sistema.h"

namespace olmavanti {

Q_LOGGING_CATEGORY(logNotificheDbus, "olmavanti.notifiche.dbus")

namespace {

const QString kServizio = QStringLiteral("org.freedesktop.Notifications");
const QString kPercorso = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterfaccia = QStringLiteral("org.freedesktop.Notifications");
// A slow or stuck server costs us at most this per call.
constexpr int kLimiteChiamata = 5000;

// Agents write these texts: where the server reads markup, nothing they write may style or hide text.
QString senzaMarkup(const QString& t) {
    QString r;
    r.reserve(t.size());
    for (QChar c : t) {
        if (c == u'&')
            r += QStringLiteral("&amp;");
        else if (c == u'<')
            r += QStringLiteral("&lt;");
        else if (c == u'>')
            r += QStringLiteral("&gt;");
        else
            r += c;
    }
    return r;
}

class ServizioNotificheDbus : public ServizioNotifiche {
    Q_OBJECT
public:
    explicit ServizioNotificheDbus(QDBusConnection bus) : _bus(std::move(bus)) {}

    void avvia() override {
        if (!_bus.isConnected()) {
            qCInfo(logNotificheDbus) << "nessun bus di sessione: niente notifiche";
            return;
        }
        _bus.connect(kServizio, kPercorso, kInterfaccia, QStringLiteral("ActionInvoked"), this,
                     SLOT(_azione(uint, QString)));
        _bus.connect(kServizio, kPercorso, kInterfaccia, QStringLiteral("NotificationClosed"), this,
                     SLOT(_chiusa(uint, uint)));
        // Another server took the name: its ids and abilities are not the old one's.
        _bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                     SLOT(_nuovoProprietario(QString, QString, QString)));
    }

    bool senzaAzioni() const override { return _capacitaNote && !_azioni; }

    void mostra(const NotificaDesktop& n) override {
        _mostra(n);  // fire and forget
    }

    void ritira(quint32 id) override {
        _daMostrare.erase(id);
        if (_inVolo.count(id)) {
            _ritiraDopo.insert(id);
            return;
        }
        auto it = _delServer.find(id);
        if (it == _delServer.end()) return;
        const uint delServer = it->second;
        _dimentica(id);
        QDBusMessage m =
            QDBusMessage::createMethodCall(kServizio, kPercorso, kInterfaccia, QStringLiteral("CloseNotification"));
        m << delServer;
        _bus.asyncCall(m, kLimiteChiamata);
    }

private:
    QCoro::Task<void> _capacita() {
        QDBusMessage m =
            QDBusMessage::createMethodCall(kServizio, kPercorso, kInterfaccia, QStringLiteral("GetCapabilities"));
        QPointer<ServizioNotificheDbus> vivo(this);
        QDBusPendingReply<QStringList> r = co_await _bus.asyncCall(m, kLimiteChiamata);
        if (!vivo) co_return;
        if (r.isError()) {
            qCInfo(logNotificheDbus) << "servizio delle notifiche assente o in errore:" << r.error().message();
            co_return;
        }
        const QStringList c = r.value();
        _azioni = c.contains(QStringLiteral("actions"));
        _markup = c.contains(QStringLiteral("body-markup"));
        _capacitaNote = true;
    }

    QCoro::Task<void> _mostra(NotificaDesktop n) {
        QPointer<ServizioNotificheDbus> vivo(this);
        if (!_bus.isConnected()) co_return;
        // One call in flight per id: a newer version waits, then replaces the older.
        if (_inVolo.count(n.id)) {
            _daMostrare[n.id] = n;
            co_return;
        }
        _inVolo.insert(n.id);
        _ritiraDopo.erase(n.id);
        if (!_capacitaNote) co_await _capacita();
        if (!vivo) co_return;
        QStringList azioni;
        std::set<QString> offerte;
        QString corpo = n.corpo;
        if (_azioni) {
            // The body click reports the payload.
            azioni << QStringLiteral("default") << QString();
            for (const PulsanteNotifica& p : n.pulsanti) {
                azioni << p.azione << p.etichetta;
                offerte.insert(p.azione);
            }
        } else if (!n.senzaPulsanti.isEmpty()) {
            corpo += QStringLiteral("\n") + n.senzaPulsanti;
        }
        QVariantMap suggerimenti;
        suggerimenti[QStringLiteral("urgency")] = QVariant::fromValue<uchar>(static_cast<uchar>(n.urgenza));
        suggerimenti[QStringLiteral("desktop-entry")] = QStringLiteral("olmavanti");
        auto vecchio = _delServer.find(n.id);
        const uint sostituisce = vecchio == _delServer.end() ? 0u : vecchio->second;
        QDBusMessage m = QDBusMessage::createMethodCall(kServizio, kPercorso, kInterfaccia, QStringLiteral("Notify"));
        m << QStringLiteral("Olmavanti") << sostituisce << QStringLiteral("olmavanti") << n.titolo
          << (_markup ? senzaMarkup(corpo) : corpo) << azioni << suggerimenti << qint32(n.scadenzaMs);
        const quint64 generazione = _generazione;
        QDBusPendingReply<uint> r = co_await _bus.asyncCall(m, kLimiteChiamata);
        if (!vivo) co_return;
        _inVolo.erase(n.id);
        if (r.isError()) {
            qCInfo(logNotificheDbus) << "notifica non mostrata:" << r.error().message();
        } else if (generazione != _generazione) {
            // Shown by a server that has since lost the name: its id means nothing now.
        } else {
            if (sostituisce && sostituisce != r.value()) _payload.erase(sostituisce);
            _delServer[n.id] = r.value();
            _payload[r.value()] = Mostrata{n.id, n.payload, std::move(offerte)};
        }
        if (_ritiraDopo.erase(n.id)) {
            ritira(n.id);
        } else if (auto dopo = _daMostrare.find(n.id); dopo != _daMostrare.end()) {
            NotificaDesktop prossima = std::move(dopo->second);
            _daMostrare.erase(dopo);
            _mostra(std::move(prossima));
        }
    }

    void _dimentica(quint32 id) {
        auto it = _delServer.find(id);
        if (it == _delServer.end()) return;
        _payload.erase(it->second);
        _delServer.erase(it);
    }

private Q_SLOTS:
    void _azione(uint delServer, const QString& chiave) {
        auto it = _payload.find(delServer);
        if (it == _payload.end()) return;  // not ours, or no longer open
        const QString payload = it->second.payload;
        if (chiave == QStringLiteral("default")) {
            Q_EMIT risposta(std::nullopt, {}, payload);
            return;
        }
        // Only a button that this very notification offered: the server could name any choice,
        // any request.
        if (!it->second.azioni.count(chiave)) {
            qCWarning(logNotificheDbus) << "azione non offerta da quella notifica: ignorata";
            return;
        }
        Q_EMIT risposta(chiave, {}, payload);
    }

    void _nuovoProprietario(const QString& nome, const QString& /*prima*/, const QString& /*dopo*/) {
        if (nome != kServizio) return;
        ++_generazione;
        _delServer.clear();
        _payload.clear();
        _capacitaNote = false;
    }

    void _chiusa(uint delServer, uint /*motivo*/) {
        auto it = _payload.find(delServer);
        if (it == _payload.end()) return;
        const quint32 nostro = it->second.nostro;
        _payload.erase(it);
        if (auto d = _delServer.find(nostro); d != _delServer.end() && d->second == delServer) _delServer.erase(d);
    }

private:
    QDBusConnection _bus;
    bool _capacitaNote = false;
    bool _azioni = false;
    bool _markup = false;
    std::map<quint32, uint> _delServer;  // our id -> the server's
    struct Mostrata {
        quint32 nostro;
        QString payload;
        std::set<QString> azioni;  // the buttons it offered
    };
    std::map<uint, Mostrata> _payload;  // the server's id -> what we showed
    quint64 _generazione = 0;           // grows when the service's owner changes
    std::set<quint32> _inVolo;
    std::set<quint32> _ritiraDopo;
    std::map<quint32, NotificaDesktop> _daMostrare;
};

}  // namespace

std::shared_ptr<ServizioNotifiche> servizioNotificheSuBus(const QDBusConnection& bus) {
    return std::make_shared<ServizioNotificheDbus>(bus);
}

std::shared_ptr<ServizioNotifiche> ServizioNotifiche::diSistema() {
    return servizioNotificheSuBus(QDBusConnection::sessionBus());
}

}  // namespace olmavanti

#include "notifiche_dbus.moc"

#endif
