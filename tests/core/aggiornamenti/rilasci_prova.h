/*
 * Runs coroutine tasks to completion from plain test code and builds the pieces of a release for
 * the tests. attendi wraps the task in a second coroutine that stores either the result or the
 * thrown exception, waits on that wrapper, then returns the value or rethrows. chiaveNuova,
 * voceFile, datiManifest and firmaManifest go from a random signing key to the JSON of a release
 * to its signed text. ServerRilasci::pubblica writes that text as versioni.json into the folder
 * the server exposes, and the server's counters then show which paths clients fetched.
 */
#pragma once
// Test helpers: release keys, signed manifests, and a release server on 127.0.0.1 that serves
// a folder through the relay's own "/scarica/" routes.
#include <sodium.h>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QProcess>
#include <QTemporaryDir>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/proto/protocollo.h"
#include "postino/scarica.h"

namespace olmavanti::prova {

// QCoro::waitFor never returns when the task throws; this one passes the exception on.
template <typename T>
QCoro::Task<void> _cattura(QCoro::Task<T> t, std::optional<T>& r, std::exception_ptr& e) {
    try {
        // r is set only when the task completes normally, so a task that throws leaves r empty and
        // fills e instead.
        r = co_await std::move(t);
    } catch (...) {
        e = std::current_exception();
    }
}
// A separate overload for void tasks, since std::optional<void> cannot be formed.
inline QCoro::Task<void> _catturaVuoto(QCoro::Task<void> t, std::exception_ptr& e) {
    try {
        co_await std::move(t);
    } catch (...) {
        e = std::current_exception();
    }
}
template <typename T>
T attendi(QCoro::Task<T>&& t) {
    std::exception_ptr e;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(_catturaVuoto(std::move(t), e));
        if (e) std::rethrow_exception(e);
    } else {
        std::optional<T> r;
        QCoro::waitFor(_cattura(std::move(t), r, e));
        if (e) std::rethrow_exception(e);
        // When e is empty the wrapper reached its assignment, so *r holds the task's value.
        return std::move(*r);
    }
}

// Each call draws a fresh 32-byte seed, so no two tests share a release key.
inline std::shared_ptr<const Firmatario> chiaveNuova() {
    Bytes seme(32);
    randombytes_buf(seme.data(), seme.size());
    return Firmatario::daSeme(Sodio::contesto(), seme);
}

inline Json voceFile(const std::string& nome, const std::string& sha256, std::int64_t byte) {
    Json f = Json::object();
    f["nome"] = nome;
    f["sha256"] = sha256;
    f["byte"] = byte;
    return f;
}

inline Json datiManifest(const std::string& versione, std::int64_t creato, Json file = Json::object()) {
    Json d = Json::object();
    d["versione"] = versione;
    d["creato"] = creato;
    d["note"] = "correzioni";
    d["file"] = std::move(file);
    return d;
}

// Wraps the data in the protocol's signed envelope of type tipo and serialises it to text, ready
// for pubblica.
inline std::string firmaManifest(const Json& dati, const Firmatario& chi, const std::string& tipo = "versioni") {
    Protocollo p(Sodio::contesto());
    return p.busta(tipo, dati, chi).dump();
}

// SHA-256 by Python's hashlib, not by the code under test.
inline std::string sha256Python(const QString& file) {
    QProcess py;
    py.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import hashlib,sys; print(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest())"), file});
    // A timeout after 20 s or a non-zero exit gives an empty string, which tests catch by checking
    // for 64 hex digits.
    if (!py.waitForFinished(20000) || py.exitCode() != 0) return {};
    return py.readAllStandardOutput().trimmed().toStdString();
}

inline void scriviFile(const QString& percorso, const QByteArray& dati) {
    QFile f(percorso);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("file di prova");
    f.write(dati);
}

// A release server: the folder `cartella` under "/scarica/", counting requests.
class ServerRilasci {
public:
    ServerRilasci() {
        postino::registraScarica(server, cartella.path(), [this](const QString& percorso) {
            ++richieste;
            percorsi.push_back(percorso);
        });
        // Port 0 lets the system pick a free port; listen reports the one chosen, and url() builds
        // on it.
        porta = server.listen(QHostAddress::LocalHost, 0);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:") + QString::number(porta); }
    QString file(const QString& nome) const { return cartella.path() + QLatin1Char('/') + nome; }
    void pubblica(const std::string& manifest) {
        scriviFile(file(QStringLiteral("versioni.json")), QByteArray::fromStdString(manifest));
    }

    // Declared before server, so the server is destroyed first and never outlives the folder it
    // serves.
    QTemporaryDir cartella;
    QHttpServer server;
    quint16 porta = 0;
    int richieste = 0;
    // Paths are kept in arrival order; tests read back() for the latest request.
    std::vector<QString> percorsi;
};

}  // namespace olmavanti::prova
