/*
 * Starts and stops the child processes a test needs for a desktop session of its own: a private
 * dbus-daemon, fake notification and tray servers, a gnome-keyring Secret Service and an Xvfb
 * display. Each constructor launches its child with PDEATHSIG set and waits until the child
 * signals it is ready, either by writing a first line on stdout or, for the keyring, by owning its
 * bus name, and throws otherwise. The other helpers reach the bus only through the address that
 * BusPrivato reads, so a BusPrivato must be running before they are built. Destructors close their
 * named D-Bus connections and then stop the child with fermaFiglio.
 */
#pragma once
// A D-Bus bus of the test's own (a dbus-daemon child) and the fake notification server on it.
#include <sys/prctl.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <csignal>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace olmavanti::prove {

// Starts a child, with PDEATHSIG so that it never outlives the test, and reads its first line.
inline QByteArray avviaFiglio(QProcess& p, const QString& programma, const QStringList& argomenti,
                              const QProcessEnvironment& ambiente = QProcessEnvironment::systemEnvironment()) {
    p.setProcessEnvironment(ambiente);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    // The modifier runs in the child between fork and exec, and PDEATHSIG makes the kernel send it
    // SIGTERM when the parent dies, so a crashed test leaves no daemon behind.
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    p.start(programma, argomenti);
    if (!p.waitForStarted(5000)) throw std::runtime_error(programma.toStdString() + " non parte");
    QByteArray riga;
    QElapsedTimer t;
    t.start();
    // Polls in 100 ms slices, for about 15 s at most, and collects stdout until a newline appears;
    // its stderr then goes into the exception below.
    while (!riga.contains('\n') && t.elapsed() < 15000) {
        p.waitForReadyRead(100);
        riga += p.readAllStandardOutput();
        // The state is checked after reading, so output written just before the child exits is
        // still collected.
        if (p.state() != QProcess::Running) break;
    }
    if (!riga.contains('\n'))
        throw std::runtime_error(programma.toStdString() + " non risponde: " + p.readAllStandardError().toStdString());
    // Only surrounding whitespace is removed, so if one read brought more than one line, all of it
    // is returned.
    return riga.trimmed();
}

inline void fermaFiglio(QProcess& p) {
    // A child that never started or has already exited needs nothing.
    if (p.state() == QProcess::NotRunning) return;
    // SIGTERM first with 5 s to exit, then SIGKILL with 2 s more to reap it.
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(2000);
    }
}

class BusPrivato {
public:
    BusPrivato() {
        // With --print-address=1 the daemon writes its bus address as the first line on fd 1,
        // which avviaFiglio reads; --nofork keeps the daemon itself as the QProcess child, so
        // fermaFiglio stops the real daemon.
        _indirizzo = QString::fromUtf8(avviaFiglio(
            _demone, QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")}));
        // A random connection name, so two BusPrivato objects in one process never share a named
        // connection.
        _nome = QStringLiteral("prova-") + QUuid::createUuid().toString(QUuid::Id128);
    }
    ~BusPrivato() {
        // Qt keeps a named connection open until it is disconnected by name, so it is closed
        // before the daemon goes away.
        QDBusConnection::disconnectFromBus(_nome);
        fermaFiglio(_demone);
    }
    const QString& indirizzo() const { return _indirizzo; }
    // connectToBus with a name already in use returns that open connection, so repeated calls
    // share one connection.
    QDBusConnection connessione() const { return QDBusConnection::connectToBus(_indirizzo, _nome); }

private:
    QProcess _demone;
    QString _indirizzo;
    QString _nome;
};

// The fake notification server (tests/aiuto/notifiche_finte.py) on a given bus.
class NotificheFinte {
public:
    // The script gets the bus address in DBUS_SESSION_BUS_ADDRESS and the options after its path;
    // a first line other than "pronto" goes into the exception.
    NotificheFinte(const QString& indirizzo, QStringList opzioni = {}) : _indirizzo(indirizzo) {
        QProcessEnvironment amb = QProcessEnvironment::systemEnvironment();
        amb.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), indirizzo);
        const QByteArray r =
            avviaFiglio(_p, QStringLiteral("/usr/bin/python3"),
                        QStringList{QStringLiteral(OLMAVANTI_DIR_PROVE "/aiuto/notifiche_finte.py")} + opzioni, amb);
        if (r != "pronto") throw std::runtime_error("server delle notifiche finto: " + r.toStdString());
        _nome = QStringLiteral("controllo-") + QUuid::createUuid().toString(QUuid::Id128);
    }
    ~NotificheFinte() {
        QDBusConnection::disconnectFromBus(_nome);
        fermaFiglio(_p);
    }
    // Every call received so far.
    nlohmann::json chiamate() {
        // The script's control interface answers with a JSON text, and an error reply becomes an
        // exception here.
        QDBusReply<QString> r = _controllo(QStringLiteral("Chiamate"), {});
        if (!r.isValid()) throw std::runtime_error("Chiamate: " + r.error().message().toStdString());
        return nlohmann::json::parse(r.value().toStdString());
    }
    // Only the Notify calls.
    nlohmann::json notifiche() {
        nlohmann::json n = nlohmann::json::array();
        for (auto& c : chiamate())
            if (c["metodo"] == "Notify") n.push_back(c);
        return n;
    }
    void invoca(uint id, const QString& chiave) { _controllo(QStringLiteral("Invoca"), {id, chiave}); }
    void chiudi(uint id, uint motivo) { _controllo(QStringLiteral("Chiudi"), {id, motivo}); }

private:
    QDBusMessage _controllo(const QString& metodo, const QVariantList& argomenti) {
        // The named connection is opened on the first control call, reused on later ones and
        // closed by the destructor.
        QDBusConnection c = QDBusConnection::connectToBus(_indirizzo, _nome);
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                        QStringLiteral("/org/freedesktop/Notifications"),
                                                        QStringLiteral("org.olmavanti.Prova"), metodo);
        m.setArguments(argomenti);
        // A blocking call with a 5 s timeout; a failure comes back as an error message, not as an
        // exception.
        return c.call(m, QDBus::Block, 5000);
    }
    QString _indirizzo;
    QString _nome;
    QProcess _p;
};

}  // namespace olmavanti::prove

namespace olmavanti::prove {

// A Secret Service (gnome-keyring, unlocked with an empty password) on a given bus, with its
// keyrings in a folder of its own.
class PortachiaviPrivato {
public:
    explicit PortachiaviPrivato(const QString& indirizzo) {
        // The XDG base directory spec requires the runtime directory to be owned by the user with
        // mode 0700, hence owner-only permissions.
        QDir(_casa.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(_casa.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment amb = QProcessEnvironment::systemEnvironment();
        amb.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), indirizzo);
        // HOME and XDG_DATA_HOME point inside the temporary folder, so keyrings are written there
        // and are removed with it.
        amb.insert(QStringLiteral("HOME"), _casa.path());
        amb.insert(QStringLiteral("XDG_DATA_HOME"), _casa.filePath(QStringLiteral("data")));
        amb.insert(QStringLiteral("XDG_RUNTIME_DIR"), _casa.filePath(QStringLiteral("run")));
        _p.setProcessEnvironment(amb);
        _p.setProcessChannelMode(QProcess::SeparateChannels);
        _p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        _p.start(QStringLiteral("gnome-keyring-daemon"),
                 {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!_p.waitForStarted(5000)) throw std::runtime_error("gnome-keyring-daemon non parte");
        // With --unlock the daemon reads the password from stdin; a lone newline gives the empty
        // password, and closing the channel ends the input.
        _p.write("\n");
        _p.closeWriteChannel();
        // Ready once it owns the Secret Service name.
        QDBusConnection c = QDBusConnection::connectToBus(indirizzo, QStringLiteral("attesa-portachiavi"));
        QElapsedTimer t;
        t.start();
        // Checks every 20 ms; a failed reply yields false and the loop keeps waiting until the 10
        // s limit or until the daemon exits.
        while (!c.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value()) {
            if (t.elapsed() > 10000 || _p.state() != QProcess::Running)
                throw std::runtime_error("il portachiavi non risponde: " + _p.readAllStandardError().toStdString());
            QThread::msleep(20);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("attesa-portachiavi"));
    }
    ~PortachiaviPrivato() { fermaFiglio(_p); }

private:
    QTemporaryDir _casa;
    QProcess _p;
};

// A virtual display of the test's own.
class SchermoVirtuale {
public:
    SchermoVirtuale() {
        // With -displayfd 1 Xvfb picks a free display number and writes it on stdout; for example
        // "99" becomes ":99".
        const QByteArray n = avviaFiglio(
            _p, QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
             QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        _display = QStringLiteral(":") + QString::fromUtf8(n);
    }
    ~SchermoVirtuale() { fermaFiglio(_p); }
    const QString& display() const { return _display; }

private:
    QProcess _p;
    QString _display;
};

// The fake StatusNotifierWatcher (tests/aiuto/vassoio_finto.py) on a given bus.
class VassoioFinto {
public:
    // Same readiness rule as the notification server: the script's first line must be "pronto".
    explicit VassoioFinto(const QString& indirizzo) : _indirizzo(indirizzo) {
        QProcessEnvironment amb = QProcessEnvironment::systemEnvironment();
        amb.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), indirizzo);
        const QByteArray r = avviaFiglio(_p, QStringLiteral("/usr/bin/python3"),
                                         {QStringLiteral(OLMAVANTI_DIR_PROVE "/aiuto/vassoio_finto.py")}, amb);
        if (r != "pronto") throw std::runtime_error("vassoio finto: " + r.toStdString());
    }
    ~VassoioFinto() {
        QDBusConnection::disconnectFromBus(QStringLiteral("controllo-vassoio"));
        fermaFiglio(_p);
    }
    QDBusMessage chiama(const QString& metodo, const QVariantList& argomenti = {}) {
        QDBusConnection c = QDBusConnection::connectToBus(_indirizzo, QStringLiteral("controllo-vassoio"));
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                                        QStringLiteral("/StatusNotifierWatcher"),
                                                        QStringLiteral("org.olmavanti.ProvaVassoio"), metodo);
        m.setArguments(argomenti);
        return c.call(m, QDBus::Block, 5000);
    }
    // value(0) yields an empty QVariant when the reply carries no arguments, as an error reply
    // does, so these getters return an empty list or string rather than throwing.
    QStringList elementi() { return chiama(QStringLiteral("Elementi")).arguments().value(0).toStringList(); }
    QString suggerimento() { return chiama(QStringLiteral("Suggerimento")).arguments().value(0).toString(); }
    QStringList voci() { return chiama(QStringLiteral("Voci")).arguments().value(0).toStringList(); }

private:
    QString _indirizzo;
    QProcess _p;
};

}  // namespace olmavanti::prove
