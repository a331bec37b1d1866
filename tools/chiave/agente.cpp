/*
 * Carries out the agent's half of an exchange with the relay (the postino): it loads the
 * computer's signing key, loads or creates an X25519 session, signs and posts requests or
 * proposals, polls until they are decided and opens the sealed answers. A caller gets a Firmatario
 * from chiaveDelComputer and a Sessione from sessioneDa, sends with inviaRichiesta, waits with
 * attendiTutte (which calls aggiorna) and reads each outcome with decisione. Values in an answer
 * are sealed to the session's public key or a kept token's, so only the matching secret opens
 * them. Secrets are held in Segreto or wiped with sodium_memzero and cancella once used.
 */
#include "agente.h"

#include <sodium.h>

#include <chrono>
#include <ctime>
#include <iostream>

#include "file_privati.h"
#include "rete.h"

namespace chiave {

using olmavanti::b64u;
using olmavanti::Bytes;
using olmavanti::Firmatario;
using olmavanti::Json;
using olmavanti::Protocollo;
using olmavanti::Segreto;
using olmavanti::Sodio;
using olmavanti::ub64u;

// Draws `byte` random bytes from libsodium and returns them base64url-encoded; request, proposal
// and session ids all come from here.
std::string idCasuale(std::size_t byte) {
    Bytes b(byte);
    randombytes_buf(b.data(), b.size());
    return b64u(b);
}

Segreto segretoDa(const Json& j, const char* campo, const std::string& percorso) {
    // A missing or non-string field and a decoded length other than 32 give the same error, which
    // names only the file and never echoes any of the secret.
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
    // An absent key file means pairing has not happened yet and comes with a hint to run «chiave
    // abbina»; a present but malformed file is a separate error.
    auto testo = leggiPrivato(c.fileChiave());
    if (!testo) throw std::runtime_error("questo computer non ha ancora una chiave: prima «chiave abbina»");
    const Json j = jsonOScarto(*testo);
    if (!j.is_object()) throw std::runtime_error(c.fileChiave() + " non è valido");
    const Segreto seme = segretoDa(j, "seme", c.fileChiave());
    return Firmatario::daSeme(Sodio::contesto(), seme.vista());
}

Sessione sessioneDa(const std::optional<std::string>& file) {
    // A readable but malformed session file is an error rather than being replaced, while an
    // absent one falls through to make a new session and save it there.
    if (file) {
        if (auto t = leggiPrivato(*file)) {
            const Json j = jsonOScarto(*t);
            if (!j.is_object() || !j.contains("id") || !j["id"].is_string() || !j.contains("pub") ||
                !j["pub"].is_string())
                throw std::runtime_error(*file + " non è una sessione valida");
            Sessione s{j["id"].get<std::string>(), ub64u(j["pub"].get<std::string>()), segretoDa(j, "segreta", *file)};
            // The public key must decode to crypto_box_PUBLICKEYBYTES; the secret was already held
            // to 32 bytes by segretoDa.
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
        // The serialized text held the secret key in base64, so it is wiped after writing, and
        // cancella wipes the copies inside the Json.
        sodium_memzero(testo.data(), testo.size());
        cancella(j);
    }
    return s;
}

Json bustaSessione(const Contesto& c, const Firmatario& io, const Sessione& s,
                   const std::optional<std::string>& etichetta) {
    Json d = Json::object();
    // The session id and key travel inside an envelope signed by the computer key and naming it,
    // tying the session to this host.
    d["host"] = io.pub();
    d["id"] = s.id;
    d["pub"] = b64u(s.pub);
    if (etichetta) d["etichetta"] = *etichetta;
    return c.p.busta("sessione", d, io);
}

Json apriSigillo(const std::string& sigillo, std::span<const unsigned char> pub, const Segreto& segreta) {
    const Bytes c = ub64u(sigillo);
    // Checking the length first keeps c.size() - crypto_box_SEALBYTES from wrapping around when
    // the input is shorter than the seal overhead.
    if (c.size() < crypto_box_SEALBYTES) throw std::runtime_error("sigillo non valido");
    Segreto chiaro(c.size() - crypto_box_SEALBYTES);
    if (crypto_box_seal_open(chiaro.data(), c.data(), c.size(), pub.data(), segreta.vista().data()) != 0)
        throw std::runtime_error("sigillo non apribile con questa sessione");
    const auto v = chiaro.vista();
    Json j = jsonOScarto(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
    if (!j.is_object()) throw std::runtime_error("sigillo non valido: dentro non c'è un oggetto JSON");
    return j;
}

// Walks objects and arrays recursively and wipes each string in place before clearing it; numbers,
// booleans and keys are left as they are.
void cancella(Json& j) {
    if (j.is_string()) {
        auto& s = j.get_ref<std::string&>();
        sodium_memzero(s.data(), s.size());
        s.clear();
    } else if (j.is_structured()) {
        for (auto& [k, v] : j.items()) cancella(v);
    }
}

namespace {

// Where a token for this item is kept when no file is given.
std::string fileTokenPredefinito(const Contesto& c, const std::string& voce) {
    unsigned char h[crypto_generichash_BYTES];
    crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(voce.data()), voce.size(), nullptr, 0);
    // Only the first 9 bytes of the hash of the item name are used, giving a 12-character
    // base64url part in token-….json under c.cartella.
    return c.cartella + "/token-" + b64u(std::span<const unsigned char>(h, 9)) + ".json";
}

std::string testo(const Json& j, const char* campo) {
    // A missing or non-string field yields an empty string, so callers compare against expected
    // values without checking types first.
    auto it = j.find(campo);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Inviata inviaRichiesta(const Contesto& c, const Firmatario& io, const Sessione& s, Domanda domanda) {
    Inviata i{std::move(domanda), idCasuale(), std::nullopt, Json::object()};
    const Domanda& d = i.domanda;
    // A token kept from an earlier approval: the request is signed with it too.
    if (d.fileToken) {
        // A token file that does not exist yet is not an error and the request goes without a
        // token; an existing but malformed one throws.
        if (auto t = leggiPrivato(*d.fileToken)) {
            const Json j = jsonOScarto(*t);
            if (!j.is_object()) throw std::runtime_error(*d.fileToken + " non è un token valido");
            const Segreto grezzo = segretoDa(j, "token", *d.fileToken);
            i.token = c.p.tokenChiavi(grezzo.vista());
        }
    }
    Json dati = Json::object();
    dati["id"] = i.id;
    dati["voce"] = d.voce;
    dati["sessione"] = bustaSessione(c, io, s, d.etichetta);
    dati["creata"] = olmavanti::adesso();
    if (i.token) dati["token_firma_pub"] = i.token->firmatario->pub();
    dati["campi"] = d.campi;
    dati["motivo"] = d.motivo;
    Json corpo = Json::object();
    // The envelope is built before the token signature because the token signs the envelope's own
    // encoded data bytes, tagged as a "richiesta" message.
    corpo["busta"] = c.p.busta("richiesta", dati, io);
    if (i.token) {
        const Bytes grezzi = ub64u(corpo["busta"]["dati"].get<std::string>());
        corpo["firma_token"] = b64u(i.token->firmatario->firma(Protocollo::messaggioToken("richiesta", grezzi)));
    }
    // The POST reply becomes the first stato; it may already be final, for example when a deposit
    // served it, and then no polling is needed.
    i.stato = oggetto(chiama("POST", c.postino, "/v1/richieste", corpo));
    return i;
}

bool inAttesa(const Inviata& i) {
    return testo(i.stato, "stato") == "in_attesa";
}

void aggiorna(const Contesto& c, const Firmatario& io, Inviata& i) {
    const std::string percorso = "/v1/richieste/" + i.id;
    i.stato = oggetto(
        chiama("GET", c.postino, percorso, std::nullopt, {{"X-Olmavanti-Firma", c.p.intestazioneAuth(io, percorso)}}));
}

std::string quando(std::int64_t secondi) {
    const std::time_t t = static_cast<std::time_t>(secondi);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%H:%M del %d/%m/%Y", &tm);
    return buf;
}

std::string Decisione::descrizione() const {
    std::string s;
    switch (tipo) {
        case Tipo::scaduta:
            return "richiesta scaduta senza risposta";
        case Tipo::rifiutata:
            s = "richiesta rifiutata";
            if (!da.empty()) s += " da " + da;
            // The reason is left out when it only repeats who refused, i.e. when it equals
            // "rifiutata da " followed by the name already shown.
            if (!perche.empty() && perche != "rifiutata da " + da) s += ": " + perche;
            return s;
        case Tipo::approvata:
            break;
    }
    if (dalDeposito) return "servita dal permesso " + permesso + " già dato";
    s = "approvata";
    if (!da.empty()) s += " da " + da;
    if (!modo.empty()) s += " (" + modo + ")";
    // With an end time the local end is shown; without one, a mode ending in "-sempre" reads as
    // having no expiry and other modes just omit it.
    if (scade)
        s += ", valida fino alle " + quando(*scade);
    else if (!modo.empty() && modo.ends_with("-sempre"))
        s += ", senza scadenza";
    return s;
}

Decisione decisione(const Contesto& c, const Inviata& i, const Sessione& s) {
    Decisione out;
    const std::string stato = testo(i.stato, "stato");
    // An expired request returns the default Decisione, whose tipo is already scaduta.
    if (stato == "scaduta") return out;
    if (stato != "risposta" || !i.stato.contains("busta")) throw std::runtime_error("risposta del postino non valida");
    const Json& busta = i.stato["busta"];
    const std::string tipo = testo(busta, "tipo");
    if (tipo == "risposta") {
        const Json esito = c.p.apri(busta, "risposta");
        // The signed answer must name this request's id, so an answer meant for another request is
        // not taken for this one.
        if (testo(esito, "richiesta") != i.id) throw std::runtime_error("la risposta è per un'altra richiesta");
        out.da = testo(esito, "da");
        out.modo = testo(esito, "modo");
        out.permesso = testo(esito, "permesso");
        if (auto it = esito.find("scade"); it != esito.end() && it->is_number_integer())
            out.scade = it->get<std::int64_t>();
        if (testo(esito, "esito") != "approvata") {
            out.tipo = Decisione::Tipo::rifiutata;
            // Devices before the reason was added sent only a note.
            out.perche = testo(esito, "perche");
            if (out.perche.empty()) out.perche = testo(esito, "nota");
            return out;
        }
        // Only an approval carries a seal; it is opened with the session key and must itself name
        // this request's id as well.
        Json valori = apriSigillo(testo(esito, "sigillo"), s.pub, s.segreta);
        if (testo(valori, "richiesta") != i.id) {
            cancella(valori);
            throw std::runtime_error("il sigillo è per un'altra richiesta");
        }
        if (valori.contains("token") && valori["token"].is_string()) {
            // The token goes to the file the request named, else to the default path derived from
            // the item name; the folder is made private before writing.
            const std::string dove =
                i.domanda.fileToken ? *i.domanda.fileToken : fileTokenPredefinito(c, i.domanda.voce);
            cartellaPrivata(c.cartella);
            Json t = Json::object();
            t["token"] = valori["token"];
            t["voce"] = esito.value("voce", i.domanda.voce);
            t["permesso"] = esito.value("permesso", Json());
            std::string testoToken = t.dump();
            scriviPrivato(dove, testoToken);
            sodium_memzero(testoToken.data(), testoToken.size());
            cancella(t);
            std::cerr << "token salvato in " << dove << "\n";
        }
        out.tipo = Decisione::Tipo::approvata;
        // The "campi" object is moved out before the rest of the opened seal is wiped.
        if (valori.contains("campi") && valori["campi"].is_object()) out.valori = std::move(valori["campi"]);
        cancella(valori);
        return out;
    }
    if (tipo == "deposito") {
        // Values kept by the relay under a lasting permission, sealed to this session or token.
        const Json dep = c.p.apri(busta, "deposito");
        const std::string bustaPub = testo(dep, "busta_pub");
        Json valori;
        // The deposit states which public key it was sealed to: this session's, or the one derived
        // from the kept token; any other cannot be opened here.
        if (bustaPub == b64u(s.pub))
            valori = apriSigillo(testo(dep, "sigillo"), s.pub, s.segreta);
        else if (i.token && bustaPub == b64u(i.token->bustaPub))
            valori = apriSigillo(testo(dep, "sigillo"), i.token->bustaPub, i.token->bustaSegreta);
        else
            throw std::runtime_error("deposito sigillato per un'altra sessione");
        out.tipo = Decisione::Tipo::approvata;
        out.dalDeposito = true;
        out.permesso = testo(dep, "permesso");
        // A deposit holds every field of its permission: only those asked are kept.
        const auto& campi = i.domanda.campi;
        // Example: asking ["utente"] of a deposit holding utente and password keeps only utente; a
        // list containing "*" keeps every field.
        const bool tuttiIPersonalizzati = std::find(campi.begin(), campi.end(), "*") != campi.end();
        if (valori.contains("campi") && valori["campi"].is_object())
            for (auto& [k, v] : valori["campi"].items())
                if (tuttiIPersonalizzati || std::find(campi.begin(), campi.end(), k) != campi.end()) out.valori[k] = v;
        cancella(valori);
        return out;
    }
    throw std::runtime_error("risposta del postino non valida: busta di tipo «" + tipo + "»");
}

void attendiTutte(const Contesto& c, const Firmatario& io, std::vector<Inviata>& richieste,
                  const std::function<void(long)>& ogniGiro, const std::function<void(std::size_t)>& decisa) {
    const auto inizio = std::chrono::steady_clock::now();
    const auto fine = inizio + std::chrono::milliseconds(c.attesaMs);
    // dette records indexes already reported, so decisa runs at most once per request although
    // every round revisits all of them.
    std::vector<bool> dette(richieste.size(), false);
    for (;;) {
        bool qualcuna = false;
        for (std::size_t k = 0; k < richieste.size(); ++k) {
            // On the first round this sees the stati returned by the POSTs, so requests answered
            // at once are reported before any wait.
            if (inAttesa(richieste[k])) {
                qualcuna = true;
            } else if (!dette[k]) {
                dette[k] = true;
                if (decisa) decisa(k);
            }
        }
        if (!qualcuna) return;
        const auto ora = std::chrono::steady_clock::now();
        if (ora >= fine) {
            std::cerr << "nessuna risposta entro l'attesa\n";
            throw Esito{4};
        }
        // Elapsed milliseconds pick the pause below: 50 ms under 5 s, 250 ms under 30 s, then 500
        // ms; at 12 000 ms, for instance, 250 ms. ogniGiro gets whole seconds.
        const auto passati = std::chrono::duration_cast<std::chrono::milliseconds>(ora - inizio).count();
        if (ogniGiro) ogniGiro(passati / 1000);
        // A person answers within seconds, and the agent should notice at once: ask often at
        // first, then spare the relay.
        aspetta(passati < 5000 ? 50 : passati < 30000 ? 250 : 500);
        // Only requests still waiting are polled again; decided ones keep their final stato.
        for (Inviata& i : richieste)
            if (inAttesa(i)) aggiorna(c, io, i);
    }
}

Json proponiAzioni(const Contesto& c, const Firmatario& io, const Sessione& s, const Json& azioni,
                   const std::string& motivo, const std::optional<std::string>& etichetta, bool attendi, int& codice,
                   const std::function<void(long)>& ogniGiro) {
    if (!azioni.is_array() || azioni.empty())
        throw std::runtime_error("serve una lista di azioni {\"tipo\", \"dati\"}");
    const std::string id = idCasuale();
    Json d = Json::object();
    d["id"] = id;
    d["sessione"] = bustaSessione(c, io, s, etichetta);
    d["creata"] = olmavanti::adesso();
    d["azioni"] = azioni;
    d["motivo"] = motivo;
    Json corpo = Json::object();
    corpo["busta"] = c.p.busta("proposta", d, io);
    oggetto(chiama("POST", c.postino, "/v1/proposte", corpo));
    std::cerr << "proposta " << id << " inviata" << std::endl;
    Json out = Json::object();
    out["proposta"] = id;
    // Sending alone counts as success, so codice is 0 when not waiting.
    codice = 0;
    if (!attendi) return out;
    const std::string percorso = "/v1/proposte/" + id;
    const auto inizio = std::chrono::steady_clock::now();
    const auto fine = inizio + std::chrono::milliseconds(c.attesaMs);
    Json r;
    for (;;) {
        r = oggetto(chiama("GET", c.postino, percorso, std::nullopt,
                           {{"X-Olmavanti-Firma", c.p.intestazioneAuth(io, percorso)}}));
        if (testo(r, "stato") != "in_attesa") break;
        const auto ora = std::chrono::steady_clock::now();
        if (ora >= fine) {
            std::cerr << "nessuna risposta entro l'attesa\n";
            throw Esito{4};
        }
        if (ogniGiro) ogniGiro(std::chrono::duration_cast<std::chrono::seconds>(ora - inizio).count());
        aspetta(500);
    }
    out["esito"] = testo(r, "stato");
    if (r.contains("da")) out["da"] = r["da"];
    const std::string esito = out["esito"].get<std::string>();
    // "approvata" maps to 0, "negata" to 3, and any other final stato, expiry included, to 4.
    codice = esito == "approvata" ? 0 : esito == "negata" ? 3 : 4;
    return out;
}

}  // namespace chiave
