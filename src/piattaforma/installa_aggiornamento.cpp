/*
 * Decides whether an installation folder may replace itself, then replaces it by unpacking a
 * release into a sibling ".nuova" folder and handing the folder swap to a detached script that
 * runs after this process ends. leggiSegnoCartella and estraneiNellaCartella judge whether a
 * folder holds only what a release listed, and rifiuto combines them with the package-manager
 * check. _scambia runs the steps in a fixed order: refuse, clear ".nuova", unpack through the
 * platform helper, validate the unpacked release, get the swap command, start it detached, then
 * wait attesaUscita and call termina so the script sees the pid disappear. The Windows and Linux
 * text builders are plain functions that the two helpers wrap.
 */
#include "piattaforma/installa_aggiornamento.h"

#include <QCoreApplication>
#include <QCoro/QCoroProcess>
#include <QCoro/QCoroThread>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QSet>
#include <QThread>

namespace olmavanti {

Q_LOGGING_CATEGORY(logInstalla, "olmavanti.installa")

namespace {

// Recursive delete on a worker thread: an installation folder can be large.
QCoro::Task<bool> rimuovi(QString cartella) {
    // A missing folder counts as removed, so callers can clear a path that was never created.
    if (!QFileInfo::exists(cartella)) co_return true;
    bool ok = false;
    // ok is captured by reference and read only after waitForFinished, so the thread has finished
    // writing it; the unique_ptr keeps the QThread alive until then.
    std::unique_ptr<QThread> lavoro(QThread::create([cartella, &ok] { ok = QDir(cartella).removeRecursively(); }));
    lavoro->start();
    // Suspends the coroutine while the thread deletes, leaving the event loop free.
    co_await qCoro(lavoro.get()).waitForFinished();
    co_return ok;
}

QString nativo(const QString& percorso) {
    return QDir::toNativeSeparators(percorso);
}

// A marker is small; anything larger is not one of ours.
constexpr qint64 kSegnoMassimo = 1024 * 1024;

}  // namespace

std::optional<SegnoCartella> leggiSegnoCartella(const QString& cartella) {
    const QString percorso = cartella + QLatin1Char('/') + QLatin1String(kSegnoCartella);
    const QFileInfo info(percorso);
    // A symlink, a non-regular file or anything over 1 MiB is rejected before it is opened, and
    // the read below is capped at the same size.
    if (info.isSymLink() || !info.isFile() || info.size() > kSegnoMassimo) return std::nullopt;
    QFile f(percorso);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    // trimmed() below also strips a trailing CR, so CR LF markers read the same as LF ones.
    const QStringList righe = QString::fromUtf8(f.read(kSegnoMassimo)).split(QLatin1Char('\n'));
    const QString prima = righe.value(0).trimmed();
    if (!prima.startsWith(QStringLiteral("olmavanti "))) return std::nullopt;
    // mid(10) skips the prefix "olmavanti ", so "olmavanti 2.1" gives version "2.1".
    SegnoCartella segno{prima.mid(10).trimmed(), {}};
    for (qsizetype i = 1; i < righe.size(); ++i) {
        const QString riga = righe[i].trimmed();
        // Blank lines are skipped; any one bad path line rejects the whole marker.
        if (riga.isEmpty()) continue;
        // Only plain relative paths inside the folder.
        if (riga.startsWith(QLatin1Char('/')) || riga.contains(QLatin1Char('\\')) ||
            riga.split(QLatin1Char('/')).contains(QStringLiteral("..")))
            return std::nullopt;
        // cleanPath turns e.g. "lib//a/./b.so" into "lib/a/b.so", the form relativeFilePath
        // produces, so the lookup in estraneiNellaCartella matches.
        segno.file << QDir::cleanPath(riga);
    }
    return segno;
}

QStringList estraneiNellaCartella(const QString& cartella, const QStringList& elencati) {
    // The marker itself and the probe file that provaScrittura may leave behind are never
    // strangers.
    QSet<QString> ammessi{QString::fromLatin1(kSegnoCartella), QStringLiteral(".prova-aggiornamento")};
    for (const QString& f : elencati) {
        ammessi.insert(f);
        // The folders on the way to a listed file are the release's too.
        for (qsizetype i = f.indexOf(QLatin1Char('/')); i > 0; i = f.indexOf(QLatin1Char('/'), i + 1))
            ammessi.insert(f.left(i));
    }
    const QDir radice(cartella);
    QStringList estranei;
    // Links are listed as they are and never followed.
    QDirIterator giro(cartella, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (giro.hasNext()) {
        const QString relativo = radice.relativeFilePath(giro.next());
        // Every unlisted entry is reported separately, so an unlisted folder and each file inside
        // it all appear.
        if (!ammessi.contains(relativo)) estranei << relativo;
    }
    // Sorting keeps the first three names quoted by rifiuto the same from run to run.
    estranei.sort();
    return estranei;
}

// --- Windows texts ---

QString letteraPowerShell(const QString& testo) {
    // Doubling quotes makes "it's" into 'it''s', which PowerShell reads back as the original text.
    QString t = testo;
    t.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

Comando comandoScompattaWindows(const QString& archivio, const QString& destinazione) {
    // -LiteralPath keeps wildcard characters in the path from being expanded; -Force lets
    // extraction overwrite existing files.
    const QString comando = QStringLiteral("Expand-Archive -LiteralPath ") + letteraPowerShell(archivio) +
                            QStringLiteral(" -DestinationPath ") + letteraPowerShell(destinazione) +
                            QStringLiteral(" -Force");
    return {QStringLiteral("powershell"),
            {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-ExecutionPolicy"),
             QStringLiteral("Bypass"), QStringLiteral("-Command"), comando}};
}

QStringList righeScriptWindows(const QString& estratta, const QString& sorgente, const QString& cartella, qint64 pid,
                               const QString& prima, const QString& eseguibile) {
    // The script polls tasklist, filtered to the pid and piped to find, until the pid is gone;
    // ping -n 2 waits about a second per round. It then clears prima and moves cartella to prima,
    // jumping to riparti on failure to restart the old version. Next it moves sorgente to
    // cartella, jumping to rimetti on failure to put prima back first.
    const QString p = QString::number(pid);
    auto q = [](const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); };
    const QString avvia = QStringLiteral("start \"\" ") + q(cartella + QLatin1Char('\\') + eseguibile);
    QStringList r;
    r << QStringLiteral("@echo off") << QStringLiteral("setlocal") << QStringLiteral(":attendi")
      << QStringLiteral("tasklist /FI \"PID eq ") + p + QStringLiteral("\" 2>nul | find \"") + p +
             QStringLiteral("\" >nul")
      << QStringLiteral("if not errorlevel 1 ( ping -n 2 127.0.0.1 >nul & goto attendi )")
      << QStringLiteral("if exist ") + q(prima) + QStringLiteral(" rmdir /s /q ") + q(prima)
      << QStringLiteral("move ") + q(cartella) + QLatin1Char(' ') + q(prima) + QStringLiteral(" >nul || goto riparti")
      << QStringLiteral("move ") + q(sorgente) + QLatin1Char(' ') + q(cartella) +
             QStringLiteral(" >nul || goto rimetti");
    // When the release was a subfolder of estratta, the leftover estratta is removed; when they
    // are equal, it has already been moved into place.
    if (sorgente != estratta)
        r << QStringLiteral("if exist ") + q(estratta) + QStringLiteral(" rmdir /s /q ") + q(estratta);
    r << avvia << QStringLiteral("exit /b 0") << QStringLiteral(":rimetti")
      << QStringLiteral("move ") + q(prima) + QLatin1Char(' ') + q(cartella) + QStringLiteral(" >nul")
      << QStringLiteral(":riparti") << avvia << QStringLiteral("exit /b 1");
    return r;
}

QByteArray testoScriptWindows(const QStringList& righe) {
    QByteArray out;
    // Every line, including the last, ends in CR LF.
    for (const QString& riga : righe) out += riga.toUtf8() + "\r\n";
    return out;
}

QString percorsoScriptWindows(const QString& temporanea, qint64 pid) {
    // The pid in the name gives each running instance its own script file.
    return temporanea + QStringLiteral("\\olmavanti-aggiorna-") + QString::number(pid) + QStringLiteral(".cmd");
}

Comando comandoAvvioWindows(const QString& script) {
    return {QStringLiteral("cmd"),
            {QStringLiteral("/c"), QStringLiteral("start"), QStringLiteral("/min"), QString(), script}};
}

QCoro::Task<ProcessoFinito> AiutanteWindows::scompatta(QString archivio, QString destinazione) {
    // Paths get backslashes before quoting; unpacking is cut off after ten minutes.
    co_return co_await InstallazioneAggiornamento::esegui(
        comandoScompattaWindows(nativo(archivio), nativo(destinazione)), std::chrono::minutes(10));
}

Comando AiutanteWindows::scrivi(const QString& estratta, const QString& sorgente, const QString& cartella, qint64 pid,
                                const QString& prima) {
    const QString percorso = percorsoScriptWindows(nativo(QDir::tempPath()), pid);
    QFile f(percorso);
    const QByteArray testo = testoScriptWindows(
        righeScriptWindows(nativo(estratta), nativo(sorgente), nativo(cartella), pid, nativo(prima)));
    // A failed open, a short write or a failed flush all throw with the file's error text.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(testo) != testo.size() || !f.flush())
        throw ErroreInstallazione(QStringLiteral("non riesco a scrivere ") + percorso + QStringLiteral(": ") +
                                  f.errorString());
    return comando(percorso);
}

// --- Linux ---

Comando comandoScompattaLinux(const QString& archivio, const QString& destinazione) {
    // --no-same-owner makes extracted files owned by the running user rather than by the owner
    // recorded in the archive.
    return {QStringLiteral("tar"),
            {QStringLiteral("-x"), QStringLiteral("-z"), QStringLiteral("-f"), archivio, QStringLiteral("-C"),
             destinazione, QStringLiteral("--no-same-owner")}};
}

// [ -L ] also catches a dangling link, which -e misses. After rm, a prima that still exists stops
// the swap before anything is moved. If cartella still exists after being moved away, or moving
// nuova fails, prima is moved back before the old version restarts.
QByteArray testoScriptLinux() {
    // $1 pid, $2 installation folder, $3 folder moved in, $4 previous folder, $5 executable,
    // $6 the folder the archive was unpacked into (the same as $3, or the one holding it).
    // Polls once a second until the old process is gone; a failed move restarts the old version.
    return QByteArrayLiteral(
        "pid=$1; cartella=$2; nuova=$3; prima=$4; eseguibile=$5; estratta=${6:-$3}\n"
        "avvia() { \"$cartella/$eseguibile\" </dev/null >/dev/null 2>&1 & }\n"
        "while kill -0 \"$pid\" 2>/dev/null; do sleep 1; done\n"
        "if [ -e \"$prima\" ] || [ -L \"$prima\" ]; then rm -rf -- \"$prima\"; fi\n"
        "if [ -e \"$prima\" ] || ! mv -- \"$cartella\" \"$prima\"; then avvia; exit 1; fi\n"
        "if [ -e \"$cartella\" ] || ! mv -- \"$nuova\" \"$cartella\"; then\n"
        "  mv -- \"$prima\" \"$cartella\"; avvia; exit 1\n"
        "fi\n"
        "if [ \"$estratta\" != \"$nuova\" ]; then rm -rf -- \"$estratta\"; fi\n"
        "avvia\n"
        "exit 0\n");
}

Comando comandoAvvioLinux(const QString& cartella, qint64 pid, const QString& nuova, const QString& prima,
                          const QString& eseguibile, const QString& nomeScript, const QString& estratta) {
    // nomeScript becomes $0 for sh -c, naming the script in process lists and error messages; the
    // rest become $1 to $6, and an empty estratta becomes nuova.
    return {QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QString::fromUtf8(testoScriptLinux()), nomeScript, QString::number(pid), cartella,
             nuova, prima, eseguibile, estratta.isEmpty() ? nuova : estratta}};
}

QCoro::Task<ProcessoFinito> AiutanteLinux::scompatta(QString archivio, QString destinazione) {
    co_return co_await InstallazioneAggiornamento::esegui(comandoScompattaLinux(archivio, destinazione),
                                                          std::chrono::minutes(10));
}

Comando AiutanteLinux::scrivi(const QString& estratta, const QString& sorgente, const QString& cartella, qint64 pid,
                              const QString& prima) {
    // The script goes to sh -c with the paths as its arguments: no file in a shared
    // temporary folder that someone else could swap, and nothing to quote.
    return comandoAvvioLinux(cartella, pid, sorgente, prima, _eseguibile,
                             QStringLiteral("olmavanti-aggiorna-") + QString::number(pid), estratta);
}

// --- the installation ---

InstallazioneAggiornamento::InstallazioneAggiornamento() : InstallazioneAggiornamento(Opzioni{}) {}

InstallazioneAggiornamento::InstallazioneAggiornamento(Opzioni opzioni) : _o(std::move(opzioni)) {
    if (_o.cartella.isEmpty()) _o.cartella = QCoreApplication::applicationDirPath();
    while (_o.cartella.size() > 1 && _o.cartella.endsWith(QLatin1Char('/'))) _o.cartella.chop(1);
    if (_o.eseguibile.isEmpty()) _o.eseguibile = QString::fromLatin1(kEseguibile);
    if (_o.pid == 0) _o.pid = QCoreApplication::applicationPid();
    if (_o.temporanea.isEmpty()) _o.temporanea = QDir::tempPath();
    // A caller-supplied termina replaces the exit, for instance when the caller must not end the
    // event loop.
    if (!_o.termina) _o.termina = [] { QCoreApplication::exit(0); };
}

namespace {
// The new version's executable, at the top of the unpacked folder; on Linux it must also be
// executable, or the swap would leave nothing that starts.
bool eseguibileInCima(const QString& percorso) {
    const QFileInfo info(percorso);
#ifdef Q_OS_WIN
    return info.isFile();
#else
    return info.isFile() && info.isExecutable();
#endif
}

bool provaScrittura(const QString& cartella) {
    QFile prova(cartella + QStringLiteral("/.prova-aggiornamento"));
    // One byte is written and flushed; the result is true only when that worked and the file is
    // gone afterwards.
    const bool scritto =
        prova.open(QIODevice::WriteOnly | QIODevice::Truncate) && prova.write("x", 1) == 1 && prova.flush();
    prova.close();
    // A file that was never created counts as removed.
    const bool tolto = !prova.exists() || prova.remove();
    return scritto && tolto;
}
}  // namespace

bool InstallazioneAggiornamento::puoInstallare() const {
#ifdef Q_OS_WIN
    // Windows is not checked here.
    return true;
#else
    const QFileInfo info(_o.cartella);
    if (!info.isDir()) return false;
    // The parent folder must be writable too, because ".nuova" and ".prima" are created there and
    // cartella is renamed inside it.
    return provaScrittura(_o.cartella) && QFileInfo(info.absolutePath()).isWritable();
#endif
}

bool InstallazioneAggiornamento::daGestorePacchetti() const {
#ifdef Q_OS_WIN
    return false;
#else
    const QString eseguibile = _o.cartella + QLatin1Char('/') + _o.eseguibile;
    // canonicalFilePath follows links, so a link in /usr/bin pointing into /opt is judged by its
    // target; a missing file falls back to the plain path.
    QString vero = QFileInfo(eseguibile).canonicalFilePath();
    if (vero.isEmpty()) vero = eseguibile;
    // The system's own folders belong to the package manager; /usr/local is the administrator's.
    for (const char* sistema : {"/usr/", "/bin/", "/sbin/", "/lib/", "/lib64/"})
        if (vero.startsWith(QLatin1String(sistema)) && !vero.startsWith(QStringLiteral("/usr/local/"))) return true;
    if (_o.elenchiPacchetti.isEmpty()) return false;
    QFile elenco(_o.elenchiPacchetti);
    if (!elenco.open(QIODevice::ReadOnly)) return false;
    while (!elenco.atEnd()) {
        const QString riga = QString::fromUtf8(elenco.readLine()).trimmed();
        // A line of the package list matching either the real or the plain path marks the package
        // manager's install; an unreadable or absent list means no.
        if (riga == vero || riga == eseguibile) return true;
    }
    return false;
#endif
}

std::optional<QString> InstallazioneAggiornamento::rifiuto() const {
    if (daGestorePacchetti())
        return QStringLiteral(
            "questa installazione viene dal gestore dei pacchetti: si aggiorna con quello (per esempio apt)");
    const QString manuale = QStringLiteral(", non la sostituisco: scarica e sostituisci a mano");
    const std::optional<SegnoCartella> segno = leggiSegnoCartella(_o.cartella);
    if (!segno)
        return QStringLiteral("la cartella ") + _o.cartella +
               QStringLiteral(" non è una cartella di Olmavanti (manca ") + QLatin1String(kSegnoCartella) +
               QLatin1Char(')') + manuale;
    const QStringList estranei = estraneiNellaCartella(_o.cartella, segno->file);
    if (!estranei.isEmpty()) {
        // Five strangers give "a, b, c, …".
        QString elenco = estranei.mid(0, 3).join(QStringLiteral(", "));
        if (estranei.size() > 3) elenco += QStringLiteral(", …");
        return QStringLiteral("nella cartella ") + _o.cartella +
               QStringLiteral(" ci sono file che non vengono dal rilascio (") + elenco + QLatin1Char(')') + manuale;
    }
    return std::nullopt;
}

QString InstallazioneAggiornamento::_breve(const ProcessoFinito& p) {
    QString t = p.errori.trimmed();
    if (t.isEmpty()) t = p.uscita.trimmed();
    if (t.size() > 200) t = t.left(200) + QStringLiteral("…");
    return t;
}

QCoro::Task<ProcessoFinito> InstallazioneAggiornamento::esegui(Comando comando, std::chrono::milliseconds attesa) {
    QProcess processo;
    processo.setProgram(comando.programma);
    processo.setArguments(comando.argomenti);
    // With stdin on the null device, a child that reads input gets end-of-file at once.
    processo.setStandardInputFile(QProcess::nullDevice());
    processo.start(QIODevice::ReadOnly);
    if (!co_await qCoro(processo).waitForStarted(std::chrono::seconds(30)))
        co_return ProcessoFinito{-1, QString(), comando.programma + QStringLiteral(": ") + processo.errorString()};
    // On timeout the process is killed and given five seconds to be reaped before the result is
    // reported as -1.
    if (!co_await qCoro(processo).waitForFinished(attesa)) {
        processo.kill();
        co_await qCoro(processo).waitForFinished(std::chrono::seconds(5));
        co_return ProcessoFinito{-1, QString(), comando.programma + QStringLiteral(": tempo scaduto")};
    }
    ProcessoFinito fine;
    // A crash is reported as -1 whatever exit code Qt holds.
    fine.codice = processo.exitStatus() == QProcess::NormalExit ? processo.exitCode() : -1;
    fine.uscita = QString::fromLocal8Bit(processo.readAllStandardOutput());
    fine.errori = QString::fromLocal8Bit(processo.readAllStandardError());
    // With no error output, Qt's own error text explains the -1.
    if (fine.codice == -1 && fine.errori.trimmed().isEmpty()) fine.errori = processo.errorString();
    co_return fine;
}

QCoro::Task<void> InstallazioneAggiornamento::installa(QString archivio) {
#ifdef Q_OS_WIN
    AiutanteWindows aiutante;
#else
    AiutanteLinux aiutante(_o.eseguibile);
#endif
    // The helper lives in this coroutine's frame, so it outlives every use inside _scambia.
    co_await _scambia(std::move(archivio), aiutante);
}

QCoro::Task<void> InstallazioneAggiornamento::_scambia(QString archivio, AiutanteScambio& aiutante) {
    const QString cartella = _o.cartella;
    const QString nuova = this->nuova();
    const QString prima = this->prima();
    const QString manuale = QStringLiteral(": scarica e sostituisci a mano");

    // The swap takes the whole folder away: only a folder that is this program's alone.
    if (const std::optional<QString> no = rifiuto()) throw ErroreInstallazione(*no);
    // The script deletes prima, so an existing prima must itself carry a marker; a link there is
    // refused outright.
    if (QFileInfo(prima).isSymLink() || (QFileInfo::exists(prima) && !leggiSegnoCartella(prima)))
        throw ErroreInstallazione(QStringLiteral("c'è già ") + prima +
                                  QStringLiteral(" e non è una versione precedente di Olmavanti") + manuale);

    // An unpacked folder left by an earlier attempt goes first.
    if (!co_await rimuovi(nuova) || !QDir().mkpath(nuova))
        throw ErroreInstallazione(QStringLiteral("non posso scrivere in ") + QFileInfo(cartella).absolutePath() +
                                  manuale);

    std::optional<QString> errore;
    const ProcessoFinito fatto = co_await aiutante.scompatta(archivio, nuova);
    // The release's folder: the one folder at the top of the archive when it carries the
    // marker, else the archive's top level itself.
    QString sorgente = nuova;
    const QFileInfoList cima = QDir(nuova).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // An archive whose only top entry is "olmavanti-2.1/" with a marker inside gives that
    // subfolder as sorgente; otherwise ".nuova" itself is the release.
    if (cima.size() == 1 && cima[0].isDir() && !cima[0].isSymLink() && leggiSegnoCartella(cima[0].absoluteFilePath()))
        sorgente = cima[0].absoluteFilePath();
    std::optional<SegnoCartella> segnoNuovo;
    // Checks run in order, and the first failure sets errore.
    if (fatto.codice != 0) {
        errore = QStringLiteral("non riesco a scompattare l'aggiornamento: ") + _breve(fatto);
    } else if (!eseguibileInCima(sorgente + QLatin1Char('/') + _o.eseguibile)) {
        errore = QStringLiteral("nell'archivio non c'è ") + _o.eseguibile + QStringLiteral(": non lo installo");
    } else if (!(segnoNuovo = leggiSegnoCartella(sorgente))) {
        // Without it the new version could never update itself again.
        errore = QStringLiteral("nell'archivio manca ") + QLatin1String(kSegnoCartella) +
                 QStringLiteral(": non lo installo");
    } else if (!estraneiNellaCartella(sorgente, segnoNuovo->file).isEmpty()) {
        errore = QStringLiteral("l'archivio contiene file che il suo elenco non nomina: non lo installo");
    } else if (!provaScrittura(cartella)) {
        errore = QStringLiteral("non posso scrivere in ") + cartella + manuale;
    }
    Comando avvio;
    if (!errore) {
        try {
            // scrivi may throw; turning that into errore lets the cleanup below run.
            avvio = aiutante.scrivi(nuova, sorgente, cartella, _o.pid, prima);
        } catch (const ErroreInstallazione& e) {
            errore = QString::fromStdString(e.what());
        }
    }
    // Started detached, with temporanea as its working directory, the script outlives this process
    // and keeps no hold on the installation folder.
    if (!errore && !QProcess::startDetached(avvio.programma, avvio.argomenti, _o.temporanea))
        errore = QStringLiteral("non riesco ad avviare lo scambio delle cartelle") + manuale;
    if (errore) {
        // Every failure after the unpack removes ".nuova" before throwing.
        co_await rimuovi(nuova);
        throw ErroreInstallazione(*errore);
    }
    qCInfo(logInstalla).noquote() << "scambio avviato: esco per lasciare il posto alla nuova versione";
    // The pause gives the log a moment before termina ends the process the script is waiting on.
    co_await QCoro::sleepFor(_o.attesaUscita);
    _o.termina();
}

QCoro::Task<void> InstallazioneAggiornamento::buttaVersionePrecedente() const {
    const QString p = prima();
    // With neither a file nor a dangling link at prima, there is nothing to do.
    if (!QFileInfo::exists(p) && !QFileInfo(p).isSymLink()) co_return;
    // Only a folder that an update set aside: anything else of that name is not ours to delete.
    if (QFileInfo(p).isSymLink() || !leggiSegnoCartella(p)) {
        qCWarning(logInstalla).noquote() << "lascio" << p << ": non è una versione precedente di olmavanti";
        co_return;
    }
    // A failed removal is only logged.
    if (!co_await rimuovi(p)) qCWarning(logInstalla).noquote() << "non riesco a togliere" << p;
}

}  // namespace olmavanti
