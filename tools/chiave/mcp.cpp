/*
 * Serves an agent's tools as JSON-RPC 2.0 over standard input and output, one message per line, in
 * the MCP shape. A socket notifier on standard input feeds bytes to _arrivato, which cuts them
 * into lines. _riga checks each line, acts at once on cancellations and handshake pings, and
 * queues everything else. _prossimo drains that queue one message at a time through _gestisci,
 * which answers the protocol methods itself and sends tools/call to one of four tool handlers.
 * Those handlers wait for a person's decision; their waits call _giro, which sends progress and
 * throws Annullata when the client withdraws the call. Two protocol styles share the code:
 * revisions that start with initialize, and stateless ones whose requests carry the revision and
 * client capabilities in params._meta.
 */
#include "mcp.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <iostream>
#include <set>

#include "esegui.h"
#include "rete.h"

namespace chiave {

using olmavanti::Json;

namespace {

// Revisions that open with the initialize handshake, newest first.
const std::vector<std::string> kRevisioni = {"2025-11-25", "2025-06-18"};
// Stateless revisions: each request names its revision and the client's capabilities in its own
// "_meta", and there is no handshake. A request that names none is served as above.
const std::vector<std::string> kRevisioniSenzaStato = {"2026-07-28"};
// Keys inside params._meta of a stateless request. The revision key is what marks a request as
// stateless. The capabilities key must be present for such a request to be accepted. The
// server-info key is added to the _meta of every stateless result.
const char* const kMetaRevisione = "io.modelcontextprotocol/protocolVersion";
const char* const kMetaCapacita = "io.modelcontextprotocol/clientCapabilities";
const char* const kMetaServer = "io.modelcontextprotocol/serverInfo";
// What the agent is told first; the session's code follows.
const char* const kIstruzioni =
    "Ogni voce chiesta arriva a una persona del gruppo, che approva o rifiuta. Per usare un segreto senza vederlo "
    "usa esegui_con_voci; la persona vede il codice di sessione ";
// A line longer than this is not a message we read.
constexpr std::size_t kRigaMassima = 8u << 20;
// The most of a command's output handed back to the agent, per stream.
constexpr std::size_t kUscitaMassima = 256u << 10;

// The first four are the standard JSON-RPC 2.0 codes: parse error, invalid request, method not
// found and invalid params. kRevisioneSconosciuta goes out, with the list of supported revisions,
// when a stateless request names a revision not listed here.
enum Codice {
    kAnalisi = -32700,
    kRichiestaNonValida = -32600,
    kMetodo = -32601,
    kParametri = -32602,
    kRevisioneSconosciuta = -32022
};

// A tool's failure the agent should read (a result with isError), not a protocol error.
struct ErroreStrumento : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Bad parameters of a call: a JSON-RPC error.
struct ErroreParametri : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The client withdrew the call: no answer is due.
struct Annullata {};

// Builds a closed object schema for tools/list. additionalProperties false tells clients that
// unknown arguments are rejected. The handlers below read only the keys they know.
Json schema(Json proprieta, std::vector<std::string> obbligate) {
    Json s = Json::object();
    s["type"] = "object";
    s["properties"] = std::move(proprieta);
    s["required"] = std::move(obbligate);
    s["additionalProperties"] = false;
    return s;
}

// One tools/list entry. Its name must match a key of the gestori map in _gestisci, or calls to it
// get "strumento sconosciuto".
Json strumento(const char* nome, const char* titolo, const char* descrizione, Json schemaIngresso) {
    Json t = Json::object();
    t["name"] = nome;
    t["title"] = titolo;
    t["description"] = descrizione;
    t["inputSchema"] = std::move(schemaIngresso);
    return t;
}

// The list is built once, on the first call, by the static lambda. The language makes that first
// initialization happen only once.
const Json& strumenti() {
    static const Json t = [] {
        Json elenco = Json::array();
        elenco.push_back(strumento(
            "elenca_voci", "Voci che si possono chiedere",
            "Elenca le voci del vault che questo computer può chiedere (nomi, nomi dei campi e dominio; nessun "
            "valore). Serve l'approvazione di una persona del gruppo.",
            schema({{"progetto", {{"type", "string"}, {"description", "solo le voci di questo progetto"}}},
                    {"motivo", {{"type", "string"}, {"description", "perché servono i nomi, mostrato alla persona"}}}},
                   {})));
        // The rivela default of false matches the fallback that _chiediVoce passes to booleano.
        elenco.push_back(strumento(
            "chiedi_voce", "Chiedi una voce",
            "Chiede alcuni campi di una voce del vault, con un motivo che la persona legge. Il risultato dice se "
            "è stata approvata o rifiutata, da chi, fino a quando e perché. I valori tornano solo con rivela: "
            "true; per usarli senza vederli c'è esegui_con_voci.",
            schema({{"voce", {{"type", "string"}, {"minLength", 1}, {"description", "il nome della voce"}}},
                    {"campi",
                     {{"type", "array"},
                      {"items", {{"type", "string"}, {"minLength", 1}}},
                      {"minItems", 1},
                      {"description", "username, password, uri, notes, totp, * o il nome di un campo personalizzato"}}},
                    {"motivo", {{"type", "string"}, {"minLength", 1}}},
                    {"rivela", {{"type", "boolean"}, {"default", false}}}},
                   {"voce", "campi", "motivo"})));
        // Each variabili value must have text on both sides of a '#'. The actual parsing is done
        // by leggiRiferimento in _esegui.
        elenco.push_back(strumento(
            "esegui_con_voci", "Esegui un comando con le voci",
            "Esegue un comando con i valori concessi nelle sue variabili d'ambiente, senza mostrarli: nell'uscita "
            "restituita ogni valore è sostituito da [nascosto]. Restituisce codice d'uscita, uscita ed errori.",
            schema({{"comando",
                     {{"type", "array"},
                      {"items", {{"type", "string"}}},
                      {"minItems", 1},
                      {"description", "il programma e i suoi argomenti, senza shell"}}},
                    {"variabili",
                     {{"type", "object"},
                      {"additionalProperties", {{"type", "string"}, {"pattern", "^.+#.+$"}}},
                      {"minProperties", 1},
                      {"description", "NOME → VOCE#CAMPO"}}},
                    {"motivo", {{"type", "string"}}}},
                   {"comando", "variabili"})));
        // The attendi default of true matches the fallback that _proponi passes to booleano.
        elenco.push_back(strumento(
            "proponi_modifiche", "Proponi modifiche al gruppo",
            "Propone modifiche al gruppo (progetti, permessi, limiti…) che un titolare conferma o rifiuta.",
            schema({{"azioni",
                     {{"type", "array"},
                      {"minItems", 1},
                      {"items",
                       schema({{"tipo", {{"type", "string"}}}, {"dati", {{"type", "object"}}}}, {"tipo", "dati"})}}},
                    {"motivo", {{"type", "string"}, {"minLength", 1}}},
                    {"attendi", {{"type", "boolean"}, {"default", true}}}},
                   {"azioni", "motivo"})));
        return elenco;
    }();
    return t;
}

// Throws when the key is missing, is not a string, or is an empty string. ErroreStrumento reaches
// the agent as a result with isError set, through the std::exception catch in _gestisci.
std::string testoObbligato(const Json& a, const char* nome) {
    auto it = a.find(nome);
    if (it == a.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        throw ErroreStrumento(std::string("manca «") + nome + "» (un testo)");
    return it->get<std::string>();
}

// Unlike testoObbligato, this accepts an empty string and returns it. For example, {"progetto":
// ""} yields "", which _elencaVoci treats like no project.
std::optional<std::string> testoFacoltativo(const Json& a, const char* nome) {
    auto it = a.find(nome);
    if (it == a.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw ErroreStrumento(std::string("«") + nome + "» deve essere un testo");
    return it->get<std::string>();
}

// Only real JSON booleans are accepted. A string "true" or a number 1 throws instead of being
// coerced.
bool booleano(const Json& a, const char* nome, bool altrimenti) {
    auto it = a.find(nome);
    if (it == a.end() || it->is_null()) return altrimenti;
    if (!it->is_boolean()) throw ErroreStrumento(std::string("«") + nome + "» deve essere true o false");
    return it->get<bool>();
}

// Only the element types are checked, so a list such as ["", "x"] passes. An empty list, a missing
// key or a non-array throws.
std::vector<std::string> listaTesti(const Json& a, const char* nome) {
    auto it = a.find(nome);
    if (it == a.end() || !it->is_array() || it->empty())
        throw ErroreStrumento(std::string("«") + nome + "» deve essere una lista non vuota di testi");
    std::vector<std::string> out;
    for (const Json& x : *it) {
        if (!x.is_string()) throw ErroreStrumento(std::string("«") + nome + "» deve contenere solo testi");
        out.push_back(x.get<std::string>());
    }
    return out;
}

// What a decision looks like to the agent, values excluded.
Json comeEsito(const Decisione& d, const std::string& voce, const std::string& codice) {
    // Empty strings and a missing expiry become null, so the agent sees absence rather than "".
    Json o = Json::object();
    o["voce"] = voce;
    // Any decision type other than approvata or rifiutata is reported as "scaduta".
    o["esito"] = d.tipo == Decisione::Tipo::approvata   ? "approvata"
                 : d.tipo == Decisione::Tipo::rifiutata ? "rifiutata"
                                                        : "scaduta";
    o["da"] = d.da.empty() ? Json(nullptr) : Json(d.da);
    o["modo"] = d.modo.empty() ? Json(nullptr) : Json(d.modo);
    o["scade"] = d.scade ? Json(*d.scade) : Json(nullptr);
    o["perche"] = d.perche.empty() ? Json(nullptr) : Json(d.perche);
    // The permission is shown only when the decision came from the stored permissions
    // (dalDeposito).
    o["dal_permesso"] = d.dalDeposito ? Json(d.permesso) : Json(nullptr);
    o["descrizione"] = d.descrizione();
    // The session code is put in every outcome, so the person who decides and the agent can match
    // the request.
    o["codice_sessione"] = codice;
    return o;
}

// Server identity, sent in the initialize result and in the _meta of stateless results.
Json chiSono() {
    return {{"name", "chiave"}, {"title", "Olmavanti chiave"}, {"version", "0.4.1"}};
}

Json capacita() {
    Json caps = Json::object();
    // listChanged is false because the tool list is a static built once.
    caps["tools"] = {{"listChanged", false}};
    return caps;
}

// The "_meta" of a message's params, when it is an object.
const Json* metaDi(const Json& m) {
    // Returns null when params is absent, when it is an array, or when _meta is missing or not an
    // object. The pointer points into m, so it is valid only while m lives.
    auto p = m.find("params");
    if (p == m.end() || !p->is_object()) return nullptr;
    auto meta = p->find("_meta");
    return meta != p->end() && meta->is_object() ? &*meta : nullptr;
}

// Whether the request asks to be served statelessly: it names its revision in "_meta".
// initialize is the handshake of the other revisions, whatever it carries.
bool chiedeSenzaStato(const Json& m) {
    const Json* meta = metaDi(m);
    // Only the presence of the revision key matters here, not its value. For example, a tools/list
    // carrying an unknown revision still counts as stateless, and _revisioneAccettata then refuses
    // it.
    return meta && meta->contains(kMetaRevisione) && m.value("method", Json()) != "initialize";
}

// An MCP tool result: one text block, structuredContent only when not null, and an isError flag
// that is always present.
Json risultato(const std::string& testo, Json strutturato, bool errore = false) {
    Json r = Json::object();
    r["content"] = Json::array({{{"type", "text"}, {"text", testo}}});
    if (!strutturato.is_null()) r["structuredContent"] = std::move(strutturato);
    r["isError"] = errore;
    return r;
}

// Runs single-threaded on the Qt event loop. A long wait inside a handler re-enters the stdin
// callback, so the queue and the per-call flags below are shared between the running call and the
// messages that arrive during it.
class Server {
public:
    // Keeps a reference to the Contesto, so the caller must keep it alive until servi returns.
    Server(const Contesto& c, Sessione s, std::string etichetta)
        : _c(c), _s(std::move(s)), _etichetta(std::move(etichetta)) {}

    // Each notifier activation does a single read of at most 64 KiB; any longer line is assembled
    // across activations in _buffer.
    int servi() {
        QSocketNotifier lettore(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&lettore, &QSocketNotifier::activated, [&] {
            char buf[65536];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            // End of input or a read error stops the notifier and marks the server closed. It also
            // flags the running call as withdrawn, so its wait unwinds at the next _giro.
            if (n <= 0) {
                lettore.setEnabled(false);
                _chiuso = true;
                _annullaInCorso = true;
            } else {
                _arrivato(std::string_view(buf, static_cast<std::size_t>(n)));
            }
            // Runs after every read, including the final one, so queued messages are still handled
            // and the loop can quit after the queue drains.
            _prossimo();
        });
        // Logs go to standard error because standard output carries only protocol lines.
        std::cerr << "chiave mcp: pronto; codice di sessione " << _s.codice() << std::endl;
        return QCoreApplication::exec();
    }

private:
    void _invia(const Json& m) {
        // A compact dump has no raw newlines, since newlines inside strings are escaped, so one
        // message stays one line. Invalid UTF-8 is replaced instead of making dump throw.
        std::string riga = m.dump(-1, ' ', false, Json::error_handler_t::replace);
        riga += '\n';
        std::string_view resto = riga;
        // Writes until the whole line is out. It retries on EINTR and gives up silently on any
        // other error or on a zero-byte write.
        while (!resto.empty()) {
            const ssize_t n = ::write(STDOUT_FILENO, resto.data(), resto.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            resto.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    void _errore(const Json& id, int codice, const std::string& messaggio) {
        _invia({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", codice}, {"message", messaggio}}}});
    }
    void _risposta(const Json& id, Json r) { _invia({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(r)}}); }

    void _arrivato(std::string_view dati) {
        // Any text after the last newline stays in _buffer until more bytes arrive. For example,
        // "a\r\nb" hands "a" to _riga and keeps "b".
        _buffer.append(dati);
        std::size_t a;
        while ((a = _buffer.find('\n')) != std::string::npos) {
            std::string riga = _buffer.substr(0, a);
            _buffer.erase(0, a + 1);
            if (!riga.empty() && riga.back() == '\r') riga.pop_back();
            // Lines made only of spaces and tabs are skipped without an error.
            if (riga.find_first_not_of(" \t") != std::string::npos) _riga(riga);
        }
        // Only an unfinished line can exceed the limit. It is dropped with a parse error whose id
        // is null, since no id could be read.
        if (_buffer.size() > kRigaMassima) {
            _buffer.clear();
            _errore(nullptr, kAnalisi, "messaggio troppo lungo");
        }
    }

    // Sorts one line: what must act at once (cancellation, ping) does; the rest waits its turn.
    void _riga(const std::string& riga) {
        const Json m = jsonOScarto(riga);
        // Errors raised before a usable id has been read carry a null id.
        if (m.is_discarded()) return _errore(nullptr, kAnalisi, "non è JSON");
        if (!m.is_object()) return _errore(nullptr, kRichiestaNonValida, "serve un oggetto JSON-RPC 2.0");
        const bool haId = m.contains("id");
        const Json id = haId ? m["id"] : Json(nullptr);
        // An explicit "id": null is refused here, since only strings and integers are accepted.
        if (haId && !id.is_string() && !id.is_number_integer())
            return _errore(nullptr, kRichiestaNonValida, "«id» deve essere un testo o un intero");
        if (m.value("jsonrpc", Json()) != "2.0") return _errore(id, kRichiestaNonValida, "serve \"jsonrpc\": \"2.0\"");
        if (!m.contains("method")) {
            // An answer to a request of ours: we send none, so there is nothing to match.
            if (haId && (m.contains("result") || m.contains("error"))) return;
            return _errore(id, kRichiestaNonValida, "manca «method»");
        }
        if (!m["method"].is_string()) return _errore(id, kRichiestaNonValida, "«method» deve essere un testo");
        // Array params pass this check, but _gestisci later treats them as an empty object.
        if (m.contains("params") && !m["params"].is_object() && !m["params"].is_array())
            return _errore(id, kRichiestaNonValida, "«params» deve essere un oggetto");
        const std::string metodo = m["method"].get<std::string>();
        if (metodo == "notifications/cancelled") {
            const Json p = m.value("params", Json::object());
            const Json annullata = p.is_object() ? p.value("requestId", Json()) : Json();
            // Withdrawing the running call only sets a flag. The handler stops at its next _giro,
            // or in the stop check of the child process in _esegui.
            if (_inCorso && annullata == *_inCorso) _annullaInCorso = true;
            for (auto it = _coda.begin(); it != _coda.end(); ++it)
                if (it->value("id", Json()) == annullata && it->contains("id")) {
                    _coda.erase(it);
                    break;
                }
            return;
        }
        // The stateless revisions have no ping: one that names such a revision waits its turn
        // and is refused there like any other method they lack.
        if (metodo == "ping" && haId && !chiedeSenzaStato(m)) return _risposta(id, Json::object());
        _coda.push_back(m);
    }

    // Handles queued messages one at a time; calls are long (a person decides), and while one
    // waits, its own wait keeps reading standard input.
    void _prossimo() {
        // Re-entry guard. When a handler's wait runs the event loop, the stdin callback calls
        // _prossimo again; it returns here, and the outer loop below picks up the newly queued
        // messages.
        if (_occupato) return;
        _occupato = true;
        while (!_coda.empty()) {
            const Json m = std::move(_coda.front());
            _coda.pop_front();
            _gestisci(m);
        }
        _occupato = false;
        // Quits only after the queue is empty, so requests read before end of input still get
        // their answers.
        if (_chiuso) QCoreApplication::quit();
    }

    void _gestisci(const Json& m) {
        const bool haId = m.contains("id");
        const Json id = haId ? m["id"] : Json(nullptr);
        const std::string metodo = m["method"].get<std::string>();
        const Json params = m.contains("params") && m["params"].is_object() ? m["params"] : Json::object();
        // Notifications are dropped only at this point, after waiting their turn in the queue.
        if (!haId) return;  // notifications/initialized and others need no answer
        const bool senzaStato = chiedeSenzaStato(m);
        // A refused stateless request has already been sent its error by _revisioneAccettata.
        if (senzaStato && !_revisioneAccettata(id, m)) return;
        // A stateless result says it is complete and who answered.
        auto rispondi = [&](Json r) {
            if (senzaStato) {
                r["resultType"] = "complete";
                r["_meta"] = {{kMetaServer, chiSono()}};
            }
            _risposta(id, std::move(r));
        };
        if (metodo == "initialize") {
            const Json chiesta = params.value("protocolVersion", Json());
            // Falls back to the newest revision. A client that asks for a listed revision gets
            // that one echoed, and any other request gets the first entry.
            std::string revisione = kRevisioni.front();
            for (const std::string& r : kRevisioni)
                if (chiesta == r) revisione = r;
            Json r = Json::object();
            r["protocolVersion"] = revisione;
            r["capabilities"] = capacita();
            r["serverInfo"] = chiSono();
            r["instructions"] = std::string(kIstruzioni) + _s.codice() + ".";
            return _risposta(id, r);
        }
        // Answered only for stateless requests. A server/discover without the revision key falls
        // through to the unknown-method error.
        if (senzaStato && metodo == "server/discover") {
            // No session code here: a client may ask this of another process than the one it then
            // uses (and the code is in every result).
            Json r = Json::object();
            r["supportedVersions"] = kRevisioniSenzaStato;
            r["capabilities"] = capacita();
            r["instructions"] = std::string(kIstruzioni) + "che ogni risultato riporta in codice_sessione.";
            r["ttlMs"] = 0;
            r["cacheScope"] = "private";
            return rispondi(std::move(r));
        }
        if (metodo == "tools/list") {
            Json r = {{"tools", strumenti()}};
            if (senzaStato) {
                r["ttlMs"] = 0;
                r["cacheScope"] = "private";
            }
            return rispondi(std::move(r));
        }
        // A ping that names a stateless revision also ends up here.
        if (metodo != "tools/call") return _errore(id, kMetodo, "metodo sconosciuto: " + metodo);

        // Missing or malformed name or arguments are JSON-RPC errors, not tool results.
        const Json nome = params.value("name", Json());
        if (!nome.is_string()) return _errore(id, kParametri, "manca «name», il nome dello strumento");
        const Json argomenti = params.value("arguments", Json::object());
        if (!argomenti.is_object()) return _errore(id, kParametri, "«arguments» deve essere un oggetto");
        const std::string n = nome.get<std::string>();
        using Gestore = Json (Server::*)(const Json&);
        static const std::map<std::string, Gestore> gestori = {{"elenca_voci", &Server::_elencaVoci},
                                                               {"chiedi_voce", &Server::_chiediVoce},
                                                               {"esegui_con_voci", &Server::_esegui},
                                                               {"proponi_modifiche", &Server::_proponi}};
        auto g = gestori.find(n);
        if (g == gestori.end()) return _errore(id, kParametri, "strumento sconosciuto: " + n);

        // Per-call state is set before the handler runs. _inCorso lets a cancellation find this
        // call. _annullaInCorso is reset so a stale cancel does not leak into this call, yet
        // closed input still aborts it.
        _inCorso = id;
        _annullaInCorso = _chiuso;
        _progresso = params.contains("_meta") && params["_meta"].is_object()
                         ? params["_meta"].value("progressToken", Json())
                         : Json();
        // Starts at -1 so that a first tick at 0 seconds is also reported.
        _ultimoProgresso = -1;
        // Every exit path clears _inCorso, so a late cancellation matches nothing. A withdrawn
        // call sends nothing.
        try {
            Json r = (this->*(g->second))(argomenti);
            _inCorso.reset();
            rispondi(std::move(r));
        } catch (const Annullata&) {
            _inCorso.reset();  // withdrawn: the client expects no answer
        } catch (const ErroreParametri& e) {
            _inCorso.reset();
            _errore(id, kParametri, e.what());
        } catch (const Esito& e) {
            _inCorso.reset();
            // An Esito with codice 4 is reported as no answer within the wait; any other codice is
            // reported as a generic failure. Both are tool results with isError set.
            rispondi(
                risultato(e.codice == 4 ? "nessuna risposta entro l'attesa" : "non riuscito", Json(nullptr), true));
        } catch (const std::exception& e) {
            _inCorso.reset();
            rispondi(risultato(e.what(), Json(nullptr), true));
        }
    }

    // A stateless request must name a revision spoken here and the client's capabilities;
    // otherwise it gets its error and false.
    bool _revisioneAccettata(const Json& id, const Json& m) {
        // Called only when chiedeSenzaStato is true, which guarantees that _meta exists and holds
        // the revision key. That makes the dereference and the const operator[] valid.
        const Json& meta = *metaDi(m);
        const Json& chiesta = meta[kMetaRevisione];
        if (!chiesta.is_string()) {
            _errore(id, kParametri, std::string("«") + kMetaRevisione + "» deve essere un testo");
            return false;
        }
        if (std::find(kRevisioniSenzaStato.begin(), kRevisioniSenzaStato.end(), chiesta) ==
            kRevisioniSenzaStato.end()) {
            // The error lists the stateless revisions first, then the handshake ones.
            Json tutte = kRevisioniSenzaStato;
            for (const std::string& r : kRevisioni) tutte.push_back(r);
            _invia({{"jsonrpc", "2.0"},
                    {"id", id},
                    {"error",
                     {{"code", kRevisioneSconosciuta},
                      {"message", "revisione del protocollo non supportata: " + chiesta.get<std::string>()},
                      {"data", {{"supported", tutte}, {"requested", chiesta}}}}}});
            return false;
        }
        auto caps = meta.find(kMetaCapacita);
        if (caps == meta.end() || !caps->is_object()) {
            _errore(id, kParametri, std::string("manca «") + kMetaCapacita + "» (un oggetto) in «_meta»");
            return false;
        }
        return true;
    }

    // Between polls of a long wait: the client may have withdrawn the call, and hears how long
    // it has waited when it asked to.
    void _giro(long secondi) {
        // Throwing here is how a withdrawn call unwinds out of a wait that sits several calls
        // deep.
        if (_annullaInCorso) throw Annullata{};
        // Progress is sent only if the client gave a token, and at most once per elapsed second.
        if (_progresso.is_null() || secondi <= _ultimoProgresso) return;
        _ultimoProgresso = secondi;
        Json p = Json::object();
        p["progressToken"] = _progresso;
        p["progress"] = secondi;
        // Integer division, so for example an attesaMs of 90500 reports a total of 90.
        p["total"] = _c.attesaMs / 1000;
        p["message"] = "in attesa della decisione di una persona del gruppo (codice di sessione " + _s.codice() + ")";
        _invia({{"jsonrpc", "2.0"}, {"method", "notifications/progress"}, {"params", p}});
    }

    std::shared_ptr<const olmavanti::Firmatario> _io() { return chiaveDelComputer(_c); }

    Json _elencaVoci(const Json& a) {
        const std::optional<std::string> progetto = testoFacoltativo(a, "progetto");
        // The names catalogue is requested like a secret, through the same approval path. A
        // progetto of "web" asks for "web/@nomi", while no progetto or an empty one asks for
        // "@nomi".
        const std::string voce = progetto && !progetto->empty() ? *progetto + "/@nomi" : "@nomi";
        const auto io = _io();
        std::vector<Riferimento> r = {{"NOMI", voce, "nomi"}};
        Concessione c = concedi(_c, *io, _s, r, testoFacoltativo(a, "motivo").value_or("sapere quale voce chiedere"),
                                _etichetta, [this](long s) { _giro(s); });
        Json esito = comeEsito(c.decisioni[0], voce, _s.codice());
        // A refusal or expiry returns only the decision, without isError.
        if (c.codice != 0) return risultato(esito["descrizione"].get<std::string>(), esito);
        // The catalogue holds names, never values: it may be shown.
        Json voci = jsonOScarto(std::string(c.variabili[0].valore));
        // A value that does not parse as a JSON array is reported as an empty list.
        if (!voci.is_array()) voci = Json::array();
        esito["voci"] = voci;
        return risultato(voci.dump(), esito);
    }

    Json _chiediVoce(const Json& a) {
        // All arguments are checked before anything is sent to the group.
        const std::string voce = testoObbligato(a, "voce");
        const std::vector<std::string> campi = listaTesti(a, "campi");
        const std::string motivo = testoObbligato(a, "motivo");
        const bool rivela = booleano(a, "rivela", false);
        const auto io = _io();
        std::vector<Inviata> inviate;
        inviate.push_back(inviaRichiesta(_c, *io, _s, {voce, campi, motivo, _etichetta, std::nullopt}));
        std::cerr << "richiesta " << inviate[0].id << " inviata; codice di sessione: " << _s.codice() << std::endl;
        Decisione d;
        // The callback fires for each decided request. With a single request, index 0 is the only
        // one, so it fills d.
        attendiTutte(
            _c, *io, inviate, [this](long s) { _giro(s); },
            [&](std::size_t) {
                d = decisione(_c, inviate[0], _s);
                std::cerr << "«" << voce << "»: " << d.descrizione() << std::endl;
            });
        Json esito = comeEsito(d, voce, _s.codice());
        esito["richiesta"] = inviate[0].id;
        std::string testo = esito["descrizione"].get<std::string>();
        if (d.tipo == Decisione::Tipo::approvata) {
            // Without rivela, the agent gets only the names of the granted fields, never their
            // values.
            if (rivela) {
                esito["valori"] = d.valori;
                testo += "\n" + d.valori.dump();
            } else {
                Json nomi = Json::array();
                for (const auto& [k, v] : d.valori.items()) nomi.push_back(k);
                esito["campi"] = nomi;
                testo += "\ncampi concessi: " + nomi.dump() +
                         " (valori non mostrati: usa esegui_con_voci, o rivela: true se servono davvero)";
            }
        }
        // risultato takes its argument by value, so r holds its own copy of esito. cancella then
        // acts only on this local copy.
        Json r = risultato(testo, esito);
        cancella(esito);
        return r;
    }

    Json _esegui(const Json& a) {
        const std::vector<std::string> comando = listaTesti(a, "comando");
        auto v = a.find("variabili");
        if (v == a.end() || !v->is_object() || v->empty())
            throw ErroreStrumento("«variabili» deve essere un oggetto non vuoto NOME → VOCE#CAMPO");
        std::vector<Riferimento> riferimenti;
        // Each entry NAME → "VOCE#CAMPO" is rebuilt as "NAME=VOCE#CAMPO" for leggiRiferimento. For
        // example, {"TOKEN": "api#password"} becomes "TOKEN=api#password". A usage error from that
        // parse becomes a tool error.
        for (const auto& [nome, rif] : v->items()) {
            if (!rif.is_string())
                throw ErroreStrumento("«variabili»: il valore di " + nome + " deve essere VOCE#CAMPO");
            try {
                riferimenti.push_back(leggiRiferimento(nome + "=" + rif.get<std::string>(), false, "variabili: "));
            } catch (const Uso& e) {
                throw ErroreStrumento(e.what());
            }
        }
        const std::string motivo = testoFacoltativo(a, "motivo").value_or("esegue " + comando[0]);
        const auto io = _io();
        Concessione c = concedi(_c, *io, _s, riferimenti, motivo, _etichetta, [this](long s) { _giro(s); });
        Json esiti = Json::array();
        for (std::size_t k = 0; k < c.voci.size(); ++k)
            esiti.push_back(comeEsito(c.decisioni[k], c.voci[k], _s.codice()));
        // If any reference is not approved, the command does not run. The message names each entry
        // that was not approved, with its reason.
        if (c.codice != 0) {
            std::string perche = "comando non eseguito:";
            for (const Json& e : esiti)
                if (e["esito"] != "approvata")
                    perche += " «" + e["voce"].get<std::string>() + "» " + e["descrizione"].get<std::string>() + ";";
            return risultato(perche, {{"eseguito", false}, {"voci", esiti}}, true);
        }
        std::string uscita, errori;
        bool troncata = false;
        auto accumula = [&](std::string& dove) {
            return [&dove, &troncata](std::string_view s) {
                // Caps each stream at kUscitaMassima. For example, with 250 KiB already kept and a
                // 10 KiB chunk arriving, only 6 KiB is appended and troncata is set. Once the
                // stream is full, later chunks append nothing.
                if (dove.size() + s.size() > kUscitaMassima) {
                    s = s.substr(0, kUscitaMassima - std::min(kUscitaMassima, dove.size()));
                    troncata = true;
                }
                dove.append(s);
            };
        };
        const int codice =
            eseguiFiglio(comando, c.variabili, c.segreti, {accumula(uscita), accumula(errori)}, true, [this] {
                QCoreApplication::processEvents();
                return _annullaInCorso;
            });
        // A withdrawn call returns no result, even if the child process finished.
        if (_annullaInCorso) throw Annullata{};
        Json s = Json::object();
        s["eseguito"] = true;
        s["codice_uscita"] = codice;
        s["uscita"] = uscita;
        s["errori"] = errori;
        s["troncata"] = troncata;
        s["voci"] = esiti;
        std::string testo =
            "codice d'uscita " + std::to_string(codice) + "\n--- uscita ---\n" + uscita + "\n--- errori ---\n" + errori;
        return risultato(testo, s);
    }

    Json _proponi(const Json& a) {
        auto azioni = a.find("azioni");
        if (azioni == a.end() || !azioni->is_array() || azioni->empty())
            throw ErroreStrumento("«azioni» deve essere una lista non vuota di {\"tipo\", \"dati\"}");
        // Every action is checked before any is proposed, so one bad entry means nothing is sent.
        for (const Json& x : *azioni)
            if (!x.is_object() || !x.contains("tipo") || !x["tipo"].is_string() || !x.contains("dati") ||
                !x["dati"].is_object())
                throw ErroreStrumento("ogni azione è un oggetto {\"tipo\": testo, \"dati\": oggetto}");
        const std::string motivo = testoObbligato(a, "motivo");
        const bool attendi = booleano(a, "attendi", true);
        const auto io = _io();
        int codice = 0;
        Json out =
            proponiAzioni(_c, *io, _s, *azioni, motivo, _etichetta, attendi, codice, [this](long s) { _giro(s); });
        return risultato(out.dump(), out);
    }

    const Contesto& _c;
    Sessione _s;
    std::string _etichetta;
    // Bytes after the last newline read so far.
    std::string _buffer;
    // Messages waiting for _gestisci, in arrival order.
    std::deque<Json> _coda;
    // True while _prossimo is draining the queue.
    bool _occupato = false;
    // Set once standard input has ended.
    bool _chiuso = false;
    // The id of the tools/call being handled, if any.
    std::optional<Json> _inCorso;
    bool _annullaInCorso = false;
    // The client's progressToken for the running call, or null when it gave none.
    Json _progresso;
    long _ultimoProgresso = -1;
};

}  // namespace

// The label identifies this agent to the person who approves a request, and defaults to "agente
// via MCP".
int serviMcp(const Contesto& c, const std::optional<std::string>& fileSessione,
             const std::optional<std::string>& etichetta) {
    Server s(c, sessioneDa(fileSessione), etichetta.value_or("agente via MCP"));
    return s.servi();
}

}  // namespace chiave
