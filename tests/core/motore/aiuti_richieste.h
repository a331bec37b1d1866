#pragma once
// Helpers for the request and proposal tests: the stand-in vault server and the agent's
// `chiave` as child processes, a device whose engine has a real vault session, and joining a
// device to a group.
#include <sys/prctl.h>
#include <sys/types.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>

#include "aiuti_motore.h"
#include "core/motore/richieste.h"
#include "core/vault/vault.h"

namespace olmavanti::prova {

// The seed of the stand-in vault as text, written as it stands (unbuffered: no copy is kept).
struct TestoSeme {
    std::string_view testo;
};

// The stand-in vault server on an ephemeral port, with a throw-away data folder.
class VaultVero {
public:
    explicit VaultVero(const Json& seme) : VaultVero(TestoSeme{seme.dump()}) {}
    explicit VaultVero(TestoSeme seme) {
        const QString file = _cartella.filePath(QStringLiteral("seme.json"));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) throw std::runtime_error("seme non scrivibile");
        f.write(seme.testo.data(), static_cast<qint64>(seme.testo.size()));
        f.close();
        _p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        _p.start(QStringLiteral(OLMAVANTI_DIR_BIN "/olmavanti-vault-prova"),
                 {QStringLiteral("--dati"), _cartella.filePath(QStringLiteral("dati")), QStringLiteral("--seme"), file,
                  QStringLiteral("--porta"), QStringLiteral("0")});
        if (!_p.waitForStarted(10000)) throw std::runtime_error("il server del vault non parte");
        QByteArray riga;
        while (!riga.contains('\n')) {
            if (!_p.waitForReadyRead(60000)) throw std::runtime_error("il server del vault non dice la porta");
            riga += _p.readAllStandardOutput();
        }
        const QList<QByteArray> parti = riga.trimmed().split(' ');
        if (parti.size() != 2 || parti[0] != "porta")
            throw std::runtime_error("risposta inattesa: " + riga.toStdString());
        _base = "http://127.0.0.1:" + parti[1].toStdString();
    }
    ~VaultVero() {
        if (_p.state() == QProcess::NotRunning) return;
        ::kill(static_cast<pid_t>(_p.processId()), SIGTERM);
        if (!_p.waitForFinished(5000)) {
            _p.kill();
            _p.waitForFinished(5000);
        }
    }
    const std::string& base() const { return _base; }

private:
    QTemporaryDir _cartella;
    QProcess _p;
    std::string _base;
};

// One run of `chiave`, a child process that runs while the test's event loop runs.
class Chiave {
public:
    // With `uscitaSu`, its standard output goes to that file and never through this process.
    Chiave(const std::string& postino, const QString& cartella, QStringList argomenti, const QString& uscitaSu = {}) {
        QStringList a = argomenti;
        a << QStringLiteral("--postino") << QString::fromStdString(postino) << QStringLiteral("--cartella") << cartella
          << QStringLiteral("--attesa") << QStringLiteral("30");
        _p.setProcessChannelMode(QProcess::SeparateChannels);
        if (!uscitaSu.isEmpty()) _p.setStandardOutputFile(uscitaSu);
        _p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        _p.start(QStringLiteral(OLMAVANTI_DIR_BIN "/chiave"), a);
        if (!_p.waitForStarted(5000)) throw std::runtime_error("chiave non parte");
    }
    ~Chiave() {
        if (_p.state() == QProcess::NotRunning) return;
        ::kill(static_cast<pid_t>(_p.processId()), SIGTERM);
        if (!_p.waitForFinished(3000)) {
            _p.kill();
            _p.waitForFinished(3000);
        }
    }
    // What it wrote so far on standard output.
    const std::string& uscita() {
        _out += _p.readAllStandardOutput().toStdString();
        return _out;
    }
    // Waits (bounded) for the end; the exit code, -1 when it did not end.
    int fine(std::chrono::milliseconds limite = 30s) {
        attendi([&] { return _p.state() == QProcess::NotRunning; }, limite);
        if (_p.state() != QProcess::NotRunning) return -1;
        uscita();
        _err += _p.readAllStandardError().toStdString();
        return _p.exitStatus() == QProcess::NormalExit ? _p.exitCode() : -1;
    }
    const std::string& errori() {
        _err += _p.readAllStandardError().toStdString();
        return _err;
    }

private:
    QProcess _p;
    std::string _out, _err;
};

// A device whose engine has a vault client, logged in to `vaultBase` unless that is empty.
struct DispositivoVault {
    std::shared_ptr<const Firmatario> io;
    QTemporaryDir cartella;
    std::shared_ptr<ArchivioApp> archivio;
    std::shared_ptr<Vault> vault;
    std::unique_ptr<Motore> motore;

    DispositivoVault(const std::string& postino, const std::string& vaultBase, std::string nome = "pc di prova",
                     std::shared_ptr<const Firmatario> chiave = nullptr)
        : io(chiave ? std::move(chiave) : nuovaChiave()) {
        archivio = esegui(ArchivioApp::apri(cartella.path()));
        vault = std::make_shared<Vault>("dispositivo-" + io->pub().substr(0, 8), "Olmavanti",
                                        vaultBase.empty() ? std::string("http://127.0.0.1:1") : vaultBase);
        vault->attesaMs = 20000;
        if (!vaultBase.empty()) {
            esegui(vault->accedi("io@prova.test", "pw di io", std::nullopt, std::nullopt));
            esegui(vault->sincronizza());
            if (vault->voci.empty()) throw std::runtime_error("il vault di prova è vuoto");
        }
        motore =
            std::make_unique<Motore>(archivio, std::nullopt, io, std::move(nome), postino, Sodio::contesto(), vault);
    }
    ~DispositivoVault() {
        if (motore) esegui(motore->ferma());
    }
    std::optional<Json> item(const QString& nome) {
        auto t = esegui(archivio->leggi(nome));
        if (!t) return std::nullopt;
        return Json::parse(t->toStdString());
    }
};

// Brings the device `nuovo` into the group as a device of `email`, confirmed by `titolare`.
template <class D1, class D2>
void entra(D1& titolare, D2& nuovo, const std::string& email) {
    const auto [id, codice] = esegui(nuovo.motore->chiediIngresso(email));
    esegui(titolare.motore->approvaAbbinamento(
        {id, "dispositivo", nuovo.io->pub(), nuovo.motore->nome, "windows", codice, email}));
    if (!esegui(nuovo.motore->attendiIngresso(id, titolare.motore->codiceGruppo())))
        throw std::runtime_error("ingresso non riuscito");
}

// The first pending request on `m` (waits for it).
inline std::shared_ptr<const RichiestaInArrivo> richiestaSu(Motore& m, std::chrono::milliseconds limite = 10s) {
    std::shared_ptr<const RichiestaInArrivo> r;
    attendi(
        [&] {
            if (!m.richieste.empty()) r = m.richieste.begin()->second;
            return r != nullptr;
        },
        limite);
    return r;
}

}  // namespace olmavanti::prova
