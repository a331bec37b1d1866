// vault decifra SYNC_FILE: reads the user key (standard base64, 64 bytes) from standard input
// and prints the items of a sync answer as a JSON list.
#include <sodium.h>
#include <iostream>
#include <nlohmann/json.hpp>

#include "comando.h"
#include "core/proto/protocollo.h"
#include "core/vault/vault.h"

namespace olmavanti::cli {
namespace {

Json testoOnull(const std::optional<std::string>& v) {
    return v ? Json(*v) : Json(nullptr);
}

int cmdVault(const Argomenti& a) {
    if (a.size() != 2 || a[0] != "decifra") throw std::invalid_argument("argomenti non validi");
    if (a[1] == "-") throw std::invalid_argument("la chiave arriva da standard input: il sync va letto da un file");
    const std::string testo = leggiFile(a[1]);
    std::string chiaveTesto;
    std::getline(std::cin, chiaveTesto);
    while (!chiaveTesto.empty() && (chiaveTesto.back() == '\r' || chiaveTesto.back() == ' ')) chiaveTesto.pop_back();
    try {
        Bytes byte;
        try {
            byte = base64Decodifica(chiaveTesto);
        } catch (const std::invalid_argument&) {
            throw ErroreVault("chiave utente non valida: serve base64 di 64 byte");
        }
        sodium_memzero(chiaveTesto.data(), chiaveTesto.size());
        Sodio::contesto();
        const Segreto chiave(byte.data(), byte.size());
        sodium_memzero(byte.data(), byte.size());
        if (chiave.size() != 64) throw ErroreVault("chiave utente non valida: serve base64 di 64 byte");
        const Json risposta = Vault::_json(RispostaHttp{200, testo});
        ChiaviOrganizzazioni chiavi;
        NomiRaccolte nomi;
        Json out = Json::array();
        for (const Voce& v : Vault::decifraSyncQui(risposta, chiave, chiavi, nomi)) {
            Json campi = Json::object();
            for (const auto& [n, valore] : v.campi) campi[n] = valore;
            Json j = Json::object();
            j["id"] = v.id;
            j["nome"] = v.nome;
            j["revisione"] = v.revisione;
            j["username"] = testoOnull(v.username);
            j["password"] = testoOnull(v.password);
            j["uri"] = testoOnull(v.uri);
            j["note"] = testoOnull(v.note);
            j["totp"] = testoOnull(v.totp);
            j["campi"] = std::move(campi);
            j["organizzazione"] = testoOnull(v.organizzazione);
            j["raccolte"] = v.raccolte;
            out.push_back(std::move(j));
        }
        std::cout << out.dump() << "\n";
        return 0;
    } catch (const std::exception& e) {  // vault errors and malformed strings alike
        std::cerr << e.what() << "\n";
        return 1;
    }
}

RegistraComando r("vault", "decifra FILE_SYNC  (chiave utente in base64 da standard input)", &cmdVault);

}  // namespace
}  // namespace olmavanti::cli
