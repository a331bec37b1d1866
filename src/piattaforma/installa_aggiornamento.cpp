#include "piattaforma/installa_aggiornamento.h"

#include <QCoreApplication>
#include <QCoro/QCoroProcess>
#include <QCoro/QCoroThread>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QThread>

namespace olmavanti {

Q_LOGGING_CATEGORY(logInstalla, "olmavanti.installa")

namespace {

// Recursive delete on a worker thread: an installation folder can be large.
QCoro::Task<bool> rimuovi(QString cartella) {
    if (!QFileInfo::exists(cartella)) co_return true;
    bool ok = false;
    std::unique_ptr<QThread> lavoro(QThread::create([cartella, &ok] { ok = QDir(cartella).removeRecursively(); }));
    lavoro->start();
    co_await qCoro(lavoro.get()).waitForFinished();
    co_return ok;
}

QString nativo(const QString& percorso) {
    return QDir::toNativeSeparators(percorso);
}

}  // namespace

// --- Windows texts ---

QString letteraPowerShell(const QString& testo) {
    QString t = testo;
    t.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

Comando comandoScompattaWindows(const QString& archivio, const QString& destinazione) {
    const QString comando = QStringLiteral("Expand-Archive -LiteralPath ") + letteraPowerShell(archivio) +
                            QStringLiteral(" -DestinationPath ") + letteraPowerShell(destinazione) +
                            QStringLiteral(" -Force");
    return {QStringLiteral("powershell"),
            {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-ExecutionPolicy"),
             QStringLiteral("Bypass"), QStringLiteral("-Command"), comando}};
}

QStringList righeScriptWindows(const QString& estratta, const QString& sorgente, const QString& cartella, qint64 pid,
                               const QString& prima, const QString& eseguibile) {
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
    if (sorgente != estratta)
        r << QStringLiteral("if exist ") + q(estratta) + QStringLiteral(" rmdir /s /q ") + q(estratta);
    r << avvia << QStringLiteral("exit /b 0") << QStringLiteral(":rimetti")
      << QStringLiteral("move ") + q(prima) + QLatin1Char(' ') + q(cartella) + QStringLiteral(" >nul")
      << QStringLiteral(":riparti") << avvia << QStringLiteral("exit /b 1");
    return r;
}

QByteArray testoScriptWindows(const QStringList& righe) {
    QByteArray out;
    for (const QString& riga : righe) out += riga.toUtf8() + "\r\n";
    return out;
}

QString percorsoScriptWindows(const QString& temporanea, qint64 pid) {
    return temporanea + QStringLiteral("\\olmavanti-aggiorna-") + QString::number(pid) + QStringLiteral(".cmd");
}

Comando comandoAvvioWindows(const QString& script) {
    return {QStringLiteral("cmd"),
            {QStringLiteral("/c"), QStringLiteral("start"), QStringLiteral("/min"), QString(), script}};
}

QCoro::Task<ProcessoFinito> AiutanteWindows::scompatta(QString archivio, QString destinazione) {
    co_return co_await InstallazioneAggiornamento::esegui(
        comandoScompattaWindows(nativo(archivio), nativo(destinazione)), std::chrono::minutes(10));
}

Comando AiutanteWindows::scrivi(const QString& estratta, const QString& sorgente, const QString& cartella, qint64 pid,
                                const QString& prima) {
    const QString percorso = percorsoScriptWindows(nativo(QDir::tempPath()), pid);
    QFile f(percorso);
    const QByteArray testo = testoScriptWindows(
        righeScriptWindows(nativo(estratta), nativo(sorgente), nativo(cartella), pid, nativo(prima)));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(testo) != testo.size() || !f.flush())
        throw ErroreInstallazione(QStringLiteral("non riesco a scrivere ") + percorso + QStringLiteral(": ") +
                                  f.errorString());
    return comando(percorso);
}

// --- Linux ---

Comando comandoScompattaLinux(const QString& archivio, const QString& destinazione) {
    return {QStringLiteral("tar"),
            {QStringLiteral("-x"), QStringLiteral("-z"), QStringLiteral("-f"), archivio, QStringLiteral("-C"),
             destinazione, QStringLiteral("--no-same-owner")}};
}

QByteArray testoScriptLinux() {
    // $1 pid, $2 installation folder, $3 unpacked folder, $4 previous folder, $5 executable.
    // Polls once a second until the old process is gone; a failed move restarts the old version.
    return QByteArrayLiteral(
        "pid=$1; cartella=$2; nuova=$3; prima=$4; eseguibile=$5\n"
        "avvia() { \"$cartella/$eseguibile\" </dev/null >/dev/null 2>&1 & }\n"
        "while kill -0 \"$pid\" 2>/dev/null; do sleep 1; done\n"
        "if [ -e \"$prima\" ] || [ -L \"$prima\" ]; then rm -rf -- \"$prima\"; fi\n"
        "if [ -e \"$prima\" ] || ! mv -- \"$cartella\" \"$prima\"; then avvia; exit 1; fi\n"
        "if [ -e \"$cartella\" ] || ! mv -- \"$nuova\" \"$cartella\"; then\n"
        "  mv -- \"$prima\" \"$cartella\"; avvia; exit 1\n"
        "fi\n"
        "avvia\n"
        "exit 0\n");
}

Comando comandoAvvioLinux(const QString& cartella, qint64 pid, const QString& nuova, const QString& prima,
                          const QString& eseguibile, const QString& nomeScript) {
    return {QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QString::fromUtf8(testoScriptLinux()), nomeScript, QString::number(pid), cartella,
             nuova, prima, eseguibile}};
}

QCoro::Task<ProcessoFinito> AiutanteLinux::scompatta(QString archivio, QString destinazione) {
    co_return co_await InstallazioneAggiornamento::esegui(comandoScompattaLinux(archivio, destinazione),
                                                          std::chrono::minutes(10));
}

Comando AiutanteLinux::scrivi(const QString& /*estratta*/, const QString& sorgente, const QString& cartella, qint64 pid,
                              const QString& prima) {
    // The script goes to sh -c with the paths as its arguments: no file in a shared
    // temporary folder that someone else could swap, and nothing to quote.
    return comandoAvvioLinux(cartella, pid, sorgente, prima, _eseguibile,
                             QStringLiteral("olmavanti-aggiorna-") + QString::number(pid));
}

// --- the installation ---

InstallazioneAggiornamento::InstallazioneAggiornamento() : InstallazioneAggiornamento(Opzioni{}) {}

InstallazioneAggiornamento::InstallazioneAggiornamento(Opzioni opzioni) : _o(std::move(opzioni)) {
    if (_o.cartella.isEmpty()) _o.cartella = QCoreApplication::applicationDirPath();
    while (_o.cartella.size() > 1 && _o.cartella.endsWith(QLatin1Char('/'))) _o.cartella.chop(1);
    if (_o.eseguibile.isEmpty()) _o.eseguibile = QString::fromLatin1(kEseguibile);
    if (_o.pid == 0) _o.pid = QCoreApplication::applicationPid();
    if (_o.temporanea.isEmpty()) _o.temporanea = QDir::tempPath();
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
    const bool scritto =
        prova.open(QIODevice::WriteOnly | QIODevice::Truncate) && prova.write("x", 1) == 1 && prova.flush();
    prova.close();
    const bool tolto = !prova.exists() || prova.remove();
    return scritto && tolto;
}
}  // namespace

bool InstallazioneAggiornamento::puoInstallare() const {
#ifdef Q_OS_WIN
    return true;
#else
    const QFileInfo info(_o.cartella);
    if (!info.isDir()) return false;
    return provaScrittura(_o.cartella) && QFileInfo(info.absolutePath()).isWritable();
#endif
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
    processo.setStandardInputFile(QProcess::nullDevice());
    processo.start(QIODevice::ReadOnly);
    if (!co_await qCoro(processo).waitForStarted(std::chrono::seconds(30)))
        co_return ProcessoFinito{-1, QString(), comando.programma + QStringLiteral(": ") + processo.errorString()};
    if (!co_await qCoro(processo).waitForFinished(attesa)) {
        processo.kill();
        co_await qCoro(processo).waitForFinished(std::chrono::seconds(5));
        co_return ProcessoFinito{-1, QString(), comando.programma + QStringLiteral(": tempo scaduto")};
    }
    ProcessoFinito fine;
    fine.codice = processo.exitStatus() == QProcess::NormalExit ? processo.exitCode() : -1;
    fine.uscita = QString::fromLocal8Bit(processo.readAllStandardOutput());
    fine.errori = QString::fromLocal8Bit(processo.readAllStandardError());
    if (fine.codice == -1 && fine.errori.trimmed().isEmpty()) fine.errori = processo.errorString();
    co_return fine;
}

QCoro::Task<void> InstallazioneAggiornamento::installa(QString archivio) {
#ifdef Q_OS_WIN
    AiutanteWindows aiutante;
#else
    AiutanteLinux aiutante(_o.eseguibile);
#endif
    co_await _scambia(std::move(archivio), aiutante);
}

QCoro::Task<void> InstallazioneAggiornamento::_scambia(QString archivio, AiutanteScambio& aiutante) {
    const QString cartella = _o.cartella;
    const QString nuova = this->nuova();
    const QString prima = this->prima();
    const QString manuale = QStringLiteral(": scarica e sostituisci a mano");

    // An unpacked folder left by an earlier attempt goes first.
    if (!co_await rimuovi(nuova) || !QDir().mkpath(nuova))
        throw ErroreInstallazione(QStringLiteral("non posso scrivere in ") + QFileInfo(cartella).absolutePath() +
                                  manuale);

    std::optional<QString> errore;
    const ProcessoFinito fatto = co_await aiutante.scompatta(archivio, nuova);
    if (fatto.codice != 0) {
        errore = QStringLiteral("non riesco a scompattare l'aggiornamento: ") + _breve(fatto);
    } else if (!eseguibileInCima(nuova + QLatin1Char('/') + _o.eseguibile)) {
        errore = QStringLiteral("nell'archivio non c'è ") + _o.eseguibile + QStringLiteral(": non lo installo");
    } else if (!provaScrittura(cartella)) {
        errore = QStringLiteral("non posso scrivere in ") + cartella + manuale;
    }
    Comando avvio;
    if (!errore) {
        try {
            avvio = aiutante.scrivi(nuova, nuova, cartella, _o.pid, prima);
        } catch (const ErroreInstallazione& e) {
            errore = QString::fromStdString(e.what());
        }
    }
    if (!errore && !QProcess::startDetached(avvio.programma, avvio.argomenti, _o.temporanea))
        errore = QStringLiteral("non riesco ad avviare lo scambio delle cartelle") + manuale;
    if (errore) {
        co_await rimuovi(nuova);
        throw ErroreInstallazione(*errore);
    }
    qCInfo(logInstalla).noquote() << "scambio avviato: esco per lasciare il posto alla nuova versione";
    co_await QCoro::sleepFor(_o.attesaUscita);
    _o.termina();
}

QCoro::Task<void> InstallazioneAggiornamento::buttaVersionePrecedente() const {
    if (!co_await rimuovi(prima())) qCWarning(logInstalla).noquote() << "non riesco a togliere" << prima();
}

}  // namespace olmavanti
