/*
 * Installs or removes the login autostart entry for the running executable. On Windows it runs
 * `reg` with argument lists built here for the per-user Run key; on Linux it writes a desktop
 * entry file. The Exec value is escaped in two layers: argomentoExec quotes the path as one Exec
 * argument, then valoreStringa applies the file's string escapes on top. Failures to install go
 * through nonImpostato, which throws; failures to remove are ignored.
 */
#include "piattaforma/avvio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <stdexcept>

#ifdef Q_OS_WIN
#include <windows.h>

#include <QProcess>

#include "piattaforma/apri_pagina.h"
#endif

namespace olmavanti {

namespace {

// The same key and value name serve both adding and deleting, so a later removal finds exactly
// what was added.
const QString kChiaveRun = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

[[noreturn]] void nonImpostato(const QString& motivo) {
    throw std::runtime_error(("avvio automatico non impostato: " + motivo).toStdString());
}

// One argument of an Exec line: always between double quotes, where ", `, $ and \ take a
// backslash, and % (a field code everywhere) is doubled.
QString argomentoExec(const QString& testo) {
    // Example: `/a$b%` becomes `"/a\$b%%"`; valoreStringa then turns it into `"/a\\$b%%"` in the
    // file.
    QString r = QStringLiteral("\"");
    for (const QChar c : testo) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') r += u'\\';
        if (c == u'%') r += u'%';
        r += c;
    }
    return r + u'"';
}

// The escapes of a string value in the file, applied on top of the Exec quoting: a reader
// undoes these first, so every backslash of the quoting is written twice.
QString valoreStringa(const QString& testo) {
    QString r;
    for (const QChar c : testo) {
        switch (c.unicode()) {
            case '\\':
                r += QStringLiteral("\\\\");
                break;
            case '\n':
                r += QStringLiteral("\\n");
                break;
            case '\t':
                r += QStringLiteral("\\t");
                break;
            case '\r':
                r += QStringLiteral("\\r");
                break;
            default:
                // Apart from the three escaped above, a control character or DEL has no escape
                // here, so it aborts the whole entry by throwing.
                if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                    nonImpostato(QStringLiteral("il percorso del programma contiene caratteri di controllo"));
                r += c;
        }
    }
    return r;
}

}  // namespace

QString percorsoVoceAvvioLinux() {
    // GenericConfigLocation is $XDG_CONFIG_HOME when set to an absolute path, else ~/.config.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/olmavanti.desktop");
}

QString voceAvvioLinux(const QString& eseguibile) {
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Olmavanti\n"
               "Exec=") +
           valoreStringa(argomentoExec(eseguibile) + QStringLiteral(" --nascosta")) +
           QStringLiteral(
               "\n"
               "Icon=olmavanti\n"
               "Terminal=false\n"
               "X-GNOME-Autostart-enabled=true\n");
}

QStringList argomentiRegAggiungi(const QString& eseguibile) {
    QString percorso = eseguibile;
    // Only the path is quoted, so spaces in it survive; "--nascosta" stays a separate argument
    // after the closing quote.
    percorso.replace(u'/', u'\\');
    return {QStringLiteral("add"), kChiaveRun,
            QStringLiteral("/v"),  QStringLiteral("Olmavanti"),
            QStringLiteral("/t"),  QStringLiteral("REG_SZ"),
            QStringLiteral("/d"),  u'"' + percorso + QStringLiteral("\" --nascosta"),
            QStringLiteral("/f")};
}

QStringList argomentiRegRimuovi() {
    return {QStringLiteral("delete"), kChiaveRun, QStringLiteral("/v"), QStringLiteral("Olmavanti"),
            QStringLiteral("/f")};
}

#ifdef Q_OS_WIN
QCoro::Task<void> AvvioAutomatico::imposta(bool attivo) {
    const QStringList argomenti =
        attivo ? argomentiRegAggiungi(QCoreApplication::applicationFilePath()) : argomentiRegRimuovi();
    QProcess reg;
    reg.setProgram(QStringLiteral("reg"));
    reg.setArguments(argomenti);
    reg.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* a) { a->flags |= CREATE_NO_WINDOW; });
    reg.setStandardInputFile(QProcess::nullDevice());
    // ReadOnly keeps the output pipes open so that stderr can be read for the failure message
    // below.
    reg.start(QIODevice::ReadOnly);
    if (!co_await fineProcesso(reg, std::chrono::seconds(30))) {
        const QString motivo =
            reg.state() == QProcess::NotRunning ? reg.errorString() : QStringLiteral("reg non risponde");
        // Runs whether the process timed out or never started.
        reg.kill();
        // A failed removal returns quietly, as the header promises.
        if (attivo) nonImpostato(motivo);
        co_return;
    }
    // Only an add checks the exit code; a delete of an absent value is not an error.
    if (attivo && (reg.exitStatus() != QProcess::NormalExit || reg.exitCode() != 0))
        nonImpostato(QString::fromLocal8Bit(reg.readAllStandardError()).trimmed());
}
#else
QCoro::Task<void> AvvioAutomatico::imposta(bool attivo) {
    const QString percorso = percorsoVoceAvvioLinux();
    if (!attivo) {
        // Absent already is fine; a file we cannot remove is left for the next start to retry.
        QFile::remove(percorso);
        co_return;
    }
    const QString testo = voceAvvioLinux(QCoreApplication::applicationFilePath());
    const QString cartella = QFileInfo(percorso).absolutePath();
    if (!QDir().mkpath(cartella)) nonImpostato(QStringLiteral("impossibile creare la cartella ") + cartella);
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so an
    // interrupted write leaves any old entry intact; a failed write also surfaces at commit.
    QSaveFile file(percorso);
    if (!file.open(QIODevice::WriteOnly)) nonImpostato(percorso + QStringLiteral(": ") + file.errorString());
    file.write(testo.toUtf8());
    if (!file.commit()) nonImpostato(percorso + QStringLiteral(": ") + file.errorString());
}
#endif

}  // namespace olmavanti
