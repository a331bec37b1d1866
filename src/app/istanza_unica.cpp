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
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace olmavanti {

namespace {

#ifndef Q_OS_WIN
[[noreturn]] void fallisci(const std::string& cosa, int err) {
    throw std::runtime_error(cosa + ": " + std::strerror(err));
}

// The data folder, opened without following a link and checked before anything is written into
// it: it must be this user's and closed to everyone else, or a planted link could redirect what
// we write there.
int apriCartella(const QString& cartella) {
    const QByteArray nome = QFile::encodeName(cartella);
    const int dir = ::open(nome.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) fallisci("impossibile aprire " + nome.toStdString(), errno);
    struct stat st {};
    if (::fstat(dir, &st) != 0) {
        const int err = errno;
        ::close(dir);
        fallisci("impossibile leggere " + nome.toStdString(), err);
    }
    if (st.st_uid != ::geteuid()) {
        ::close(dir);
        throw std::runtime_error("la cartella " + nome.toStdString() + " appartiene a un altro utente: non la uso");
    }
    // A looser folder, left by an older version or a wide umask, is closed before anything is
    // written into it.
    if ((st.st_mode & 077) != 0 && ::fchmod(dir, 0700) != 0) {
        const int err = errno;
        ::close(dir);
        fallisci("impossibile rendere privata la cartella " + nome.toStdString(), err);
    }
    return dir;
}

// A file of the data folder, never through a link; it must be a plain file with no other name.
int apriFile(int dir, const char* nome, int modo) {
    const int fd = ::openat(dir, nome, modo | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}
#endif

// Opens the lock file for appending and takes a non-blocking exclusive lock.
// Returns the descriptor, -1 when another process holds the lock; throws on other errors.
int bloccaFile(const QString& cartella) {
    const QString percorso = cartella + QLatin1Char('/') + QLatin1String(IstanzaUnica::kBlocco);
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
    const int dir = apriCartella(cartella);
    const int fd = apriFile(dir, IstanzaUnica::kBlocco, O_WRONLY | O_APPEND | O_CREAT);
    const int errApertura = errno;
    ::close(dir);
    if (fd < 0) fallisci("impossibile aprire il file di blocco " + percorso.toStdString(), errApertura);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK || err == EINTR) return -1;
        fallisci("impossibile bloccare il file di blocco", err);
    }
    return fd;
#endif
}

// Asks the running instance to show itself: the signal file gets the current time.
void chiediDiMostrare(const QString& cartella) {
    const QByteArray adesso = QByteArray::number(QDateTime::currentMSecsSinceEpoch());
#ifdef Q_OS_WIN
    QFile segnale(cartella + QLatin1Char('/') + QLatin1String(IstanzaUnica::kRichiesta));
    if (segnale.open(QIODevice::WriteOnly | QIODevice::Truncate)) segnale.write(adesso);
#else
    const int dir = apriCartella(cartella);
    const int fd = apriFile(dir, IstanzaUnica::kRichiesta, O_WRONLY | O_CREAT | O_TRUNC);
    ::close(dir);
    if (fd < 0) return;  // nothing to ask with: the running instance simply stays as it is
    [[maybe_unused]] const ssize_t scritti = ::write(fd, adesso.constData(), static_cast<size_t>(adesso.size()));
    ::close(fd);
#endif
}

}  // namespace

QCoro::Task<bool> IstanzaUnica::prendi(QString cartella, std::function<void()> mostra) {
    if (!QDir().mkpath(cartella)) throw std::runtime_error("impossibile creare " + cartella.toStdString());
    const QString richiesta = cartella + QLatin1Char('/') + QLatin1String(kRichiesta);
    const int fd = bloccaFile(cartella);
    if (fd < 0) {
        chiediDiMostrare(cartella);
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
