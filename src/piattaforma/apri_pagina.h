#pragma once
// Opens a web page in the system's browser.
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>

class QProcess;

namespace olmavanti {

// Waits, without blocking the event loop, until a started process ends, fails to start, or
// `attesa` passes. True when it ended by itself (its exit code is then readable). Unlike waiting
// for "started", a program that cannot be run is known at once, not after the bound.
QCoro::Task<bool> fineProcesso(QProcess& processo, std::chrono::milliseconds attesa);

class ApriPagina {
public:
    // False, starting nothing, unless the scheme is http or https; otherwise true when the
    // system's opener ended with exit code 0.
    static QCoro::Task<bool> apri(QString indirizzo);

    // The system's opener, run without a shell; tests put a program of their own here.
#ifdef Q_OS_WIN
    static inline QString programma = QStringLiteral("rundll32");
#else
    static inline QString programma = QStringLiteral("xdg-open");
#endif
    // How long the opener may run before it counts as failed (and is ended).
    static inline std::chrono::milliseconds attesa{std::chrono::seconds(20)};

    // The address as the opener gets it: an http or https URL with a host, fully encoded;
    // empty for anything else (other schemes, text that is not a URL).
    static QString indirizzoAmmesso(const QString& indirizzo);
    // The opener's arguments for an admitted address, on this platform.
    static QStringList argomenti(const QString& ammesso);
    static QStringList argomentiWindows(const QString& ammesso);
};

}  // namespace olmavanti
