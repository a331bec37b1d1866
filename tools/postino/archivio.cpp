/*
 * Keeps the relay's data in one SQLite file: the ledger (registro) in explicit pos order, the
 * history (storico), and four key/value collections. The constructor opens the file in WAL mode
 * with full sync and runs a quick check. It then creates the schema once, importing an older
 * relay's JSON files in the same transaction, and finally moves those files aside. Frase wraps a
 * prepared statement and Transazione wraps BEGIN IMMEDIATE and COMMIT with rollback. Every SQLite
 * failure goes through _errore and becomes ErroreArchivio with a readable reason.
 */
#include "archivio.h"

#include <sqlite3.h>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(logArchivio, "olmavanti.postino")

namespace olmavanti::postino {

namespace {

// Table names come from this list only, never from input.
const char* tabella(Raccolta r) {
    // Table names are concatenated into SQL elsewhere, so only these four fixed strings ever reach
    // it.
    switch (r) {
        case Raccolta::Abbinamenti:
            return "abbinamenti";
        case Raccolta::Richieste:
            return "richieste";
        case Raccolta::Proposte:
            return "proposte";
        case Raccolta::Depositi:
            return "depositi";
    }
    return "";
}

constexpr int kVersioneSchema = 1;
// How long a statement waits for a lock held by another process (a backup, say).
constexpr int kAttesaBloccoMs = 5000;

// In the ledger, pos is the explicit order. In the other tables the AUTOINCREMENT n records
// insertion order, and that order drives reading and trimming. The UNIQUE chiave is what the
// upserts conflict on.
const char* const kSchema = R"(
CREATE TABLE registro (pos INTEGER PRIMARY KEY, seq INTEGER NOT NULL, voce TEXT NOT NULL);
CREATE TABLE storico (n INTEGER PRIMARY KEY AUTOINCREMENT, voce TEXT NOT NULL);
CREATE TABLE abbinamenti (n INTEGER PRIMARY KEY AUTOINCREMENT, chiave TEXT NOT NULL UNIQUE, valore TEXT NOT NULL);
CREATE TABLE richieste (n INTEGER PRIMARY KEY AUTOINCREMENT, chiave TEXT NOT NULL UNIQUE, valore TEXT NOT NULL);
CREATE TABLE proposte (n INTEGER PRIMARY KEY AUTOINCREMENT, chiave TEXT NOT NULL UNIQUE, valore TEXT NOT NULL);
CREATE TABLE depositi (n INTEGER PRIMARY KEY AUTOINCREMENT, chiave TEXT NOT NULL UNIQUE, valore TEXT NOT NULL);
)";

// A missing file means nothing to import (nullopt). A file that exists but cannot be opened or
// parsed throws ErroreArchivio.
std::optional<Json> leggiJson(const QString& percorso) {
    QFile f(percorso);
    if (!f.exists()) return std::nullopt;
    if (!f.open(QIODevice::ReadOnly)) throw ErroreArchivio("impossibile leggere " + percorso.toStdString());
    const QByteArray b = f.readAll();
    try {
        return Json::parse(b.constData(), b.constData() + b.size());
    } catch (const std::exception& e) {
        throw ErroreArchivio(percorso.toStdString() + " non è JSON valido: " + e.what());
    }
}

// The files _spostaJson moves aside: the six read by the import.
const QStringList& fileJson() {
    static const QStringList nomi{"registro.json",  "abbinamenti.json", "storico.json",
                                  "richieste.json", "depositi.json",    "proposte.json"};
    return nomi;
}

}  // namespace

// One prepared statement, finalised on scope exit; values are always bound, never spliced in.
class Archivio::Frase {
public:
    // A failed prepare throws through _errore, so every constructed Frase holds a statement.
    Frase(Archivio& a, const char* sql) : _a(a) {
        if (sqlite3_prepare_v2(a._db, sql, -1, &_s, nullptr) != SQLITE_OK) a._errore("preparazione");
    }
    ~Frase() { sqlite3_finalize(_s); }
    Frase& lega(int i, std::int64_t v) {
        sqlite3_bind_int64(_s, i, v);
        return *this;
    }
    Frase& lega(int i, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so temporaries such as record.dump() may be
        // destroyed before the step.
        sqlite3_bind_text(_s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // True while a row is there.
    bool passo() {
        // Any result other than a row or done throws through _errore, which never returns.
        const int rc = sqlite3_step(_s);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        _a._errore("lettura o scrittura");
    }
    void esegui() {
        while (passo()) {
        }
    }
    std::int64_t intero(int c) { return sqlite3_column_int64(_s, c); }
    std::string testo(int c) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(_s, c));
        // A NULL column yields an empty string. The length comes from column_bytes, so text is not
        // cut at an embedded NUL.
        return t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(_s, c))) : std::string();
    }
    // A stored record that no longer parses is reported as ErroreArchivio, not as a raw parser
    // error.
    Json json(int c) {
        const std::string t = testo(c);
        try {
            return Json::parse(t);
        } catch (const std::exception& e) {
            throw ErroreArchivio(std::string("record non valido nell'archivio: ") + e.what());
        }
    }

private:
    Archivio& _a;
    sqlite3_stmt* _s = nullptr;
};

namespace {
// BEGIN IMMEDIATE ... COMMIT, rolled back when left by an exception.
class Transazione {
public:
    explicit Transazione(sqlite3* db, const std::function<void(const char*)>& esegui) : _db(db) {
        // IMMEDIATE takes the write lock at the start, so a competing writer fails here (after the
        // busy timeout) rather than partway through.
        esegui("BEGIN IMMEDIATE");
    }
    ~Transazione() {
        // Runs on any exit without conferma; the rollback's own result is ignored.
        if (!_fatta) sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void conferma(const std::function<void(const char*)>& esegui) {
        // _fatta is set only after COMMIT succeeds, so a failed commit is still rolled back by the
        // destructor.
        esegui("COMMIT");
        _fatta = true;
    }

private:
    sqlite3* _db;
    bool _fatta = false;
};
}  // namespace

void Archivio::_errore(const std::string& cosa) {
    // Extended codes are reduced to their primary code with & 0xff. For example,
    // SQLITE_BUSY_SNAPSHOT (517) becomes 5, which is SQLITE_BUSY.
    const int rc = sqlite3_extended_errcode(_db);
    std::string perche = sqlite3_errmsg(_db);
    if ((rc & 0xff) == SQLITE_FULL) perche = "disco pieno";
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) perche = "archivio bloccato da un altro processo";
    if ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB)
        perche = "archivio danneggiato (" + perche + "): ripristina una copia fatta con --copia";
    throw ErroreArchivio(_percorso.toStdString() + ": " + cosa + ": " + perche);
}

void Archivio::_esegui(const char* sql) {
    char* msg = nullptr;
    // SQLite's own message is freed unused, because _errore reads the reason from the connection
    // instead.
    if (sqlite3_exec(_db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        sqlite3_free(msg);
        _errore(sql);
    }
}

Archivio::Archivio(const QString& cartella) : _percorso(cartella + QLatin1Char('/') + QLatin1String(kFileArchivio)) {
    if (sqlite3_open_v2(_percorso.toLocal8Bit().constData(), &_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        // A failed open may still leave a handle that must be closed. A null handle means SQLite
        // could not even allocate one.
        const std::string perche = _db ? sqlite3_errmsg(_db) : "memoria esaurita";
        sqlite3_close(_db);
        _db = nullptr;
        throw ErroreArchivio("impossibile aprire " + _percorso.toStdString() + ": " + perche);
    }
    try {
        // Extended result codes are enabled so that _errore can tell busy, full and corrupt apart.
        sqlite3_busy_timeout(_db, kAttesaBloccoMs);
        sqlite3_extended_result_codes(_db, 1);
        _esegui("PRAGMA journal_mode=WAL");
        // Every commit reaches the disk before the relay answers.
        _esegui("PRAGMA synchronous=FULL");
        {
            Frase f(*this, "PRAGMA quick_check");
            // A healthy file's first row is "ok". Otherwise the first problem found is reported,
            // with the restore hint.
            if (f.passo() && f.testo(0) != "ok")
                throw ErroreArchivio(_percorso.toStdString() + ": archivio danneggiato (" + f.testo(0) +
                                     "): ripristina una copia fatta con --copia");
        }
        // Files are moved aside only after the import has committed, so a failed import leaves
        // them in place for the next start.
        _schemaEImporta(cartella);
        _spostaJson(cartella);
    } catch (...) {
        sqlite3_close(_db);
        _db = nullptr;
        throw;
    }
}

Archivio::~Archivio() {
    sqlite3_close(_db);
}

void Archivio::_schemaEImporta(const QString& cartella) {
    std::int64_t versione = 0;
    {
        Frase f(*this, "PRAGMA user_version");
        if (f.passo()) versione = f.intero(0);
    }
    // Same version: nothing to do. Newer: refused. 0: create the schema and import.
    if (versione == kVersioneSchema) return;
    if (versione > kVersioneSchema)
        throw ErroreArchivio(_percorso.toStdString() + ": archivio di una versione più recente del postino");

    // Schema and import in one transaction: a crash here leaves an empty file, redone next time.
    auto esegui = [this](const char* sql) { _esegui(sql); };
    Transazione t(_db, esegui);
    _esegui(kSchema);
    const QDir d(cartella);
    if (auto r = leggiJson(d.filePath("registro.json"))) {
        if (!r->is_array()) throw ErroreArchivio("registro.json non è una lista");
        // Ledger positions are renumbered from 1 in file order.
        std::int64_t pos = 0;
        for (const Json& v : *r) {
            // One entry without an integer seq aborts the whole import, and the transaction rolls
            // back.
            if (!v.is_object() || !v.contains("seq") || !v["seq"].is_number_integer())
                throw ErroreArchivio("registro.json: voce senza seq intero");
            Frase(*this, "INSERT INTO registro(pos, seq, voce) VALUES(?, ?, ?)")
                .lega(1, ++pos)
                .lega(2, v["seq"].get<std::int64_t>())
                .lega(3, v.dump())
                .esegui();
        }
    }
    // Unlike the other files, a storico.json that is not an array is silently skipped.
    if (auto s = leggiJson(d.filePath("storico.json")); s && s->is_array())
        for (const Json& v : *s) Frase(*this, "INSERT INTO storico(voce) VALUES(?)").lega(1, v.dump()).esegui();
    auto inserisci = [this](Raccolta r, const std::string& chiave, const Json& valore) {
        // With duplicate ids the last one wins. REPLACE deletes and reinserts, so the surviving
        // row gets the later n.
        const std::string sql = std::string("INSERT OR REPLACE INTO ") + tabella(r) + "(chiave, valore) VALUES(?, ?)";
        Frase(*this, sql.c_str()).lega(1, chiave).lega(2, valore.dump()).esegui();
    };
    for (auto [nome, r] :
         {std::pair{"abbinamenti.json", Raccolta::Abbinamenti}, std::pair{"richieste.json", Raccolta::Richieste},
          std::pair{"proposte.json", Raccolta::Proposte}}) {
        auto lista = leggiJson(d.filePath(QLatin1String(nome)));
        if (!lista) continue;
        if (!lista->is_array()) throw ErroreArchivio(std::string(nome) + " non è una lista");
        for (const Json& x : *lista)
            if (x.is_object() && x.contains("id") && x["id"].is_string()) inserisci(r, x["id"].get<std::string>(), x);
    }
    if (auto dep = leggiJson(d.filePath("depositi.json"))) {
        if (!dep->is_object()) throw ErroreArchivio("depositi.json non è un oggetto");
        // Deposits are keyed by the object's member names.
        for (const auto& [k, v] : dep->items()) inserisci(Raccolta::Depositi, k, v);
    }
    // The version is written inside the same transaction, so the version and the imported data
    // commit together.
    _esegui(("PRAGMA user_version=" + std::to_string(kVersioneSchema)).c_str());
    t.conferma(esegui);
}

void Archivio::_spostaJson(const QString& cartella) {
    // The files of an older relay, once in the database, are kept aside untouched.
    QDir d(cartella);
    for (const QString& nome : fileJson()) {
        if (!d.exists(nome)) continue;
        // The folder is created only when there is a file to move.
        if (!d.mkpath(QLatin1String(kCartellaImportati)))
            throw ErroreArchivio("impossibile creare " + d.filePath(kCartellaImportati).toStdString());
        QString dove = d.filePath(QLatin1String(kCartellaImportati) + QLatin1Char('/') + nome);
        // Existing names get a numeric suffix. For example, if imported/registro.json exists, the
        // file becomes registro.json.1, then .2 and so on.
        for (int n = 1; QFile::exists(dove); ++n)
            dove = d.filePath(QLatin1String(kCartellaImportati) + QLatin1Char('/') + nome + QLatin1Char('.') +
                              QString::number(n));
        // If the rename fails, the data is already committed. The next start skips the import and
        // retries only the move.
        if (!QFile::rename(d.filePath(nome), dove))
            throw ErroreArchivio("impossibile spostare " + d.filePath(nome).toStdString() + " in " +
                                 dove.toStdString());
        qCInfo(logArchivio).noquote() << "importato e messo da parte:" << dove;
    }
}

std::vector<std::int64_t> Archivio::seqRegistro() {
    std::vector<std::int64_t> out;
    Frase f(*this, "SELECT seq FROM registro ORDER BY pos");
    while (f.passo()) out.push_back(f.intero(0));
    return out;
}

// Passes entries one by one to the callback instead of building a vector.
void Archivio::perOgniVoce(const std::function<void(Json)>& g) {
    Frase f(*this, "SELECT voce FROM registro ORDER BY pos");
    while (f.passo()) g(f.json(0));
}

// Both bounds apply: position after `dalla` and seq above `da`. For example, dalla=0, da=10,
// quante=50 returns the first 50 entries whose seq exceeds 10.
std::vector<Json> Archivio::paginaRegistro(std::size_t dalla, std::int64_t da, std::size_t quante) {
    std::vector<Json> out;
    Frase f(*this, "SELECT voce FROM registro WHERE pos > ? AND seq > ? ORDER BY pos LIMIT ?");
    f.lega(1, static_cast<std::int64_t>(dalla)).lega(2, da).lega(3, static_cast<std::int64_t>(quante));
    while (f.passo()) out.push_back(f.json(0));
    return out;
}

void Archivio::aggiungiVoce(std::int64_t seq, const Json& record) {
    // pos is computed inside the insert as MAX+1, which gives 1 for an empty table. seq is stored
    // as given.
    Frase(*this, "INSERT INTO registro(pos, seq, voce) VALUES((SELECT IFNULL(MAX(pos), 0) + 1 FROM registro), ?, ?)")
        .lega(1, seq)
        .lega(2, record.dump())
        .esegui();
}

std::vector<std::pair<std::string, Json>> Archivio::raccolta(Raccolta r) {
    std::vector<std::pair<std::string, Json>> out;
    const std::string sql = std::string("SELECT chiave, valore FROM ") + tabella(r) + " ORDER BY n";
    Frase f(*this, sql.c_str());
    while (f.passo()) out.emplace_back(f.testo(0), f.json(1));
    return out;
}

// The upsert keeps the row's n, so an update does not move the key to the end. With tieni > 0 only
// n above MAX(n) minus tieni survive. For example, max n 120 and tieni 100 deletes n <= 20. Both
// steps commit or roll back together.
void Archivio::salva(Raccolta r, const std::string& chiave, const Json& valore, std::size_t tieni) {
    auto esegui = [this](const char* sql) { _esegui(sql); };
    Transazione t(_db, esegui);
    const std::string t1 = tabella(r);
    Frase(*this, ("INSERT INTO " + t1 +
                  "(chiave, valore) VALUES(?, ?) ON CONFLICT(chiave) DO UPDATE SET valore = excluded.valore")
                     .c_str())
        .lega(1, chiave)
        .lega(2, valore.dump())
        .esegui();
    if (tieni > 0)
        Frase(*this, ("DELETE FROM " + t1 + " WHERE n <= (SELECT MAX(n) FROM " + t1 + ") - ?").c_str())
            .lega(1, static_cast<std::int64_t>(tieni))
            .esegui();
    t.conferma(esegui);
}

void Archivio::togli(Raccolta r, const std::vector<std::string>& chiavi) {
    // An empty list returns before any transaction is opened.
    if (chiavi.empty()) return;
    auto esegui = [this](const char* sql) { _esegui(sql); };
    Transazione t(_db, esegui);
    const std::string sql = std::string("DELETE FROM ") + tabella(r) + " WHERE chiave = ?";
    // Keys that are absent delete nothing. The deletions commit together or not at all.
    for (const std::string& k : chiavi) Frase(*this, sql.c_str()).lega(1, k).esegui();
    t.conferma(esegui);
}

std::vector<Json> Archivio::storico() {
    std::vector<Json> out;
    Frase f(*this, "SELECT voce FROM storico ORDER BY n");
    while (f.passo()) out.push_back(f.json(0));
    return out;
}

// The insert and the trim share one transaction. For example, with tieni 50 and max n 80, entries
// with n <= 30 go.
void Archivio::aggiungiStorico(const Json& voce, std::size_t tieni) {
    auto esegui = [this](const char* sql) { _esegui(sql); };
    Transazione t(_db, esegui);
    Frase(*this, "INSERT INTO storico(voce) VALUES(?)").lega(1, voce.dump()).esegui();
    Frase(*this, "DELETE FROM storico WHERE n <= (SELECT MAX(n) FROM storico) - ?")
        .lega(1, static_cast<std::int64_t>(tieni))
        .esegui();
    t.conferma(esegui);
}

// Never throws: any failure, including a held lock, is a false result. Rolling back leaves nothing
// written.
bool Archivio::sano() {
    // A read, and the write lock taken and given back: a locked or vanished database fails here.
    if (sqlite3_exec(_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    const bool letto = sqlite3_exec(_db, "SELECT count(*) FROM registro", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
    return letto;
}

// Rewrites the unchanged user_version in a committed transaction, so a real write reaches the
// disk. A failure throws ErroreArchivio.
void Archivio::provaScrittura() {
    auto esegui = [this](const char* sql) { _esegui(sql); };
    Transazione t(_db, esegui);
    _esegui(("PRAGMA user_version=" + std::to_string(kVersioneSchema)).c_str());
    t.conferma(esegui);
}

// Works from paths alone, without an open Archivio, and refuses to overwrite an existing target.
void Archivio::copia(const QString& cartella, const QString& file) {
    const QString origine = cartella + QLatin1Char('/') + QLatin1String(kFileArchivio);
    if (!QFile::exists(origine)) throw ErroreArchivio("nessun archivio in " + cartella.toStdString());
    if (QFile::exists(file)) throw ErroreArchivio(file.toStdString() + " esiste già: scegli un file nuovo");
    sqlite3* da = nullptr;
    sqlite3* a = nullptr;
    auto chiudi = [&] {
        sqlite3_close(da);
        sqlite3_close(a);
    };
    if (sqlite3_open_v2(origine.toLocal8Bit().constData(), &da, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_open_v2(file.toLocal8Bit().constData(), &a, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK) {
        // The reason is taken from whichever handle exists.
        const std::string perche = a ? sqlite3_errmsg(a) : da ? sqlite3_errmsg(da) : "memoria esaurita";
        chiudi();
        throw ErroreArchivio("copia impossibile: " + perche);
    }
    sqlite3_busy_timeout(da, kAttesaBloccoMs);
    // One step: the copy is a single snapshot of the running relay's last commit.
    sqlite3_backup* b = sqlite3_backup_init(a, "main", da, "main");
    // A page count of -1 copies every page in one step, and SQLITE_DONE means the copy is
    // complete.
    int rc = b ? sqlite3_backup_step(b, -1) : sqlite3_errcode(a);
    if (b) sqlite3_backup_finish(b);
    // Switching the copy to DELETE journaling leaves a single self-contained file with no WAL side
    // files.
    if (rc == SQLITE_DONE) rc = sqlite3_exec(a, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        const std::string perche = sqlite3_errmsg(a);
        chiudi();
        // A partial copy is removed so that a failed backup leaves no file behind.
        QFile::remove(file);
        throw ErroreArchivio("copia non riuscita: " + perche);
    }
    chiudi();
}

}  // namespace olmavanti::postino
