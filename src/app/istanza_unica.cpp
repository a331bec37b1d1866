#include "app/istanza_unica.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <stdexcept>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#endif

namespace olmavanti {

namespace {

// Opens the lock file for appending and takes a non-blocking exclusive lock.
// Returns the descriptor, -1 when another process holds the lock; throws on other errors.
int bloccaFile(const QString& percorso) {
#ifdef Q_OS_WIN
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(percorso.utf16()), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("impossibile aprire il file di blocco");
    OVERLAPPED ov{};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &ov)) {
        CloseHandle(h);
        return -1;
    }
    return _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
#else
    const int fd = ::open(QFile::encodeName(percorso).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error(std::string("impossibile aprire il file di blocco: ") + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK || err == EINTR) return -1;
        throw std::runtime_error(std::string("impossibile bloccare il file di blocco: ") + std::strerror(err));
    }
    return fd;
#endif
}

}  // namespace

QCoro::Task<bool> IstanzaUnica::prendi(QString cartella, std::function<void()> mostra) {
    if (!QDir().mkpath(cartella)) throw std::runtime_error("impossibile creare " + cartella.toStdString());
    const QString richiesta = cartella + QLatin1Char('/') + QLatin1String(kRichiesta);
    const int fd = bloccaFile(cartella + QLatin1Char('/') + QLatin1String(kBlocco));
    if (fd < 0) {
        QFile segnale(richiesta);
        if (segnale.open(QIODevice::WriteOnly | QIODevice::Truncate))
            segnale.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch()));
        co_return false;
    }
    _blocco = fd;  // held until the process ends
    QFile::remove(richiesta);
    _ascolto = new QFileSystemWatcher(QStringList{cartella});
    QObject::connect(_ascolto, &QFileSystemWatcher::directoryChanged, _ascolto,
                     [richiesta, mostra = std::move(mostra)](const QString&) {
                         // A deletion (ours included) leaves nothing to show.
                         if (!QFile::exists(richiesta)) return;
                         if (mostra) mostra();
                         QFile::remove(richiesta);
                     });
    co_return true;
}

}  // namespace olmavanti
