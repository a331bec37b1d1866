#pragma once
// Helpers for the engine's tests: bounded waits on tasks and conditions, an event recorder,
// device keys, throw-away storage, and the stand-in relay run as a child process.
#include <gtest/gtest.h>
#include <sodium.h>

#include <sys/prctl.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>

#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/motore/evento.h"
#include "core/motore/motore.h"
#include "core/motore/tempi.h"
#include "core/proto/protocollo.h"
#include "core/stato/stato.h"
#include "piattaforma/archivio_app.h"

namespace olmavanti::prova {

using namespace std::chrono_literals;

namespace dettaglio {
template <typename T>
QCoro::Task<void> raccogli(QCoro::Task<T> t, std::optional<T>& r, std::exception_ptr& e, bool& fatto,
                           QEventLoop& loop) {
    try {
        r.emplace(co_await std::move(t));
    } catch (...) {
        e = std::current_exception();
    }
    fatto = true;
    loop.quit();
}
inline QCoro::Task<void> raccogliVuoto(QCoro::Task<void> t, std::exception_ptr& e, bool& fatto, QEventLoop& loop) {
    try {
        co_await std::move(t);
    } catch (...) {
        e = std::current_exception();
    }
    fatto = true;
    loop.quit();
}
[[noreturn]] inline void scaduta() {
    std::fprintf(stderr, "attesa scaduta: il compito non è finito in tempo\n");
    std::abort();
}
}  // namespace dettaglio

// Runs a task to its end on the event loop, at most `limite` (then the test program aborts:
// a task left suspended cannot be abandoned safely).
template <typename T>
T esegui(QCoro::Task<T> t, std::chrono::milliseconds limite = 20s) {
    QEventLoop loop;
    std::exception_ptr errore;
    bool fatto = false;
    if constexpr (std::is_void_v<T>) {
        auto c = dettaglio::raccogliVuoto(std::move(t), errore, fatto, loop);
        if (!fatto) {
            QTimer::singleShot(limite, &loop, &QEventLoop::quit);
            loop.exec();
        }
        if (!fatto) dettaglio::scaduta();
        if (errore) std::rethrow_exception(errore);
    } else {
        std::optional<T> r;
        auto c = dettaglio::raccogli(std::move(t), r, errore, fatto, loop);
        if (!fatto) {
            QTimer::singleShot(limite, &loop, &QEventLoop::quit);
            loop.exec();
        }
        if (!fatto) dettaglio::scaduta();
        if (errore) std::rethrow_exception(errore);
        return std::move(*r);
    }
}

// The message of the failure of a task, or "" when it succeeded.
template <typename T>
std::string errore(QCoro::Task<T> t, std::chrono::milliseconds limite = 20s) {
    try {
        esegui(std::move(t), limite);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// Runs the event loop until `condizione` holds or `limite` passes; whether it holds.
inline bool attendi(const std::function<bool()>& condizione, std::chrono::milliseconds limite = 10s) {
    QElapsedTimer t;
    t.start();
    while (!condizione()) {
        if (t.elapsed() > limite.count()) return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Lets the event loop run for a while.
inline void lascia(std::chrono::milliseconds quanto) {
    attendi([] { return false; }, quanto);
}

// Records every event of an engine with the time it arrived.
class Registratore {
public:
    explicit Registratore(Motore& m) {
        QObject::connect(&m, &Motore::evento, &_contesto, [this](std::shared_ptr<const Evento> e) {
            eventi.push_back({std::move(e), _orologio.elapsed()});
        });
        _orologio.start();
    }
    struct Voce {
        std::shared_ptr<const Evento> e;
        qint64 ms;
    };
    std::vector<Voce> eventi;

    template <class T>
    std::vector<const T*> di() const {
        std::vector<const T*> out;
        for (const auto& v : eventi)
            if (auto p = come<T>(*v.e)) out.push_back(p);
        return out;
    }
    template <class T>
    std::size_t quanti() const {
        return di<T>().size();
    }
    std::vector<std::string> errori() const {
        std::vector<std::string> out;
        for (auto* e : di<EvErrore>()) out.push_back(e->messaggio);
        return out;
    }

private:
    QObject _contesto;
    QElapsedTimer _orologio;
};

// A device key pair made from a random seed.
inline std::shared_ptr<const Firmatario> nuovaChiave() {
    unsigned char seme[32];
    randombytes_buf(seme, sizeof seme);
    return Firmatario::daSeme(Sodio::contesto(), std::span<const unsigned char>(seme, sizeof seme));
}

// The key that RegistroProva gives the name `nome` (same derivation).
inline std::shared_ptr<const Firmatario> chiaveDi(const std::string& nome) {
    unsigned char seme[32];
    const std::string etichetta = "olmavanti/prova/" + nome;
    crypto_generichash(seme, sizeof seme, reinterpret_cast<const unsigned char*>(etichetta.data()), etichetta.size(),
                       nullptr, 0);
    return Firmatario::daSeme(Sodio::contesto(), std::span<const unsigned char>(seme, sizeof seme));
}

// A device: its key, its own storage folder, and an engine on them.
struct Dispositivo {
    std::shared_ptr<const Firmatario> io;
    QTemporaryDir cartella;
    std::shared_ptr<ArchivioApp> archivio;
    std::unique_ptr<Motore> motore;

    Dispositivo(const std::string& postino, std::optional<std::string> genesi = std::nullopt,
                std::shared_ptr<const Firmatario> chiave = nullptr, std::string nome = "pc di prova")
        : io(chiave ? std::move(chiave) : nuovaChiave()) {
        archivio = esegui(ArchivioApp::apri(cartella.path()));
        motore = std::make_unique<Motore>(archivio, std::move(genesi), io, std::move(nome), postino, Sodio::contesto(),
                                          nullptr);
    }
    ~Dispositivo() {
        if (motore) esegui(motore->ferma());
    }
    // A new engine on the same key and storage (as at the next start of the application).
    void riavvia(const std::string& postino, std::optional<std::string> genesi) {
        esegui(motore->ferma());
        motore = std::make_unique<Motore>(archivio, std::move(genesi), io, "pc di prova", postino, Sodio::contesto(),
                                          nullptr);
    }
    std::optional<Json> item(const QString& nome) {
        auto t = esegui(archivio->leggi(nome));
        if (!t) return std::nullopt;
        return Json::parse(t->toStdString());
    }
};

// The stand-in relay as a child process on an ephemeral port, with its own data folder.
class PostinoVero {
public:
    explicit PostinoVero(QStringList opzioni = {}) : _opzioni(std::move(opzioni)) { avvia(); }
    ~PostinoVero() { ferma(); }

    void avvia(quint16 porta = 0) {
        _p = std::make_unique<QProcess>();
        _p->setProcessChannelMode(QProcess::SeparateChannels);
        // Should this test process die (an assertion that aborts), the relay goes with it.
        _p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        QStringList a = _opzioni;
        a << QStringLiteral("--porta") << QString::number(porta) << QStringLiteral("--dati") << dati();
        _p->start(QStringLiteral(OLMAVANTI_DIR_BIN "/olmavanti-postino"), a);
        if (!_p->waitForStarted(5000)) throw std::runtime_error("olmavanti-postino non parte");
        QByteArray riga;
        QElapsedTimer t;
        t.start();
        while (!riga.contains('\n') && t.elapsed() < 10000) {
            _p->waitForReadyRead(200);
            riga += _p->readAllStandardOutput();
            if (_p->state() != QProcess::Running) break;
        }
        const qsizetype pos = riga.indexOf("http://");
        if (pos < 0)
            throw std::runtime_error("olmavanti-postino non dice dove ascolta: " + riga.toStdString() +
                                     _p->readAllStandardError().toStdString());
        _url = riga.mid(pos).trimmed().toStdString();
        _porta = static_cast<quint16>(QUrl(QString::fromStdString(_url)).port());
    }
    // SIGTERM to our own child, then wait for it.
    int ferma() {
        if (!_p || _p->state() == QProcess::NotRunning) return _p ? _p->exitCode() : 0;
        _p->terminate();
        if (!_p->waitForFinished(5000)) {
            _p->kill();
            _p->waitForFinished(2000);
            return -1;
        }
        return _p->exitStatus() == QProcess::NormalExit ? _p->exitCode() : -1;
    }
    // SIGKILL to our own child: it stops wherever it is, as in a crash.
    void uccidi() {
        if (!_p || _p->state() == QProcess::NotRunning) return;
        _p->kill();
        _p->waitForFinished(5000);
    }
    void riavvia(QStringList opzioni) {
        ferma();
        _opzioni = std::move(opzioni);
        avvia(_porta);
    }
    const std::string& url() const { return _url; }
    QString dati() const { return _cartella.path(); }
    std::string errori() { return _p->readAllStandardError().toStdString(); }

private:
    QStringList _opzioni;
    QTemporaryDir _cartella;
    std::unique_ptr<QProcess> _p;
    std::string _url;
    quint16 _porta = 0;
};

// Shortened engine delays for a test, restored at its end.
class TempiBrevi {
public:
    explicit TempiBrevi(std::chrono::milliseconds secondo) : _prima(tempi()) { tempi().secondo = secondo; }
    ~TempiBrevi() { tempi() = _prima; }

private:
    Tempi _prima;
};

}  // namespace olmavanti::prova
