/*
 * Provides shared test helpers: a vectors JSON file parsed once, base64 and byte-to-text
 * conversions, a runner that pipes input into python3 and returns its trimmed output, and
 * ServerProva, which runs the vault test server as a child process. ServerProva's constructor
 * writes the seed JSON into its own temporary folder and starts the server binary on port 0. It
 * then blocks until the server prints the port it actually bound, so base() is usable as soon as
 * construction returns. The destructor stops the process.
 */
#include "aiuti.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <QFile>
#include <csignal>
#include <fstream>
#include <stdexcept>

namespace olmavanti::prova {

const Json& vettori() {
    // The lambda runs only on the first call; if opening or parsing throws, the static stays
    // uninitialised and a later call tries again.
    static const Json v = [] {
        std::ifstream f(std::string(OLMAVANTI_DIR_VETTORI) + "/vault.json");
        if (!f) throw std::runtime_error("vettori non trovati");
        return Json::parse(f);
    }();
    return v;
}

Bytes b64(const std::string& s) {
    return base64Decodifica(s);
}
std::string testo(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// Throws if python3 does not start within 10 s, does not finish within 30 s (it is killed first),
// or exits non-zero; in that last case the message carries its standard error.
std::string python(const std::string& script, const std::string& ingresso) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromStdString(script)});
    if (!p.waitForStarted(10000)) throw std::runtime_error("python3 non parte");
    p.write(QByteArray::fromStdString(ingresso));
    // Closing standard input gives the script end-of-file, so a read of all of stdin returns
    // instead of waiting.
    p.closeWriteChannel();
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        throw std::runtime_error("python3 non finisce");
    }
    if (p.exitCode() != 0) throw std::runtime_error("python3: " + p.readAllStandardError().toStdString());
    // trimmed() drops the newline that a final print leaves, so callers get the bare value.
    return p.readAllStandardOutput().trimmed().toStdString();
}

ServerProva::ServerProva(const Json& seme) {
    const QString file = _cartella.filePath(QStringLiteral("seme.json"));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("seme non scrivibile");
    f.write(QByteArray::fromStdString(seme.dump()));
    f.close();
    // Standard error goes to the test's own output, so standard output carries only the port line
    // read below.
    _processo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Should this test process die, the server goes with it.
    _processo.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    _processo.start(QStringLiteral(OLMAVANTI_DIR_BIN "/olmavanti-vault-prova"),
                    {QStringLiteral("--dati"), _cartella.filePath(QStringLiteral("dati")), QStringLiteral("--seme"),
                     file, QStringLiteral("--porta"), QStringLiteral("0")});
    if (!_processo.waitForStarted(10000)) throw std::runtime_error("il server di prova non parte");
    // "porta N" once it listens (seeding makes RSA keys: give it time).
    QByteArray riga;
    // The port line can arrive split across several reads, so chunks are appended until a newline
    // is seen.
    while (!riga.contains('\n')) {
        if (!_processo.waitForReadyRead(60000)) throw std::runtime_error("il server di prova non dice la porta");
        riga += _processo.readAllStandardOutput();
    }
    const QList<QByteArray> parti = riga.trimmed().split(' ');
    if (parti.size() != 2 || parti[0] != "porta") throw std::runtime_error("risposta inattesa: " + riga.toStdString());
    porta = parti[1].toInt();
}

// Sends SIGTERM first so the server can shut down in order, and falls back to a hard kill after 5
// s.
ServerProva::~ServerProva() {
    if (_processo.state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(_processo.processId()), SIGTERM);
        if (!_processo.waitForFinished(5000)) {
            _processo.kill();
            _processo.waitForFinished(5000);
        }
    }
}

}  // namespace olmavanti::prova
