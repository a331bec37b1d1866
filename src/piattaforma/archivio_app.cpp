#include "piattaforma/archivio_app.h"

#include <qt6keychain/keychain.h>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace olmavanti {

Q_LOGGING_CATEGORY(logArchivio, "olmavanti.archivio")

namespace {

QString chiaveSegreta(const QString& nome) {
    return QStringLiteral("olmavanti.") + nome;
}

[[noreturn]] void erroreSegreto(const QKeychain::Job& job) {
    switch (job.error()) {
        case QKeychain::NoBackendAvailable:
        case QKeychain::AccessDenied:
        case QKeychain::AccessDeniedByUser:
        case QKeychain::OtherError:
            throw ErroreArchivio("archivio sicuro del sistema non disponibile (" + job.errorString().toStdString() +
                                 "): i segreti non vengono mai scritti in chiaro");
        default:
            throw ErroreArchivio("archivio sicuro: " + job.errorString().toStdString());
    }
}

constexpr QFile::Permissions kSoloIo = QFile::ReadOwner | QFile::WriteOwner;

#ifndef Q_OS_WIN
// The folder holds the ledger, the history (item names, reasons, e-mails) and the configuration:
// it must be this user's and closed to everyone else. A looser one, left by an older version, is
// closed again, and so are the files in it.
void rendiPrivata(const QString& cartella) {
    const QByteArray percorso = QFile::encodeName(cartella);
    struct stat st {};
    if (::lstat(percorso.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw ErroreArchivio("non è una cartella: " + cartella.toStdString());
    if (st.st_uid != ::geteuid())
        throw ErroreArchivio("la cartella " + cartella.toStdString() + " appartiene a un altro utente");
    if ((st.st_mode & 077) != 0 && ::chmod(percorso.constData(), 0700) != 0)
        throw ErroreArchivio("impossibile rendere privata la cartella " + cartella.toStdString());
    const QStringList file = QDir(cartella).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& nome : file) {
        const QByteArray f = QFile::encodeName(cartella + QLatin1Char('/') + nome);
        if (::lstat(f.constData(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0) continue;
        if (::chmod(f.constData(), st.st_mode & 0700) != 0)
            throw ErroreArchivio("impossibile rendere privato " + f.toStdString());
    }
}
#endif

// One thread for the plain items: writes never overlap, and run in the order they were asked.
QThreadPool& scritture() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

// Write F.tmp, flush it to disk, rename over F; the failure's text, or empty.
QString scriviFile(const QString& finale, const QString& testo) {
    const QString temporaneo = finale + QStringLiteral(".tmp");
    QFile t(temporaneo);
    // Created readable by this user only; a stray older one is closed before it is written.
    if (!t.open(QIODevice::WriteOnly | QIODevice::Truncate, kSoloIo) || !t.setPermissions(kSoloIo))
        return QStringLiteral("impossibile scrivere ") + temporaneo + QStringLiteral(": ") + t.errorString();
    const QByteArray dati = testo.toUtf8();
    if (t.write(dati) != dati.size() || !t.flush())
        return QStringLiteral("impossibile scrivere ") + temporaneo + QStringLiteral(": ") + t.errorString();
#ifdef Q_OS_UNIX
    ::fsync(t.handle());
#endif
    t.close();
    // QFile::rename refuses to replace an existing file: rename with the platform's own call.
#ifdef Q_OS_WIN
    const bool rinominato =
        MoveFileExW(reinterpret_cast<LPCWSTR>(temporaneo.utf16()), reinterpret_cast<LPCWSTR>(finale.utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
#else
    const bool rinominato =
        std::rename(QFile::encodeName(temporaneo).constData(), QFile::encodeName(finale).constData()) == 0;
#endif
    if (!rinominato) return QStringLiteral("impossibile rinominare ") + temporaneo + QStringLiteral(" in ") + finale;
    return {};
}

}  // namespace

QString ArchivioApp::cartellaPredefinita() {
    // ~/.local/share/olmavanti on Linux, %APPDATA%\olmavanti on Windows.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/olmavanti");
}

QCoro::Task<std::shared_ptr<ArchivioApp>> ArchivioApp::apri(QString cartella) {
    if (cartella.isEmpty()) cartella = cartellaPredefinita();
    if (!QDir().mkpath(cartella)) throw ErroreArchivio("impossibile creare la cartella " + cartella.toStdString());
#ifndef Q_OS_WIN
    rendiPrivata(cartella);
#endif
    co_return std::shared_ptr<ArchivioApp>(new ArchivioApp(cartella));
}

QString ArchivioApp::_file(const QString& nome) const {
    static const QRegularExpression vietati(QStringLiteral("[^a-z0-9_]"));
    QString n = nome;
    n.replace(vietati, QStringLiteral("_"));
    return _cartella + QLatin1Char('/') + n + QStringLiteral(".json");
}

QCoro::Task<std::optional<QString>> ArchivioApp::leggi(QString nome, bool segreto) {
    if (segreto) {
        QKeychain::ReadPasswordJob job(servizio);
        job.setAutoDelete(false);
        job.setKey(chiaveSegreta(nome));
        job.start();
        co_await qCoro(&job, &QKeychain::Job::finished);
        if (job.error() == QKeychain::EntryNotFound) co_return std::nullopt;
        if (job.error() != QKeychain::NoError) erroreSegreto(job);
        co_return job.textData();
    }
    QFile f(_file(nome));
    if (!f.exists()) co_return std::nullopt;
    if (!QFileInfo(f).isFile()) throw ErroreArchivio(("non è un file: " + f.fileName()).toStdString());
    if (!f.open(QIODevice::ReadOnly))
        throw ErroreArchivio(("impossibile leggere " + f.fileName() + ": " + f.errorString()).toStdString());
    co_return QString::fromUtf8(f.readAll());
}

QCoro::Task<void> ArchivioApp::scrivi(QString nome, QString testo, bool segreto) {
    if (segreto) {
        QKeychain::WritePasswordJob job(servizio);
        job.setAutoDelete(false);
        job.setKey(chiaveSegreta(nome));
        job.setTextData(testo);
        job.start();
        co_await qCoro(&job, &QKeychain::Job::finished);
        if (job.error() != QKeychain::NoError) erroreSegreto(job);
        co_return;
    }
    // The disk work (and its fsync) runs off the event loop's thread, one write at a time in
    // the order asked, so that a large item never holds up a request on its way to the person.
    const QString finale = _file(nome);
    // A named future: g++ 12 may destroy a temporary of a co_await expression twice.
    QFuture<QString> futuro = QtConcurrent::run(&scritture(), [finale, testo] { return scriviFile(finale, testo); });
    const QString errore = co_await futuro;
    if (!errore.isEmpty()) throw ErroreArchivio(errore.toStdString());
    co_return;
}

}  // namespace olmavanti
