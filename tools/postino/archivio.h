#pragma once
// The relay's storage: one SQLite database in the data folder, in WAL mode with full syncs, so
// that what the relay has answered for is on disk and a crash never leaves half a record.
#include <QString>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace olmavanti {
using Json = nlohmann::ordered_json;
}

namespace olmavanti::postino {

// The database's file name inside the data folder (a copy made by --copia, renamed to this and
// put alone in a folder, is a whole relay).
inline constexpr const char* kFileArchivio = "postino.sqlite";
// Where the JSON files of an older data folder are moved once imported.
inline constexpr const char* kCartellaImportati = "json-importati";

// Storage failed (locked, damaged, disk full): the change is rolled back.
struct ErroreArchivio : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Collections kept whole in memory by the relay and saved one record at a time.
enum class Raccolta { Abbinamenti, Richieste, Proposte, Depositi };

class Archivio {
public:
    // Opens (or creates) the database in `cartella`; a folder still holding the JSON files of an
    // older relay is imported first, in one transaction. Throws ErroreArchivio.
    explicit Archivio(const QString& cartella);
    ~Archivio();
    Archivio(const Archivio&) = delete;
    Archivio& operator=(const Archivio&) = delete;

    // Ledger records in stored order: their "seq" (position order) and, one at a time, the records.
    std::vector<std::int64_t> seqRegistro();
    void perOgniVoce(const std::function<void(Json)>& f);
    // At most `quante` records from position `dalla` (0-based) on whose seq is above `da`.
    std::vector<Json> paginaRegistro(std::size_t dalla, std::int64_t da, std::size_t quante);
    // Appends a record in one synced transaction.
    void aggiungiVoce(std::int64_t seq, const Json& record);

    // A collection in the order its records were first saved.
    std::vector<std::pair<std::string, Json>> raccolta(Raccolta r);
    // Saves (or replaces) one record and keeps only the newest `tieni` of the collection.
    void salva(Raccolta r, const std::string& chiave, const Json& valore, std::size_t tieni = 0);
    void togli(Raccolta r, const std::vector<std::string>& chiavi);

    std::vector<Json> storico();
    void aggiungiStorico(const Json& voce, std::size_t tieni);

    // Whether the database answers and can take a write lock now.
    bool sano();
    // A small synced commit that changes nothing: throws ErroreArchivio while the disk refuses
    // writes (a full disk shows only when a commit reaches it).
    void provaScrittura();

    // A consistent copy of the database of the relay running on `cartella`, written to `file`.
    static void copia(const QString& cartella, const QString& file);

private:
    class Frase;
    void _esegui(const char* sql);
    [[noreturn]] void _errore(const std::string& cosa);
    void _schemaEImporta(const QString& cartella);
    void _spostaJson(const QString& cartella);

    sqlite3* _db = nullptr;
    QString _percorso;
};

}  // namespace olmavanti::postino
