// chiave: the agent's side. It pairs this computer with the group, asks for vault items through
// the relay and opens the sealed answers, runs commands with granted values without showing them,
// sends proposals, and serves all this to an agent over MCP. See README.md.
//
//   chiave abbina --nome NOME [--persona EMAIL]
//   chiave chiedi VOCE --campi CAMPI --motivo TESTO [--token FILE] [--sessione FILE] [--etichetta T]
//   chiave esegui [--motivo T] [--sessione FILE] (--env NOME=VOCE#CAMPO | --file-env FILE)... -- COMANDO ARG...
//   chiave proponi FILE --motivo TESTO [--sessione FILE] [--etichetta T] [--non-attendere]
//   chiave mcp [--sessione FILE] [--etichetta T]
//   common options: --postino URL, --cartella DIR, --attesa SECONDI
#include <sodium.h>

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "agente.h"
#include "core/proto/protocollo.h"
#include "core/stato/stato.h"
#include "core/proto/segreto.h"
#include "esegui.h"
#include "file_privati.h"
#include "mcp.h"
#include "rete.h"

namespace chiave {
namespace {

using olmavanti::b64u;
using olmavanti::Bytes;
using olmavanti::Firmatario;
using olmavanti::Json;
using olmavanti::Protocollo;
using olmavanti::Segreto;
using olmavanti::Sodio;
using olmavanti::ub64u;

// Printed to standard output by --aiuto or --help, and to standard error after every usage error.
const char* const kUso =
    "uso:\n"
    "  chiave abbina --nome NOME [--persona EMAIL]\n"
    "  chiave chiedi VOCE --campi CAMPI --motivo TESTO [--token FILE] [--sessione FILE] [--etichetta TESTO]\n"
    "  chiave esegui [--motivo TESTO] [--sessione FILE] [--etichetta TESTO]\n"
    "                (--env NOME=VOCE#CAMPO | --file-env FILE)... -- COMANDO [ARG...]\n"
    "  chiave proponi FILE --motivo TESTO [--sessione FILE] [--etichetta TESTO] [--non-attendere]\n"
    "  chiave mcp [--sessione FILE] [--etichetta TESTO]\n"
    "opzioni comuni:\n"
    "  --postino URL      il postino (predefinito $OLMAVANTI_POSTINO, altrimenti http://127.0.0.1:47017)\n"
    "  --cartella DIR     dove tenere chiave, sessioni e token (predefinita $OLMAVANTI_CHIAVE,\n"
    "                     altrimenti <configurazione utente>/olmavanti-chiave)\n"
    "  --attesa SECONDI   quanto aspettare una conferma o una risposta (predefiniti 600)\n"
    "CAMPI: nomi separati da virgole: username, password, uri, notes, totp, * (tutti i campi\n"
    "personalizzati) o il nome di un campo personalizzato.\n"
    "esegui: chiede ogni voce una volta sola (tutti i suoi campi insieme), poi avvia COMANDO con le\n"
    "  variabili nel suo ambiente; nessun valore viene stampato né scritto: nell'uscita del comando\n"
    "  ogni valore (anche in base64 o codificato per URL) diventa [nascosto]. Esce con il codice del\n"
    "  comando (128+N se finito dal segnale N). Il file di --file-env ha righe\n"
    "  NOME=olmavanti://VOCE#CAMPO, commenti (#) e righe vuote.\n"
    "mcp: serve gli strumenti elenca_voci, chiedi_voce, esegui_con_voci e proponi_modifiche a un agente\n"
    "  via MCP su standard input e output (JSON-RPC, un messaggio per riga).\n"
    "Esce con 0 se riuscito, 1 per un errore, 2 per un uso sbagliato, 3 se rifiutato, 4 se scaduto.\n";

// The command line split up: words that are not options, the last value of each option, and every
// --env in order.
struct Argomenti {
    std::vector<std::string> posizionali;
    std::map<std::string, std::string> opzioni;
    std::vector<std::string> ambienti;  // every --env, in order
    std::vector<std::string> comando;   // what follows "--"
    bool nonAttendere = false;
};

// Parsing starts at index 1 to skip the program name. Everything after the first "--" belongs to
// the child command, even words that look like options.
Argomenti leggiArgomenti(const QStringList& args) {
    static const std::vector<std::string> conValore = {"--nome",     "--persona",  "--campi",     "--motivo",
                                                       "--token",    "--sessione", "--etichetta", "--postino",
                                                       "--cartella", "--attesa",   "--file-env"};
    Argomenti a;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const std::string x = args[i].toStdString();
        if (x == "--") {
            for (++i; i < args.size(); ++i) a.comando.push_back(args[i].toStdString());
            break;
        }
        if (x == "--aiuto" || x == "--help") {
            std::cout << kUso;
            // Esito carries exit code 0 up to main, which returns it without printing anything
            // else.
            throw Esito{0};
        }
        if (x == "--non-attendere") {
            a.nonAttendere = true;
        } else if (x == "--env") {
            // --env is kept apart from the map because it may be given many times, and each one
            // counts.
            if (i + 1 >= args.size()) throw Uso(x + " vuole un valore");
            a.ambienti.push_back(args[++i].toStdString());
        } else if (x.rfind("--", 0) == 0) {
            if (std::find(conValore.begin(), conValore.end(), x) == conValore.end())
                throw Uso("opzione sconosciuta: " + x);
            if (i + 1 >= args.size()) throw Uso(x + " vuole un valore");
            // A repeated option overwrites the earlier one, so the last one given wins.
            a.opzioni[x] = args[++i].toStdString();
        } else {
            a.posizionali.push_back(x);
        }
    }
    return a;
}

std::optional<std::string> opzione(const Argomenti& a, const char* nome) {
    auto it = a.opzioni.find(nome);
    if (it == a.opzioni.end()) return std::nullopt;
    return it->second;
}

// An option given with an empty value counts as missing.
std::string obbligata(const Argomenti& a, const char* nome) {
    auto v = opzione(a, nome);
    if (!v || v->empty()) throw Uso(std::string("manca ") + nome);
    return *v;
}

// An environment variable that is set but empty counts as unset, so the fallback is used.
std::string ambiente(const char* nome, const std::string& altrimenti) {
    const char* v = std::getenv(nome);
    return v && *v ? std::string(v) : altrimenti;
}

// A long wait says now and then that it is still waiting, and for how much longer.
class Promemoria {
public:
    // Timing uses steady_clock, so a change to the wall clock does not shift the reminders.
    explicit Promemoria(int attesaMs) : _inizio(std::chrono::steady_clock::now()), _attesaMs(attesaMs) {}
    void forse() {
        const auto passati =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - _inizio).count();
        // The first line appears after 30 s. Each later one comes 30 s after the last, whatever
        // the gap between calls. Example: a call at 31 s prints and sets the next one for 61 s.
        if (passati < _prossimo) return;
        _prossimo = passati + kOgni;
        std::cerr << "ancora in attesa: " << passati << " s su " << _attesaMs / 1000 << " (Ctrl-C per smettere)"
                  << std::endl;
    }

private:
    static constexpr long kOgni = 30;
    std::chrono::steady_clock::time_point _inizio;
    int _attesaMs;
    long _prossimo = kOgni;
};

// ---- commands ----

int abbina(const Contesto& c, const Argomenti& a) {
    // Pairing: keeps or makes this computer's signing key, files a signed request with the relay,
    // shows the code, then polls until a group device approves it, the relay forgets it, or the
    // wait ends.
    const std::string nome = obbligata(a, "--nome");
    // The relay keeps and forwards the person exactly as signed: sign it in its normal form.
    std::optional<std::string> persona = opzione(a, "--persona");
    if (persona) persona = olmavanti::normEmail(*persona);
    cartellaPrivata(c.cartella);
    // The key is made once and kept: pairing again reuses it.
    std::shared_ptr<const Firmatario> io;
    // Only the file's existence is checked here; chiaveDelComputer then loads the key from it.
    if (leggiPrivato(c.fileChiave())) {
        io = chiaveDelComputer(c);
    } else {
        // The 32-byte seed lives in a Segreto, and only the seed is stored; the key pair is
        // rebuilt from it.
        Segreto seme(32);
        randombytes_buf(seme.data(), 32);
        io = Firmatario::daSeme(Sodio::contesto(), seme.vista());
        Json j = Json::object();
        j["seme"] = b64u(seme.vista());
        j["pub"] = io->pub();
        j["nome"] = nome;
        std::string testo = j.dump();
        scriviPrivato(c.fileChiave(), testo);
        // The JSON text held the seed in base64, so it is wiped once it has been written to disk.
        sodium_memzero(testo.data(), testo.size());
    }
    Json corpo = Json::object();
    corpo["tipo"] = "host";
    corpo["pub"] = io->pub();
    corpo["nome"] = nome;
    if (persona) corpo["persona"] = *persona;
    // The signature covers the same type, key, name and person that are sent; the empty argument
    // is a field a host does not have.
    corpo["firma"] =
        b64u(io->firma(Protocollo::messaggioAbbinamento("host", io->pub(), nome, "", persona.value_or(""))));
    const Json r = oggetto(chiama("POST", c.postino, "/v1/abbinamenti", corpo));
    // Both fields must be strings before the get<std::string>() calls below, which would otherwise
    // throw a less clear error.
    if (!r.contains("id") || !r["id"].is_string() || !r.contains("codice") || !r["codice"].is_string())
        throw std::runtime_error("risposta del postino non valida: mancano id o codice");
    const std::string id = r["id"].get<std::string>();
    const std::string codice = r["codice"].get<std::string>();
    // The code is derived here from the local public key, so a relay that gives a code for some
    // other key is caught before the user compares it.
    if (codice != olmavanti::codiceAbbinamento(io->pub()))
        throw std::runtime_error("il postino ha dato un codice che non è quello di questa chiave");
    std::cout << "codice: " << codice << std::endl;
    std::cerr << "confronta il codice su un dispositivo del gruppo e conferma; aspetto al più " << c.attesaMs / 1000
              << " s…" << std::endl;
    const auto fine = std::chrono::steady_clock::now() + std::chrono::milliseconds(c.attesaMs);
    Promemoria promemoria(c.attesaMs);
    for (;;) {
        promemoria.forse();
        const Risposta risposta = chiama("GET", c.postino, "/v1/abbinamenti/" + id);
        // 410 is checked before oggetto, because a gone pairing is an answer to report with exit
        // 4, not a failed call.
        if (risposta.stato == 410) {
            // The relay forgot the unconfirmed pairing: filing it again gives a fresh one.
            std::cerr << "abbinamento scaduto senza conferma: ripeti «chiave abbina»\n";
            return 4;
        }
        const Json s = oggetto(risposta);
        if (s.value("stato", "") == "approvato") {
            std::cout << "abbinato" << std::endl;
            return 0;
        }
        // The deadline is checked after each poll, so even --attesa 0 polls once.
        if (std::chrono::steady_clock::now() >= fine) {
            std::cerr << "nessuna conferma entro l'attesa\n";
            return 4;
        }
        aspetta(500);
    }
}

// Splits on commas and trims spaces only (not tabs), dropping empty parts. Example: " username,
// password ,,notes" gives username, password and notes.
std::vector<std::string> campiDa(const std::string& testo) {
    std::vector<std::string> out;
    std::string parte;
    for (std::size_t i = 0; i <= testo.size(); ++i) {
        if (i == testo.size() || testo[i] == ',') {
            const auto a = parte.find_first_not_of(' ');
            const auto b = parte.find_last_not_of(' ');
            if (a != std::string::npos) out.push_back(parte.substr(a, b - a + 1));
            parte.clear();
        } else {
            parte += testo[i];
        }
    }
    if (out.empty()) throw Uso("--campi vuole almeno un campo");
    return out;
}

// posizionali[0] is "chiedi" itself, so exactly one more word, the item, is required.
int chiedi(const Contesto& c, const Argomenti& a) {
    if (a.posizionali.size() != 2) throw Uso("chiedi vuole il nome della voce");
    Domanda d{a.posizionali[1], campiDa(obbligata(a, "--campi")), obbligata(a, "--motivo"), opzione(a, "--etichetta"),
              opzione(a, "--token")};
    const auto io = chiaveDelComputer(c);
    const Sessione s = sessioneDa(opzione(a, "--sessione"));
    std::vector<Inviata> inviate;
    inviate.push_back(inviaRichiesta(c, *io, s, std::move(d)));
    if (inAttesa(inviate[0]))
        std::cerr << "richiesta " << inviate[0].id << " inviata; codice di sessione: " << s.codice()
                  << " (confrontalo con quello sul dispositivo); aspetto la risposta…" << std::endl;
    Promemoria promemoria(c.attesaMs);
    Decisione esito;
    // There is a single request, so the completion callback always refers to inviate[0]. The
    // decision it stores is printed once the wait is over.
    attendiTutte(
        c, *io, inviate, [&](long) { promemoria.forse(); },
        [&](std::size_t) {
            esito = decisione(c, inviate[0], s);
            std::cerr << esito.descrizione() << std::endl;
        });
    // Exit codes match kUso: 4 expired, 3 refused, and only when granted are the values printed as
    // JSON on standard output.
    if (esito.tipo == Decisione::Tipo::scaduta) return 4;
    if (esito.tipo == Decisione::Tipo::rifiutata) return 3;
    std::cout << esito.valori.dump() << std::endl;
    return 0;
}

// --env references come first in order, then the file's lines. A variable named twice, across both
// sources, is a usage error.
std::vector<Riferimento> riferimentiDa(const Argomenti& a) {
    std::vector<Riferimento> out;
    for (const std::string& e : a.ambienti) out.push_back(leggiRiferimento(e, false, "--env: "));
    if (auto f = opzione(a, "--file-env"))
        for (Riferimento& r : leggiFileAmbiente(*f)) out.push_back(std::move(r));
    for (std::size_t i = 0; i < out.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (out[i].nome == out[j].nome) throw Uso("variabile data due volte: " + out[i].nome);
    if (out.empty()) throw Uso("esegui vuole almeno un --env NOME=VOCE#CAMPO o un --file-env FILE");
    return out;
}

int esegui(const Contesto& c, const Argomenti& a) {
    // Only the word "esegui" may come before "--"; any other word would be lost, so it is refused.
    if (a.posizionali.size() != 1) throw Uso("esegui: il comando va dopo --");
    if (a.comando.empty()) throw Uso("esegui vuole il comando dopo --");
    const std::vector<Riferimento> riferimenti = riferimentiDa(a);
    // Without --motivo, the reason sent is built from the program name.
    const std::string motivo = opzione(a, "--motivo").value_or("esegue " + a.comando[0]);
    const auto io = chiaveDelComputer(c);
    const Sessione s = sessioneDa(opzione(a, "--sessione"));
    Promemoria promemoria(c.attesaMs);
    Concessione valori =
        concedi(c, *io, s, riferimenti, motivo, opzione(a, "--etichetta"), [&](long) { promemoria.forse(); });
    // A refusal (3) or expiry (4) ends here, before anything is started.
    if (valori.codice != 0) return valori.codice;
    // The values live until the child ends; Concessione wipes them when it goes.
    return eseguiFiglio(a.comando, valori.variabili, valori.segreti, usciteDiQuestoProcesso(), false);
}

// Reads the actions file, which may be a bare array or an object holding "azioni", and sends it
// through proponiAzioni. The exit code comes back through `codice` while the JSON result goes to
// standard output.
int proponi(const Contesto& c, const Argomenti& a) {
    if (a.posizionali.size() != 2) throw Uso("proponi vuole il file delle azioni");
    const std::string file = a.posizionali[1];
    const std::string motivo = obbligata(a, "--motivo");
    QFile f(QString::fromStdString(file));
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("impossibile leggere " + file);
    const QByteArray testo = f.readAll();
    Json azioni = jsonOScarto(std::string_view(testo.constData(), static_cast<std::size_t>(testo.size())));
    if (azioni.is_object() && azioni.contains("azioni")) azioni = azioni["azioni"];
    if (!azioni.is_array() || azioni.empty())
        throw std::runtime_error(file + ": serve una lista di azioni {\"tipo\", \"dati\"}");
    const auto io = chiaveDelComputer(c);
    const Sessione s = sessioneDa(opzione(a, "--sessione"));
    Promemoria promemoria(c.attesaMs);
    int codice = 0;
    // !nonAttendere: with --non-attendere the proposals are sent without waiting for decisions.
    const Json out = proponiAzioni(c, *io, s, azioni, motivo, opzione(a, "--etichetta"), !a.nonAttendere, codice,
                                   [&](long) { promemoria.forse(); });
    std::cout << out.dump() << std::endl;
    return codice;
}

}  // namespace
}  // namespace chiave

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    using namespace chiave;
    try {
        // Called first, before any argument is read, so a failure here is reported like any other
        // error.
        Sodio::contesto();
        const Argomenti a = leggiArgomenti(app.arguments());
        if (a.posizionali.empty()) throw Uso("manca il comando");
        Contesto c;
        // Priority is --postino, then $OLMAVANTI_POSTINO, then the local default.
        c.postino = opzione(a, "--postino").value_or(ambiente("OLMAVANTI_POSTINO", "http://127.0.0.1:47017"));
        while (!c.postino.empty() && c.postino.back() == '/') c.postino.pop_back();
        c.cartella = opzione(a, "--cartella")
                         .value_or(ambiente(
                             "OLMAVANTI_CHIAVE",
                             QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString() +
                                 "/olmavanti-chiave"));
        if (auto t = opzione(a, "--attesa")) {
            try {
                // std::stoi reads a leading number and ignores what follows it, so "10s" gives 10
                // s, while "abc" throws and becomes a usage error.
                c.attesaMs = std::stoi(*t) * 1000;
            } catch (const std::exception&) {
                throw Uso("--attesa vuole un numero di secondi");
            }
            if (c.attesaMs < 0) throw Uso("--attesa vuole un numero di secondi");
        }
        const std::string comando = a.posizionali[0];
        if (comando == "abbina") return abbina(c, a);
        if (comando == "chiedi") return chiedi(c, a);
        if (comando == "proponi") return proponi(c, a);
        if (comando == "esegui") return esegui(c, a);
        if (comando == "mcp") return serviMcp(c, opzione(a, "--sessione"), opzione(a, "--etichetta"));
        throw Uso("comando sconosciuto: " + comando);
    } catch (const Esito& e) {
        return e.codice;
    } catch (const Uso& e) {
        std::cerr << "chiave: " << e.what() << "\n" << kUso;
        return 2;
    } catch (const std::exception& e) {
        const std::string messaggio = e.what();
        std::cerr << "chiave: " << messaggio << "\n";
        // Errors about a missing pairing also get a hint on how to pair.
        if (messaggio.find("non abbinato") != std::string::npos)
            std::cerr << "abbina prima questo computer: chiave abbina --nome NOME, poi conferma il codice "
                         "su un dispositivo del gruppo\n";
        return 1;
    }
}
