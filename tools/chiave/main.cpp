// chiave: the agent's stand-in. It pairs this computer with the group, asks for vault items
// through the relay and opens the sealed answers, and sends proposals. See README.md.
//
//   chiave abbina --nome NOME [--persona EMAIL]
//   chiave chiedi VOCE --campi CAMPI --motivo TESTO [--token FILE] [--sessione FILE] [--etichetta T]
//   chiave proponi FILE --motivo TESTO [--sessione FILE] [--etichetta T] [--non-attendere]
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

#include "core/proto/protocollo.h"
#include "core/proto/segreto.h"
#include "file_privati.h"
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

const char* const kUso =
    "uso:\n"
    "  chiave abbina --nome NOME [--persona EMAIL]\n"
    "  chiave chiedi VOCE --campi CAMPI --motivo TESTO [--token FILE] [--sessione FILE] [--etichetta TESTO]\n"
    "  chiave proponi FILE --motivo TESTO [--sessione FILE] [--etichetta TESTO] [--non-attendere]\n"
    "opzioni comuni:\n"
    "  --postino URL      il postino (predefinito $OLMAVANTI_POSTINO, altrimenti http://127.0.0.1:47017)\n"
    "  --cartella DIR     dove tenere chiave, sessioni e token (predefinita $OLMAVANTI_CHIAVE,\n"
    "                     altrimenti <configurazione utente>/olmavanti-chiave)\n"
    "  --attesa SECONDI   quanto aspettare una conferma o una risposta (predefiniti 600)\n"
    "CAMPI: nomi separati da virgole: username, password, uri, notes, totp, * (tutti i campi\n"
    "personalizzati) o il nome di un campo personalizzato.\n"
    "Esce con 0 se riuscito, 1 per un errore, 2 per un uso sbagliato, 3 se rifiutato, 4 se scaduto.\n";

struct Uso : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct Esito {
    int codice;
};

struct Argomenti {
    std::vector<std::string> posizionali;
    std::map<std::string, std::string> opzioni;
    bool nonAttendere = false;
};

Argomenti leggiArgomenti(const QStringList& args) {
    static const std::vector<std::string> conValore = {"--nome",     "--persona",  "--campi",     "--motivo",
                                                       "--token",    "--sessione", "--etichetta", "--postino",
                                                       "--cartella", "--attesa"};
    Argomenti a;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const std::string x = args[i].toStdString();
        if (x == "--aiuto" || x == "--help") {
            std::cout << kUso;
            throw Esito{0};
        }
        if (x == "--non-attendere") {
            a.nonAttendere = true;
        } else if (x.rfind("--", 0) == 0) {
            if (std::find(conValore.begin(), conValore.end(), x) == conValore.end())
                throw Uso("opzione sconosciuta: " + x);
            if (i + 1 >= args.size()) throw Uso(x + " vuole un valore");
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

std::string obbligata(const Argomenti& a, const char* nome) {
    auto v = opzione(a, nome);
    if (!v || v->empty()) throw Uso(std::string("manca ") + nome);
    return *v;
}

std::string ambiente(const char* nome, const std::string& altrimenti) {
    const char* v = std::getenv(nome);
    return v && *v ? std::string(v) : altrimenti;
}

std::string idCasuale(std::size_t byte = 16) {
    Bytes b(byte);
    randombytes_buf(b.data(), b.size());
    return b64u(b);
}

// ---- what is kept on disk ----

struct Contesto {
    Protocollo p{Sodio::contesto()};
    std::string postino;
    std::string cartella;
    int attesaMs = 600000;
    std::string fileChiave() const { return cartella + "/chiave.json"; }
};

// A 32-byte secret kept as base64url in a private JSON file, into guarded memory.
Segreto segretoDa(const Json& j, const char* campo, const std::string& percorso) {
    if (!j.contains(campo) || !j[campo].is_string()) throw std::runtime_error(percorso + " non è valido");
    Bytes b = ub64u(j[campo].get<std::string>());
    if (b.size() != 32) {
        sodium_memzero(b.data(), b.size());
        throw std::runtime_error(percorso + " non è valido");
    }
    Segreto s(b.data(), b.size());
    sodium_memzero(b.data(), b.size());
    return s;
}

std::shared_ptr<const Firmatario> chiaveDelComputer(const Contesto& c) {
    auto testo = leggiPrivato(c.fileChiave());
    if (!testo) throw std::runtime_error("questo computer non ha ancora una chiave: prima «chiave abbina»");
    const Json j = jsonOScarto(*testo);
    if (!j.is_object()) throw std::runtime_error(c.fileChiave() + " non è valido");
    const Segreto seme = segretoDa(j, "seme", c.fileChiave());
    return Firmatario::daSeme(Sodio::contesto(), seme.vista());
}

// An agent session: an X25519 key pair to which answers are sealed.
struct Sessione {
    std::string id;
    Bytes pub;
    Segreto segreta;
};

Sessione sessioneDa(const std::optional<std::string>& file) {
    if (file) {
        if (auto t = leggiPrivato(*file)) {
            const Json j = jsonOScarto(*t);
            if (!j.is_object() || !j.contains("id") || !j["id"].is_string() || !j.contains("pub") ||
                !j["pub"].is_string())
                throw std::runtime_error(*file + " non è una sessione valida");
            Sessione s{j["id"].get<std::string>(), ub64u(j["pub"].get<std::string>()), segretoDa(j, "segreta", *file)};
            if (s.pub.size() != crypto_box_PUBLICKEYBYTES)
                throw std::runtime_error(*file + " non è una sessione valida");
            return s;
        }
    }
    Sessione s{idCasuale(), Bytes(crypto_box_PUBLICKEYBYTES), Segreto(crypto_box_SECRETKEYBYTES)};
    crypto_box_keypair(s.pub.data(), s.segreta.data());
    if (file) {
        Json j = Json::object();
        j["id"] = s.id;
        j["pub"] = b64u(s.pub);
        j["segreta"] = b64u(s.segreta.vista());
        std::string testo = j.dump();
        scriviPrivato(*file, testo);
        sodium_memzero(testo.data(), testo.size());
    }
    return s;
}

Json bustaSessione(const Contesto& c, const Firmatario& io, const Sessione& s,
                   const std::optional<std::string>& etichetta) {
    Json d = Json::object();
    d["host"] = io.pub();
    d["id"] = s.id;
    d["pub"] = b64u(s.pub);
    if (etichetta) d["etichetta"] = *etichetta;
    return c.p.busta("sessione", d, io);
}

// Opens a sealed box addressed to (pub, segreta): the JSON object inside.
Json apriSigillo(const std::string& sigillo, std::span<const unsigned char> pub, const Segreto& segreta) {
    const Bytes c = ub64u(sigillo);
    if (c.size() < crypto_box_SEALBYTES) throw std::runtime_error("sigillo non valido");
    Segreto chiaro(c.size() - crypto_box_SEALBYTES);
    if (crypto_box_seal_open(chiaro.data(), c.data(), c.size(), pub.data(), segreta.vista().data()) != 0)
        throw std::runtime_error("sigillo non apribile con questa sessione");
    const auto v = chiaro.vista();
    Json j = jsonOScarto(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
    if (!j.is_object()) throw std::runtime_error("sigillo non valido: dentro non c'è un oggetto JSON");
    return j;
}

// A long wait says now and then that it is still waiting, and for how much longer.
class Promemoria {
public:
    explicit Promemoria(int attesaMs) : _inizio(std::chrono::steady_clock::now()), _attesaMs(attesaMs) {}
    void forse() {
        const auto passati =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - _inizio).count();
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

// Waits for a signed read of `percorso` to leave the state "in_attesa".
Json attendi(const Contesto& c, const Firmatario& io, const std::string& percorso) {
    const auto fine = std::chrono::steady_clock::now() + std::chrono::milliseconds(c.attesaMs);
    Promemoria promemoria(c.attesaMs);
    for (;;) {
        promemoria.forse();
        const Json r = oggetto(chiama("GET", c.postino, percorso, std::nullopt,
                                      {{"X-Olmavanti-Firma", c.p.intestazioneAuth(io, percorso)}}));
        if (r.value("stato", "") != "in_attesa") return r;
        if (std::chrono::steady_clock::now() >= fine) {
            std::cerr << "nessuna risposta entro l'attesa\n";
            throw Esito{4};
        }
        aspetta(500);
    }
}

// ---- commands ----

int abbina(const Contesto& c, const Argomenti& a) {
    const std::string nome = obbligata(a, "--nome");
    const std::optional<std::string> persona = opzione(a, "--persona");
    cartellaPrivata(c.cartella);
    // The key is made once and kept: pairing again reuses it.
    std::shared_ptr<const Firmatario> io;
    if (leggiPrivato(c.fileChiave())) {
        io = chiaveDelComputer(c);
    } else {
        Segreto seme(32);
        randombytes_buf(seme.data(), 32);
        io = Firmatario::daSeme(Sodio::contesto(), seme.vista());
        Json j = Json::object();
        j["seme"] = b64u(seme.vista());
        j["pub"] = io->pub();
        j["nome"] = nome;
        std::string testo = j.dump();
        scriviPrivato(c.fileChiave(), testo);
        sodium_memzero(testo.data(), testo.size());
    }
    Json corpo = Json::object();
    corpo["tipo"] = "host";
    corpo["pub"] = io->pub();
    corpo["nome"] = nome;
    if (persona) corpo["persona"] = *persona;
    corpo["firma"] =
        b64u(io->firma(Protocollo::messaggioAbbinamento("host", io->pub(), nome, "", persona.value_or(""))));
    const Json r = oggetto(chiama("POST", c.postino, "/v1/abbinamenti", corpo));
    if (!r.contains("id") || !r["id"].is_string() || !r.contains("codice") || !r["codice"].is_string())
        throw std::runtime_error("risposta del postino non valida: mancano id o codice");
    const std::string id = r["id"].get<std::string>();
    const std::string codice = r["codice"].get<std::string>();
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
        if (std::chrono::steady_clock::now() >= fine) {
            std::cerr << "nessuna conferma entro l'attesa\n";
            return 4;
        }
        aspetta(500);
    }
}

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

// Where a token for this item is kept when --token is not given.
std::string fileTokenPredefinito(const Contesto& c, const std::string& voce) {
    unsigned char h[crypto_generichash_BYTES];
    crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(voce.data()), voce.size(), nullptr, 0);
    return c.cartella + "/token-" + b64u(std::span<const unsigned char>(h, 9)) + ".json";
}

int chiedi(const Contesto& c, const Argomenti& a) {
    if (a.posizionali.size() != 2) throw Uso("chiedi vuole il nome della voce");
    const std::string voce = a.posizionali[1];
    const std::vector<std::string> campi = campiDa(obbligata(a, "--campi"));
    const std::string motivo = obbligata(a, "--motivo");
    const std::optional<std::string> fileToken = opzione(a, "--token");
    const auto io = chiaveDelComputer(c);
    const Sessione s = sessioneDa(opzione(a, "--sessione"));

    // A token kept from an earlier approval: the request is signed with it too.
    std::optional<olmavanti::ChiaviToken> token;
    if (fileToken) {
        if (auto t = leggiPrivato(*fileToken)) {
            const Json j = jsonOScarto(*t);
            if (!j.is_object()) throw std::runtime_error(*fileToken + " non è un token valido");
            const Segreto grezzo = segretoDa(j, "token", *fileToken);
            token = c.p.tokenChiavi(grezzo.vista());
        }
    }

    const std::string id = idCasuale();
    Json d = Json::object();
    d["id"] = id;
    d["voce"] = voce;
    d["sessione"] = bustaSessione(c, *io, s, opzione(a, "--etichetta"));
    d["creata"] = olmavanti::adesso();
    if (token) d["token_firma_pub"] = token->firmatario->pub();
    d["campi"] = campi;
    d["motivo"] = motivo;
    Json corpo = Json::object();
    corpo["busta"] = c.p.busta("richiesta", d, *io);
    if (token) {
        const Bytes dati = ub64u(corpo["busta"]["dati"].get<std::string>());
        corpo["firma_token"] = b64u(token->firmatario->firma(Protocollo::messaggioToken("richiesta", dati)));
    }
    Json r = oggetto(chiama("POST", c.postino, "/v1/richieste", corpo));
    if (r.value("stato", "") == "in_attesa") {
        std::cerr << "richiesta " << id << " inviata; aspetto la risposta…" << std::endl;
        r = attendi(c, *io, "/v1/richieste/" + id);
    }
    const std::string stato = r.value("stato", "");
    if (stato == "scaduta") {
        std::cerr << "richiesta scaduta senza risposta\n";
        return 4;
    }
    if (stato != "risposta" || !r.contains("busta")) throw std::runtime_error("risposta del postino non valida");

    const Json& busta = r["busta"];
    const std::string tipo = busta.value("tipo", "");
    if (tipo == "risposta") {
        const Json esito = c.p.apri(busta, "risposta");
        if (esito.value("richiesta", "") != id) throw std::runtime_error("la risposta è per un'altra richiesta");
        if (esito.value("esito", "") != "approvata") {
            std::cerr << "richiesta rifiutata";
            if (esito.contains("nota") && esito["nota"].is_string())
                std::cerr << ": " << esito["nota"].get<std::string>();
            std::cerr << "\n";
            return 3;
        }
        const Json valori = apriSigillo(esito.value("sigillo", ""), s.pub, s.segreta);
        if (valori.value("richiesta", "") != id) throw std::runtime_error("il sigillo è per un'altra richiesta");
        if (valori.contains("token") && valori["token"].is_string()) {
            const std::string dove = fileToken ? *fileToken : fileTokenPredefinito(c, voce);
            cartellaPrivata(c.cartella);
            Json t = Json::object();
            t["token"] = valori["token"];
            t["voce"] = esito.value("voce", voce);
            t["permesso"] = esito.value("permesso", Json());
            std::string testo = t.dump();
            scriviPrivato(dove, testo);
            sodium_memzero(testo.data(), testo.size());
            std::cerr << "token salvato in " << dove << "\n";
        }
        std::cout << valori.value("campi", Json::object()).dump() << std::endl;
        return 0;
    }
    if (tipo == "deposito") {
        // Values kept by the relay under a lasting permission, sealed to this session or token.
        const Json dep = c.p.apri(busta, "deposito");
        const std::string bustaPub = dep.value("busta_pub", "");
        Json valori;
        if (bustaPub == b64u(s.pub))
            valori = apriSigillo(dep.value("sigillo", ""), s.pub, s.segreta);
        else if (token && bustaPub == b64u(token->bustaPub))
            valori = apriSigillo(dep.value("sigillo", ""), token->bustaPub, token->bustaSegreta);
        else
            throw std::runtime_error("deposito sigillato per un'altra sessione");
        std::cerr << "servita dal permesso " << dep.value("permesso", "") << "\n";
        // A deposit holds every field of its permission: only those asked are printed.
        const Json tutti = valori.value("campi", Json::object());
        Json chiesti = Json::object();
        const bool tuttiIPersonalizzati = std::find(campi.begin(), campi.end(), "*") != campi.end();
        for (const auto& [k, v] : tutti.items())
            if (tuttiIPersonalizzati || std::find(campi.begin(), campi.end(), k) != campi.end()) chiesti[k] = v;
        std::cout << chiesti.dump() << std::endl;
        return 0;
    }
    throw std::runtime_error("risposta del postino non valida: busta di tipo «" + tipo + "»");
}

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
    const std::string id = idCasuale();
    Json d = Json::object();
    d["id"] = id;
    d["sessione"] = bustaSessione(c, *io, s, opzione(a, "--etichetta"));
    d["creata"] = olmavanti::adesso();
    d["azioni"] = azioni;
    d["motivo"] = motivo;
    Json corpo = Json::object();
    corpo["busta"] = c.p.busta("proposta", d, *io);
    oggetto(chiama("POST", c.postino, "/v1/proposte", corpo));
    std::cerr << "proposta " << id << " inviata" << std::endl;
    if (a.nonAttendere) {
        std::cout << Json{{"proposta", id}}.dump() << std::endl;
        return 0;
    }
    const Json r = attendi(c, *io, "/v1/proposte/" + id);
    Json out = Json::object();
    out["proposta"] = id;
    out["esito"] = r.value("stato", "");
    if (r.contains("da")) out["da"] = r["da"];
    std::cout << out.dump() << std::endl;
    const std::string esito = out["esito"].get<std::string>();
    return esito == "approvata" ? 0 : esito == "negata" ? 3 : 4;
}

}  // namespace
}  // namespace chiave

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    using namespace chiave;
    try {
        Sodio::contesto();
        const Argomenti a = leggiArgomenti(app.arguments());
        if (a.posizionali.empty()) throw Uso("manca il comando");
        Contesto c;
        c.postino = opzione(a, "--postino").value_or(ambiente("OLMAVANTI_POSTINO", "http://127.0.0.1:47017"));
        while (!c.postino.empty() && c.postino.back() == '/') c.postino.pop_back();
        c.cartella = opzione(a, "--cartella")
                         .value_or(ambiente(
                             "OLMAVANTI_CHIAVE",
                             QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString() +
                                 "/olmavanti-chiave"));
        if (auto t = opzione(a, "--attesa")) {
            try {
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
        throw Uso("comando sconosciuto: " + comando);
    } catch (const Esito& e) {
        return e.codice;
    } catch (const Uso& e) {
        std::cerr << "chiave: " << e.what() << "\n" << kUso;
        return 2;
    } catch (const std::exception& e) {
        const std::string messaggio = e.what();
        std::cerr << "chiave: " << messaggio << "\n";
        if (messaggio.find("non abbinato") != std::string::npos)
            std::cerr << "abbina prima questo computer: chiave abbina --nome NOME, poi conferma il codice "
                         "su un dispositivo del gruppo\n";
        return 1;
    }
}
