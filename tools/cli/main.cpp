/*
 * Runs olmavanti-cli. Each subcommand's RegistraComando adds a name, usage text and function to a
 * map at static initialisation. main looks up argv[1], passes the remaining arguments and turns
 * exceptions into exit codes. The map lives as a function-local static in registro(), so it exists
 * before any registration from another translation unit, whatever their initialisation order.
 * leggiFile and opzione are the shared helpers the commands use to read input and strip options.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

#include "comando.h"

namespace olmavanti::cli {

namespace {
struct Voce {
    std::string uso;
    Comando comando;
};
std::map<std::string, Voce>& registro() {
    static std::map<std::string, Voce> r;
    return r;
}
}  // namespace

RegistraComando::RegistraComando(const char* nome, const char* uso, Comando comando) {
    // A second registration under the same name replaces the first.
    registro()[nome] = Voce{uso, comando};
}

std::string leggiFile(const std::string& percorso) {
    if (percorso == "-") {
        std::ostringstream s;
        s << std::cin.rdbuf();
        return s.str();
    }
    std::ifstream f(percorso, std::ios::binary);
    // errno is the reason from the failed open. ErroreIngresso makes main exit with 3 rather than
    // printing the usage.
    if (!f) throw ErroreIngresso("impossibile leggere " + percorso + ": " + std::strerror(errno));
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Takes only the first occurrence. For example, {"f", "--visto", "5"} gives "5" and leaves {"f"},
// while an option given as the last argument throws invalid_argument (exit 2).
bool opzione(Argomenti& argomenti, const std::string& nome, std::string& valore) {
    for (std::size_t i = 0; i < argomenti.size(); ++i) {
        if (argomenti[i] == nome) {
            if (i + 1 >= argomenti.size()) throw std::invalid_argument(nome + " vuole un valore");
            valore = argomenti[i + 1];
            argomenti.erase(argomenti.begin() + static_cast<long>(i), argomenti.begin() + static_cast<long>(i) + 2);
            return true;
        }
    }
    return false;
}

}  // namespace olmavanti::cli

int main(int argc, char** argv) {
    using namespace olmavanti::cli;
    auto uso = [] {
        std::cerr << "uso: olmavanti-cli COMANDO ...\n";
        // Commands are listed in the map's alphabetical order.
        for (const auto& [nome, v] : registro()) std::cerr << "  olmavanti-cli " << nome << " " << v.uso << "\n";
        return 2;
    };
    if (argc < 2) return uso();
    auto it = registro().find(argv[1]);
    if (it == registro().end()) {
        std::cerr << "comando sconosciuto: " << argv[1] << "\n";
        return uso();
    }
    try {
        // invalid_argument means exit 2 plus the command's usage line. ErroreIngresso must be
        // caught before std::exception because it is a runtime_error. Every other exception is
        // exit 1.
        return it->second.comando(Argomenti(argv + 2, argv + argc));
    } catch (const std::invalid_argument& e) {
        std::cerr << e.what() << "\nuso: olmavanti-cli " << it->first << " " << it->second.uso << "\n";
        return 2;
    } catch (const ErroreIngresso& e) {
        // Not a usage mistake: the command was right, the file was not.
        std::cerr << e.what() << "\n";
        return 3;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
