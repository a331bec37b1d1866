#pragma once
// Self-update: the signed release manifest, the comparison with the running version, the
// update check and the download of a release file with its size and SHA-256 checked.
#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QNetworkAccessManager;

namespace olmavanti {

class Protocollo;
using Json = nlohmann::ordered_json;
using Bytes = std::vector<unsigned char>;

// The key of this platform in the manifest's file map.
#ifdef Q_OS_WIN
inline constexpr const char* kPiattaforma = "windows-x64";
#else
inline constexpr const char* kPiattaforma = "linux-x64";
#endif
// The version this build reports (compared with the manifest's).
inline constexpr const char* kVersioneInCorso = OLMAVANTI_VERSIONE;
// Manifest sizes above this are refused.
inline constexpr std::int64_t kByteMassimi = std::int64_t{1} << 30;

// Every delay of the update checks and downloads, in one place; tests shorten them.
struct TempiAggiornamenti {
    std::chrono::milliseconds primoControllo{std::chrono::seconds(20)};
    std::chrono::milliseconds periodo{std::chrono::hours(6)};
    std::int64_t intervalloMinimoSecondi = 86400;  // between two contacts not asked for
    std::chrono::milliseconds attesaManifest{std::chrono::seconds(30)};
    std::chrono::milliseconds silenzioScaricamento{std::chrono::seconds(60)};  // no data for this long: abort
};
TempiAggiornamenti& tempiAggiornamenti();

// A refusal of the update machinery: what() is the Italian message alone.
class ErroreAggiornamento : public std::runtime_error {
public:
    explicit ErroreAggiornamento(const std::string& messaggio) : std::runtime_error(messaggio) {}
    explicit ErroreAggiornamento(const QString& messaggio) : std::runtime_error(messaggio.toStdString()) {}
    std::string messaggio() const { return what(); }
};

// The network failed (no HTTP answer, a timeout, a broken stream). Not a refusal: a
// background check stays quiet about it.
class ErroreRete : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A manifest member of the wrong type (or missing where required).
class ErroreTipoManifest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Short name of the kind of a failure, for "non riesco a controllare: " and similar.
std::string nomeDelGuasto(const std::exception& e);

enum class Esito { aggiornata, cePiuNuova, nonSupportata };

struct FileRilascio {
    std::string nome;
    std::string sha256;  // 64 lower-case hex digits
    std::int64_t byte = 0;

    static FileRilascio dai(const Json& voce);
};

struct Manifest {
    std::string versione;
    std::int64_t creato = 0;
    std::optional<std::string> note;
    std::vector<std::pair<std::string, FileRilascio>> file;  // in the manifest's order

    static Manifest dai(const Json& dati);
    // The entry for this platform, if any.
    const FileRilascio* mio() const { return per(kPiattaforma); }
    const FileRilascio* per(std::string_view piattaforma) const {
        for (const auto& [chiave, f] : file)
            if (chiave == piattaforma) return &f;
        return nullptr;
    }
};

struct Controllo {
    Esito esito = Esito::aggiornata;
    std::optional<Manifest> manifest;
    std::optional<std::string> motivo;
};

// 1 when `versione` is newer than `rispetto` (the running version), -1 when older, 0 when equal.
int confrontaVersioni(std::string_view versione, std::string_view rispetto = kVersioneInCorso);

// Checks a manifest text against the release key and the last "creato" seen.
Manifest verificaManifest(const Protocollo& p, std::string_view testo, std::string_view chiaveRilasci,
                          std::int64_t visto);

// Keeps the last value given to it: the digest at the end of the streaming SHA-256.
template <typename T = Bytes>
struct AccumulatoreSink {
    std::optional<T> valore;
    void add(T v) { valore = std::move(v); }
    void close() {}
};

// Largest manifest read from the server: it lists a handful of files.
inline constexpr std::int64_t kManifestMassimo = 64 * 1024;

// The update client; a new one for each use.
class Aggiornamenti {
public:
    using Progresso = std::function<void(std::int64_t ricevuti, std::int64_t attesi)>;

    Aggiornamenti(const Protocollo& protocollo, QString postino, QString chiaveRilasci,
                  QString versione = QString::fromLatin1(kVersioneInCorso),
                  std::function<QString()> cartellaTemporanea = {});
    ~Aggiornamenti();
    Aggiornamenti(const Aggiornamenti&) = delete;
    Aggiornamenti& operator=(const Aggiornamenti&) = delete;

    const Protocollo& protocollo;
    const QString postino;
    const QString chiaveRilasci;
    const QString versione;
    std::function<QString()> cartellaTemporanea;

    QString _base() const;
    // Throws ErroreAggiornamento (refusals) and ErroreRete (network).
    QCoro::Task<Controllo> controlla(std::int64_t visto);
    // The path of the downloaded, checked file.
    QCoro::Task<QString> scarica(Manifest manifest, Progresso progresso);

private:
    QNetworkAccessManager& client();
    std::unique_ptr<QNetworkAccessManager> _client;
};

}  // namespace olmavanti
