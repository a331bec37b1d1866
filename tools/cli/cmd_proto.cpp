// codice PUB; busta apri FILE [--tipo TIPO]
#include <iostream>
#include <nlohmann/json.hpp>

#include "comando.h"
#include "core/proto/protocollo.h"

namespace olmavanti::cli {
namespace {

int cmdCodice(const Argomenti& a) {
    if (a.size() != 1) throw std::invalid_argument("serve una chiave pubblica");
    try {
        // A code is only worth comparing for a real key: a typo must not yield a plausible code.
        const std::size_t n = ub64u(a[0]).size();
        if (n != 32) {
            std::cerr << "non è una chiave pubblica: servono 32 byte, questa ne ha " << n << "\n";
            return 1;
        }
        std::cout << codiceAbbinamento(a[0]) << "\n";
        return 0;
    } catch (const ErroreProtocollo& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}

int cmdBusta(const Argomenti& argomenti) {
    Argomenti a = argomenti;
    std::string tipo;
    const bool conTipo = opzione(a, "--tipo", tipo);
    if (a.size() != 2 || a[0] != "apri") throw std::invalid_argument("argomenti non validi");
    Json busta;
    try {
        busta = analizzaJson(leggiFile(a[1]));
    } catch (const Json::exception& e) {
        std::cerr << "JSON non valido: " << e.what() << "\n";
        return 3;
    }
    Protocollo p(Sodio::contesto());
    try {
        const Json dati = conTipo ? p.apri(busta, tipo) : p.apri(busta);
        std::cout << dati.dump() << "\n";
        return 0;
    } catch (const std::exception& e) {  // refusals and the decoder's own errors
        std::cerr << e.what() << "\n";
        return 1;
    }
}

RegistraComando r1("codice", "PUB", &cmdCodice);
RegistraComando r2("busta", "apri FILE|- [--tipo TIPO]", &cmdBusta);

}  // namespace
}  // namespace olmavanti::cli
