#pragma once
// Subcommands of olmavanti-cli register themselves by name at static initialisation:
//   static RegistraComando r("codice", "PUB", &cmdCodice);
// Exit codes: 0 success, 1 refused, 2 bad usage, 3 unreadable input (messages on standard error).
#include <stdexcept>
#include <string>
#include <vector>

namespace olmavanti::cli {

using Argomenti = std::vector<std::string>;  // the arguments after the subcommand's name
using Comando = int (*)(const Argomenti&);

struct RegistraComando {
    RegistraComando(const char* nome, const char* uso, Comando comando);
};

// A file that cannot be read: exit code 3, never the usage.
struct ErroreIngresso : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Whole content of a file, or of standard input for "-". Throws std::runtime_error.
std::string leggiFile(const std::string& percorso);
// Value of "--name VALUE" in the arguments, if any; removes both from `argomenti`.
bool opzione(Argomenti& argomenti, const std::string& nome, std::string& valore);

}  // namespace olmavanti::cli
