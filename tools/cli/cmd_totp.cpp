// totp SECRET_OR_URI [--adesso SECONDS]: the one-time code valid now (or at the given time).
#include <iostream>

#include "comando.h"
#include "core/vault/vault.h"

namespace olmavanti::cli {
namespace {

int cmdTotp(const Argomenti& argomenti) {
    Argomenti a = argomenti;
    std::string quando;
    std::optional<std::int64_t> t;
    if (opzione(a, "--adesso", quando)) {
        try {
            std::size_t fine = 0;
            t = std::stoll(quando, &fine);
            if (fine != quando.size()) throw std::invalid_argument("");
        } catch (const std::exception&) {
            throw std::invalid_argument("--adesso vuole un numero di secondi");
        }
    }
    if (a.size() != 1) throw std::invalid_argument("serve un segreto o un URI otpauth://");
    try {
        const auto codice = totpAdesso(a[0], t);
        if (!codice) {
            std::cerr << "segreto TOTP vuoto\n";
            return 1;
        }
        std::cout << *codice << "\n";
        return 0;
    } catch (const std::exception& e) {  // ErroreVault and bad digits or periods alike
        std::cerr << e.what() << "\n";
        return 1;
    }
}

RegistraComando r("totp", "SEGRETO_O_URI [--adesso SECONDI]", &cmdTotp);

}  // namespace
}  // namespace olmavanti::cli
