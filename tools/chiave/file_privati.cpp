/*
 * Keeps files that only their owner may read, using POSIX calls. cartellaPrivata builds each
 * missing folder of a path with mode 0700 and tightens the last one. scriviPrivato writes a
 * sibling file with mode 0600, flushes it and renames it into place. leggiPrivato returns the
 * contents only when the file grants no permission bits to group or others. Each failure is thrown
 * as std::runtime_error, with the strerror text of the current errno added by errore.
 */
#include "file_privati.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace chiave {

namespace {
// Reads errno at the moment it is called, so the reason shown is whatever the last failing system
// call left there.
std::runtime_error errore(const std::string& cosa, const std::string& percorso) {
    return std::runtime_error(cosa + " " + percorso + ": " + std::strerror(errno));
}
}  // namespace

void cartellaPrivata(const std::string& percorso) {
    std::string parziale;
    // i runs one past the end so that the full path is the last prefix made. Example: "/a/b"
    // yields the prefixes "", "/a" and "/a/b", and the empty one from the leading slash is
    // skipped.
    for (std::size_t i = 0; i <= percorso.size(); ++i) {
        if (i < percorso.size() && percorso[i] != '/') continue;
        parziale = percorso.substr(0, i);
        if (parziale.empty()) continue;
        // EEXIST is accepted so that parents which already exist are fine. Those parents keep
        // their own modes; only the final folder is checked below.
        if (::mkdir(parziale.c_str(), 0700) != 0 && errno != EEXIST) throw errore("impossibile creare", parziale);
    }
    struct stat s {};
    if (::stat(percorso.c_str(), &s) != 0) throw errore("impossibile leggere", percorso);
    if (!S_ISDIR(s.st_mode)) throw std::runtime_error(percorso + " non è una cartella");
    // Only the final folder is chmod'ed, and only when some group or other bit is set.
    if ((s.st_mode & 077) != 0 && ::chmod(percorso.c_str(), 0700) != 0)
        throw errore("impossibile proteggere", percorso);
}

void scriviPrivato(const std::string& percorso, const std::string& testo) {
    const std::string tmp = percorso + ".nuovo";
    ::unlink(tmp.c_str());
    // O_EXCL makes open fail when the name exists, even as a symlink, so the text always goes into
    // a file created here with mode 0600.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw errore("impossibile scrivere", tmp);
    std::size_t scritti = 0;
    // write may take fewer bytes than asked, or be interrupted (EINTR), so the loop keeps going
    // until every byte is written.
    while (scritti < testo.size()) {
        const ssize_t n = ::write(fd, testo.data() + scritti, testo.size() - scritti);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            ::unlink(tmp.c_str());
            throw errore("impossibile scrivere", tmp);
        }
        scritti += static_cast<std::size_t>(n);
    }
    // The data reaches the disk before the rename, so the name points to either the old file or
    // the complete new one. The temporary sits in the same folder, which lets rename replace the
    // file in one step.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(tmp.c_str());
        throw errore("impossibile scrivere", tmp);
    }
    if (::rename(tmp.c_str(), percorso.c_str()) != 0) {
        ::unlink(tmp.c_str());
        throw errore("impossibile scrivere", percorso);
    }
}

std::optional<std::string> leggiPrivato(const std::string& percorso) {
    const int fd = ::open(percorso.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is the normal "nothing saved yet" case, not an error.
        if (errno == ENOENT) return std::nullopt;
        throw errore("impossibile leggere", percorso);
    }
    struct stat s {};
    if (::fstat(fd, &s) != 0) {
        ::close(fd);
        throw errore("impossibile leggere", percorso);
    }
    // The mode is checked with fstat on the descriptor already opened, so it belongs to the same
    // file that is then read.
    if ((s.st_mode & 077) != 0) {
        ::close(fd);
        throw std::runtime_error(percorso + " è leggibile da altri: proteggilo (chmod 600) o rifallo");
    }
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            throw errore("impossibile leggere", percorso);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace chiave
