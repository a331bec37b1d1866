// vault decifra SYNC_FILE [--email E [--iterazioni N]]: prints the items of a sync answer as a
// JSON list. Standard input carries the user key (standard base64, 64 bytes) or, with --email,
// the master password, from which the user key sealed in the answer's profile is opened.
#include <sodium.h>
#include <charconv>
#include <iostream>
#include <nlohmann/json.hpp>

#include "comando.h"
#include "core/proto/protocollo.h"
#include "core/stato/stato.h"
#include "core/vault/vault.h"

namespace olmavanti::cli {
namespace {

// An absent optional string becomes JSON null rather than an empty string.
Json testoOnull(const std::optional<std::string>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// This hint is appended to both user-key errors, the undecodable one and the wrong-length one.
const char* const kComeAvereLaChiave =
    "la chiave utente è quella che il vault dà al login (64 byte in base64); "
    "senza, usa --email con la master password su standard input";

// Reads a single line only. getline drops the '\n', and the loop removes a leftover '\r' from a
// CRLF ending.
std::string rigaDaIngresso() {
    std::string riga;
    std::getline(std::cin, riga);
    while (!riga.empty() && (riga.back() == '\r' || riga.back() == '\n')) riga.pop_back();
    return riga;
}

// Trailing spaces are removed before decoding. A decoder invalid_argument is turned into
// ErroreVault with the hint, and the text is wiped on either path.
Segreto chiaveDaIngresso() {
    std::string testo = rigaDaIngresso();
    while (!testo.empty() && testo.back() == ' ') testo.pop_back();
    Bytes byte;
    try {
        byte = base64Decodifica(testo);
    } catch (const std::invalid_argument&) {
        sodium_memzero(testo.data(), testo.size());
        throw ErroreVault(std::string("chiave utente non valida: ") + kComeAvereLaChiave);
    }
    sodium_memzero(testo.data(), testo.size());
    Sodio::contesto();
    Segreto chiave(byte.data(), byte.size());
    sodium_memzero(byte.data(), byte.size());
    // The length is checked on the guarded copy, after the plain bytes are wiped. For example, a
    // 32-byte key fails here with the same message as undecodable input.
    if (chiave.size() != 64) throw ErroreVault(std::string("chiave utente non valida: ") + kComeAvereLaChiave);
    return chiave;
}

// The user key as the application gets it at login: the profile's sealed key opened with the
// key stretched from the master password.
Segreto chiaveDaPassword(const Json& risposta, const std::string& email, int iterazioni) {
    // profile.key is checked before the password is read, so a sync answer without a sealed key
    // fails without consuming standard input.
    const Json* profilo = Vault::_k(risposta, "profile");
    const Json* sigillata = profilo && profilo->is_object() ? Vault::_k(*profilo, "key") : nullptr;
    if (!sigillata || !sigillata->is_string())
        throw ErroreVault("la risposta non ha la chiave utente sigillata (profile.key): serve la chiave utente");
    std::string password = rigaDaIngresso();
    Sodio::contesto();
    // The master key comes from the password, the normalised e-mail and the iteration count. The
    // password text is wiped right after.
    const Segreto master = masterKeyQui(password, normEmail(email), iterazioni);
    sodium_memzero(password.data(), password.size());
    try {
        // Any ErroreVault from opening is reported as a wrong password, e-mail or iteration count,
        // since those cases cannot be told apart here.
        return dec2Segreto(sigillata->get_ref<const std::string&>(), stretch(master).vista());
    } catch (const ErroreVault&) {
        throw ErroreVault("master password, e-mail o iterazioni sbagliate: la chiave utente non si apre");
    }
}

int cmdVault(const Argomenti& argomenti) {
    Argomenti a = argomenti;
    std::string email, iterTesto;
    const bool conEmail = opzione(a, "--email", email);
    // 600000 is used when --iterazioni is absent.
    int iterazioni = 600000;
    if (opzione(a, "--iterazioni", iterTesto)) {
        // The value is parsed before --email is checked, but a missing --email is reported first.
        // "0", "-5" or "600k" are all refused by the check below.
        const auto [fine, errore] = std::from_chars(iterTesto.data(), iterTesto.data() + iterTesto.size(), iterazioni);
        if (!conEmail) throw std::invalid_argument("--iterazioni va con --email");
        if (errore != std::errc() || fine != iterTesto.data() + iterTesto.size() || iterazioni < 1)
            throw std::invalid_argument("--iterazioni vuole un numero intero positivo");
    }
    if (a.size() != 2 || a[0] != "decifra") throw std::invalid_argument("argomenti non validi");
    // "-" is refused because standard input is already taken by the key or the password.
    if (a[1] == "-") throw std::invalid_argument("la chiave arriva da standard input: il sync va letto da un file");
    const std::string testo = leggiFile(a[1]);
    Json risposta;
    try {
        risposta = analizzaJson(testo);
    } catch (const Json::exception& e) {
        std::cerr << "JSON non valido: " << e.what() << "\n";
        return 3;
    }
    // An answer without items is not an empty vault: it is not a sync answer at all.
    if (!risposta.is_object() || !Vault::_k(risposta, "ciphers") || !Vault::_k(risposta, "profile")) {
        std::cerr << "non è una risposta di sync del vault: mancano \"profile\" e \"ciphers\"\n";
        return 3;
    }
    try {
        const Segreto chiave = conEmail ? chiaveDaPassword(risposta, email, iterazioni) : chiaveDaIngresso();
        ChiaviOrganizzazioni chiavi;
        NomiRaccolte nomi;
        Json out = Json::array();
        // A new Segreto is built from the key and shared with decifraSyncQui. The chiavi and nomi
        // maps start empty and are handed to the same call.
        const Chiave64 condivisa = std::make_shared<const Segreto>(chiave.data(), chiave.size());
        // This command prints the values: it opens them all.
        auto aperto = [](const std::optional<Segreto>& x) { return x ? Json(std::string(x->testo())) : Json(nullptr); };
        for (const Voce& v : Vault::decifraSyncQui(risposta, condivisa, chiavi, nomi)) {
            Json campi = Json::object();
            // Every custom field is opened and stored under its own name.
            for (const auto& [n, valore] : v.campi) campi[n] = std::string(v.apri(valore).testo());
            Json j = Json::object();
            j["id"] = v.id;
            j["nome"] = v.nome;
            j["revisione"] = v.revisione;
            j["username"] = aperto(v.apriValore("username"));
            j["password"] = aperto(v.apriValore("password"));
            j["uri"] = testoOnull(v.uri);
            // The "notes" value is printed under "note".
            j["note"] = aperto(v.apriValore("notes"));
            j["totp"] = aperto(v.apriTotp());
            j["campi"] = std::move(campi);
            j["organizzazione"] = testoOnull(v.organizzazione);
            j["raccolte"] = v.raccolte;
            out.push_back(std::move(j));
        }
        // All items go out as one JSON array on a single line, in the order decifraSyncQui
        // returned them.
        std::cout << out.dump() << "\n";
        return 0;
    } catch (const std::exception& e) {  // vault errors and malformed strings alike
        std::cerr << e.what() << "\n";
        return 1;
    }
}

RegistraComando r("vault",
                  "decifra FILE_SYNC [--email E [--iterazioni N]]  (standard input: la chiave utente in base64, "
                  "o con --email la master password)",
                  &cmdVault);

}  // namespace
}  // namespace olmavanti::cli
