#pragma once
// Installing a downloaded release: the archive is unpacked beside the installation folder
// (".nuova"), a small script waits for this process to end, swaps the folders (keeping the old
// one as ".prima"), and starts the new version. The texts and arguments are plain functions,
// built and tested on every platform; only the choice of the platform's helper is per platform.
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace olmavanti {

// A refused installation: what() is the Italian message alone.
class ErroreInstallazione : public std::runtime_error {
public:
    explicit ErroreInstallazione(const QString& messaggio) : std::runtime_error(messaggio.toStdString()) {}
};

// The executable's name in an installation folder, on this platform.
#ifdef Q_OS_WIN
inline constexpr const char* kEseguibile = "olmavanti.exe";
#else
inline constexpr const char* kEseguibile = "olmavanti";
#endif

// The file, at the top of an installation folder, that marks it as a folder of this program
// alone, written by the release: the first line is "olmavanti " and the version, every further
// line the path of one file of the release, relative to the folder.
inline constexpr const char* kSegnoCartella = ".olmavanti-cartella";

struct SegnoCartella {
    QString versione;
    QStringList file;
};
// The marker of `cartella`; absent when it is missing or not one of ours.
std::optional<SegnoCartella> leggiSegnoCartella(const QString& cartella);
// What `cartella` holds besides the marker and the listed files (relative paths, sorted); links
// are listed, never followed.
QStringList estraneiNellaCartella(const QString& cartella, const QStringList& elencati);

// A finished process: exit code and its two outputs.
struct ProcessoFinito {
    int codice = 0;
    QString uscita;
    QString errori;
};

// A program and its arguments, run without a shell.
struct Comando {
    QString programma;
    QStringList argomenti;
};

// --- Windows: the folder swap by a command script, unpacking by PowerShell ---

// A PowerShell single-quoted literal: every ' inside is doubled.
QString letteraPowerShell(const QString& testo);
// powershell -NoProfile -NonInteractive -ExecutionPolicy Bypass -Command "Expand-Archive ...".
Comando comandoScompattaWindows(const QString& archivio, const QString& destinazione);
// The lines of the swap script (joined by CR LF, ending with CR LF, by `testoScriptWindows`).
QStringList righeScriptWindows(const QString& estratta, const QString& sorgente, const QString& cartella, qint64 pid,
                               const QString& prima, const QString& eseguibile = "olmavanti.exe");
QByteArray testoScriptWindows(const QStringList& righe);
// The script's path: the system's temporary folder + "\olmavanti-aggiorna-<pid>.cmd".
QString percorsoScriptWindows(const QString& temporanea, qint64 pid);
// cmd /c start /min "" <script>: the script runs minimised, detached from the application.
Comando comandoAvvioWindows(const QString& script);

// --- Linux: a tar.gz of the installation folder and a POSIX shell swap script ---

// tar -x -z -f <archive> -C <destination> --no-same-owner
Comando comandoScompattaLinux(const QString& archivio, const QString& destinazione);
// The swap script, run by sh -c. Everything it needs comes as positional arguments (nothing
// is pasted into its text): pid, installation folder, unpacked folder, previous folder,
// executable name.
QByteArray testoScriptLinux();
// `estratta` is the folder the archive was unpacked into, removed after the swap when it is not
// `nuova` itself (the release's folder inside it); empty means `nuova`.
Comando comandoAvvioLinux(const QString& cartella, qint64 pid, const QString& nuova, const QString& prima,
                          const QString& eseguibile, const QString& nomeScript, const QString& estratta = QString());

// The platform-specific steps of the swap.
class AiutanteScambio {
public:
    virtual ~AiutanteScambio() = default;
    virtual QCoro::Task<ProcessoFinito> scompatta(QString archivio, QString destinazione) = 0;
    // Writes the swap script and gives the command that starts it. Throws ErroreInstallazione.
    virtual Comando scrivi(const QString& estratta, const QString& sorgente, const QString& cartella, qint64 pid,
                           const QString& prima) = 0;
};

class AiutanteWindows : public AiutanteScambio {
public:
    QCoro::Task<ProcessoFinito> scompatta(QString archivio, QString destinazione) override;
    Comando scrivi(const QString& estratta, const QString& sorgente, const QString& cartella, qint64 pid,
                   const QString& prima) override;
    Comando comando(const QString& script) const { return comandoAvvioWindows(script); }
};

class AiutanteLinux : public AiutanteScambio {
public:
    explicit AiutanteLinux(QString eseguibile = QString::fromLatin1(kEseguibile))
        : _eseguibile(std::move(eseguibile)) {}
    QCoro::Task<ProcessoFinito> scompatta(QString archivio, QString destinazione) override;
    Comando scrivi(const QString& estratta, const QString& sorgente, const QString& cartella, qint64 pid,
                   const QString& prima) override;

private:
    QString _eseguibile;
};

class InstallazioneAggiornamento {
public:
    struct Opzioni {
        QString cartella;    // installation folder; empty: the running executable's folder
        QString eseguibile;  // empty: kEseguibile
        qint64 pid = 0;      // the process the script waits for; 0: this one
        QString temporanea;  // where the script goes; empty: the system's temporary folder
        std::chrono::milliseconds attesaUscita{300};
        std::chrono::milliseconds attesaScompatta{std::chrono::minutes(10)};
        std::function<void()> termina;  // ends this process; empty: leave the event loop with 0
        // Where the package manager lists the files of the installed package.
        QString elenchiPacchetti = QStringLiteral("/var/lib/dpkg/info/olmavanti.list");
    };

    InstallazioneAggiornamento();
    explicit InstallazioneAggiornamento(Opzioni opzioni);

    const QString& cartella() const { return _o.cartella; }
    QString nuova() const { return _o.cartella + QStringLiteral(".nuova"); }
    QString prima() const { return _o.cartella + QStringLiteral(".prima"); }

    // True when this installation can replace itself: its folder (and the folder holding it,
    // where the swap happens) are writable.
    bool puoInstallare() const;
    // True when the package manager installed this program: then only it updates it.
    bool daGestorePacchetti() const;
    // Why this installation must not replace itself, or nothing: the package manager's, or a
    // folder that is not this program's alone (no marker, or files the release did not put
    // there), whose other files the swap would take away.
    std::optional<QString> rifiuto() const;
    // Unpacks and starts the swap; on success this process is ended (termina) and the call
    // does not come back with a result anyone waits for. Throws ErroreInstallazione.
    QCoro::Task<void> installa(QString archivio);
    QCoro::Task<void> _scambia(QString archivio, AiutanteScambio& aiutante);
    // Removes the ".prima" folder left by an update; errors are ignored. Runs off the event loop.
    QCoro::Task<void> buttaVersionePrecedente() const;

    // Short report of a finished process: its error output, else its output, trimmed, at
    // most 200 characters then "…".
    static QString _breve(const ProcessoFinito& p);

    // Runs a program (no shell) and collects its outputs, bounded by `attesa`.
    static QCoro::Task<ProcessoFinito> esegui(Comando comando, std::chrono::milliseconds attesa);

private:
    Opzioni _o;
};

}  // namespace olmavanti
