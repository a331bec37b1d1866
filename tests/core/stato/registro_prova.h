#pragma once
// Builds signed ledgers for tests, benchmarks and fuzzers, a few lines per entry.
// Header-only; needs olmavanti_stato (and so libsodium). Keys are deterministic per name:
// chiave("t1") is always the same key pair, so a test names devices rather than holding keys.
//
//   RegistroProva r;                       // clock fixed at r.adesso
//   Stato s = r.stato();
//   s.applica(r.genesi("t1", "tina@gruppo.it"));
//   s.applica(r.persona("t1", "carlo@gruppo.it", "collega", {"infra"}));
//   s.applica(r.dispositivo("t1", "c1", "carlo@gruppo.it"));
//   s.applica(r.permesso("c1", r.datiPermesso("p1", "infra/db", "*", "sessione-sempre")));
#include <sodium.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/proto/protocollo.h"
#include "core/stato/stato.h"

namespace olmavanti::prova {

class RegistroProva {
public:
    explicit RegistroProva(std::int64_t ora = 1'700'000'000) : adesso(ora), _protocollo(Sodio::contesto()) {}

    // The clock of the states made here (and the "creato" of new entries); tests move it.
    std::int64_t adesso;

    const Protocollo& protocollo() const { return _protocollo; }
    Orologio orologio() {
        return [this] { return adesso; };
    }
    Stato stato(std::optional<std::string> genesiFissata = std::nullopt) {
        return Stato(_protocollo, std::move(genesiFissata), orologio());
    }

    // Deterministic key pair of a name.
    // The seed behind it, for a program that must act as that name (its device or computer).
    static Bytes seme(const std::string& nome) {
        Bytes s(32);
        const std::string etichetta = "olmavanti/prova/" + nome;
        crypto_generichash(s.data(), s.size(), reinterpret_cast<const unsigned char*>(etichetta.data()),
                           etichetta.size(), nullptr, 0);
        return s;
    }
    const Firmatario& chiave(const std::string& nome) {
        auto it = _chiavi.find(nome);
        if (it != _chiavi.end()) return *it->second;
        auto f = Firmatario::daSeme(Sodio::contesto(), seme(nome));
        return *_chiavi.emplace(nome, std::move(f)).first->second;
    }
    std::string pub(const std::string& nome) { return chiave(nome).pub(); }

    // Any entry: `dati` signed as `tipo` by the key of `chi`, appended to `registro()`.
    Json busta(const std::string& chi, const std::string& tipo, const Json& dati) {
        Json b = _protocollo.busta(tipo, dati, chiave(chi));
        Json record = Json::object();
        record["seq"] = ++_seq;
        record["busta"] = b;
        _registro.push_back(std::move(record));
        return b;
    }

    Json genesi(const std::string& chi = "t1", const std::string& email = "tina@gruppo.it",
                const std::string& nome = "Tina") {
        Json d = Json::object();
        d["nome"] = nome;
        d["persona"] = {{"email", email}, {"nome", nome}};
        d["dispositivo"] = {{"pub", pub(chi)}, {"nome", "dispositivo " + chi}, {"piattaforma", "linux"}};
        d["creato"] = adesso;
        return busta(chi, "gruppo.genesi", d);
    }

    Json persona(const std::string& chi, const std::string& email, const std::string& ruolo = "collega",
                 const std::vector<std::string>& ambiti = {}, std::optional<std::int64_t> scade = std::nullopt,
                 std::optional<std::string> nome = std::nullopt) {
        Json d = Json::object();
        d["email"] = email;
        d["nome"] = nome ? Json(*nome) : Json(nullptr);
        d["ruolo"] = ruolo;
        d["ambiti"] = ambiti;
        d["scade"] = scade ? Json(*scade) : Json(nullptr);
        d["creato"] = adesso;
        return busta(chi, "persona+", d);
    }
    Json togliPersona(const std::string& chi, const std::string& email) {
        return busta(chi, "persona-", {{"email", email}, {"creato", adesso}});
    }

    Json ambito(const std::string& chi, const std::string& nome, std::optional<std::string> raccolta = std::nullopt) {
        Json d = Json::object();
        d["nome"] = nome;
        d["raccolta"] = raccolta ? Json(*raccolta) : Json("Progetto " + nome);
        d["creato"] = adesso;
        return busta(chi, "ambito+", d);
    }
    Json togliAmbito(const std::string& chi, const std::string& nome) {
        return busta(chi, "ambito-", {{"nome", nome}, {"creato", adesso}});
    }

    // Adds the key of the name `nuovo` as a device (for `persona`, or the signer's person).
    Json dispositivo(const std::string& chi, const std::string& nuovo,
                     std::optional<std::string> persona = std::nullopt) {
        Json d = Json::object();
        d["pub"] = pub(nuovo);
        d["nome"] = "dispositivo " + nuovo;
        d["piattaforma"] = "android";
        if (persona) d["persona"] = *persona;
        d["creato"] = adesso;
        return busta(chi, "dispositivo+", d);
    }
    Json togliDispositivo(const std::string& chi, const std::string& vecchio) {
        return busta(chi, "dispositivo-", {{"pub", pub(vecchio)}, {"creato", adesso}});
    }

    Json host(const std::string& chi, const std::string& nuovo, std::optional<std::string> persona = std::nullopt,
              const std::string& nome = "") {
        Json d = Json::object();
        d["pub"] = pub(nuovo);
        d["nome"] = nome.empty() ? "computer " + nuovo : nome;
        if (persona) d["persona"] = *persona;
        d["creato"] = adesso;
        return busta(chi, "host+", d);
    }
    Json togliHost(const std::string& chi, const std::string& vecchio) {
        return busta(chi, "host-", {{"pub", pub(vecchio)}, {"creato", adesso}});
    }

    // A "permesso+" payload. `host`: a key name, or "*". The session (or token) keys are the
    // keys of the names "sessione/<id>" (and "token/<id>"); `scade` defaults to one hour for
    // the "-minuti" modes.
    Json datiPermesso(const std::string& id, const std::string& voce, const std::string& host = "*",
                      const std::string& modo = "sessione-sempre", std::optional<std::int64_t> scade = std::nullopt) {
        const bool token = modo.rfind("token", 0) == 0;
        if (!scade && modo.ends_with("-minuti")) scade = adesso + 3600;
        Json s = Json::object();
        s["tipo"] = token ? "token" : "sessione";
        s["busta_pub"] = pub((token ? "token-busta/" : "sessione/") + id);
        s["firma_pub"] = token ? Json(pub("token/" + id)) : Json(nullptr);
        Json d = Json::object();
        d["id"] = id;
        d["voce"] = voce;
        d["host"] = host == "*" ? std::string("*") : pub(host);
        d["modo"] = modo;
        d["soggetto"] = std::move(s);
        d["scade"] = scade ? Json(*scade) : Json(nullptr);
        d["creato"] = adesso;
        d["motivo"] = "serve per il deploy";
        d["richiesta"] = "r-" + id;
        d["campi"] = {"username", "password"};
        return d;
    }
    Json permesso(const std::string& chi, const Json& dati) { return busta(chi, "permesso+", dati); }
    Json revoca(const std::string& chi, const std::string& id) {
        return busta(chi, "permesso-", {{"id", id}, {"creato", adesso}});
    }
    Json limite(const std::string& chi, const std::string& voce, const std::string& massimo) {
        return busta(chi, "limite", {{"voce", voce}, {"massimo", massimo}, {"creato", adesso}});
    }

    // Appends valid entries until the ledger holds `n` (at least 3): the life of a group with
    // two owners and a colleague joining at every round, with projects, devices, computers,
    // permissions (session and token, timed and lasting), revocations, limits, renamed people,
    // devices added and removed, computers unpaired and paired again, people removed.
    void riempi(std::size_t n) {
        auto pieno = [&] { return _registro.size() >= n; };
        if (_registro.empty()) {
            genesi("t1", "tina@gruppo.it");
            persona("t1", "ugo@gruppo.it", "titolare");
            dispositivo("t1", "u1", "ugo@gruppo.it");
        }
        for (int giro = _giri; !pieno(); giro = ++_giri) {
            const std::string g = std::to_string(giro);
            const std::string email = "collega" + g + "@gruppo.it", dev = "c" + g, pc = "hc" + g;
            const std::string p1 = "p" + g, p2 = "p" + std::to_string(giro / 2);
            const std::vector<std::function<void()>> passi = {
                [&] { ambito("t1", p1); },
                [&] {
                    persona("t1", email, "collega", {p1, p2}, adesso + 100'000'000);
                },
                [&] { dispositivo("u1", dev, email); },
                [&] { host(dev, pc); },
                [&] { permesso(dev, datiPermesso("s" + g, p1 + "/db", pc, "sessione-sempre")); },
                [&] { permesso(dev, datiPermesso("m" + g, p2 + "/api", pc, "sessione-minuti")); },
                [&] { permesso(dev, datiPermesso("k" + g, p1 + "/ci", pc, "token-minuti")); },
                [&] { permesso(dev, datiPermesso("z" + g, p1 + "/ci", pc, "token-sempre")); },
                [&] { limite("t1", p1 + "/db", "sessione-sempre"); },
                [&] { permesso("t1", datiPermesso("o" + g, p2 + "/db", "*", "sessione-minuti")); },
                [&] { revoca(dev, "m" + g); },
                [&] {
                    persona("t1", email, "collega", {p1, p2}, adesso + 100'000'000, "Collega " + g);
                },
                [&] { dispositivo(dev, dev + "b"); },
                [&] { permesso(dev + "b", datiPermesso("b" + g, p1 + "/web", pc, "token-sempre")); },
                [&] { togliDispositivo(dev, dev + "b"); },
                [&] { limite("u1", p2 + "/api", "minuti:240"); },
                [&] { togliHost(dev, pc); },
                [&] { host("u1", pc, email, "computer di " + email); },
                [&] { revoca("t1", "o" + g); },
                [&] {
                    if (giro >= 5 && giro % 2 == 1)
                        togliPersona("u1", "collega" + std::to_string(giro - 5) + "@gruppo.it");
                    else
                        ambito("t1", "extra" + g);
                },
            };
            for (const auto& passo : passi) {
                if (pieno()) break;
                passo();
            }
        }
    }

    // Every entry built so far, as ledger records {"seq", "busta"} (seq 1, 2, …).
    const Json& registro() const { return _registro; }

private:
    Protocollo _protocollo;
    std::map<std::string, std::shared_ptr<const Firmatario>> _chiavi;
    Json _registro = Json::array();
    std::int64_t _seq = 0;
    int _giri = 0;
};

}  // namespace olmavanti::prova
