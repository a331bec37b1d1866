#pragma once
// Running a command with granted values in its environment, without ever printing them.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agente.h"
#include "core/proto/segreto.h"

namespace chiave {

// One variable of the child's environment and where its value comes from: ITEM#FIELD.
struct Riferimento {
    std::string nome;
    std::string voce;
    std::string campo;
};

// "NAME=ITEM#FIELD" (an --env option), or, with `conSchema`, "NAME=olmavanti://ITEM#FIELD" (a line
// of an env file). Throws Uso with `dove` in front of the message.
Riferimento leggiRiferimento(std::string_view testo, bool conSchema, const std::string& dove);
// The lines of an env file: references, comments (#) and blank lines.
std::vector<Riferimento> leggiFileAmbiente(const std::string& percorso);

// Replaces every secret, and its base64 and URL-encoded forms, in a stream read in chunks: a
// secret cut between two chunks is still caught, since the last (longest - 1) bytes wait for the
// next chunk.
class Maschera {
public:
    static constexpr std::string_view kCoperto = "[nascosto]";
    explicit Maschera(const std::vector<std::string_view>& segreti);
    ~Maschera();
    Maschera(const Maschera&) = delete;
    Maschera& operator=(const Maschera&) = delete;
    // What may be written out of this chunk now.
    std::string passa(std::string_view pezzo);
    // The end of the stream: what was held back.
    std::string fine();

private:
    std::string _scorri(bool finale);
    std::vector<olmavanti::Segreto> _forme;  // longest first
    std::string _coda;
    std::size_t _piuLunga = 0;
};

// The child's environment: this process's own, with these variables set.
struct Variabile {
    std::string nome;
    std::string_view valore;
};

struct Uscite {
    std::function<void(std::string_view)> uscita, errori;
};

// Runs `comando` (looked up in PATH) with `variabili` added to its environment, passing its output
// through `maschera` to `uscite`. The child's exit code, or 128 + the signal that ended it.
// `stdinNullo`: the child reads /dev/null instead of this process's standard input. `annullato`,
// asked now and then, ends the child when it says so. SIGINT, SIGTERM and SIGHUP are passed on.
// A command that cannot be started throws std::runtime_error.
int eseguiFiglio(const std::vector<std::string>& comando, const std::vector<Variabile>& variabili,
                 const std::vector<std::string_view>& segreti, const Uscite& uscite, bool stdinNullo,
                 const std::function<bool()>& annullato = {});

// The child's output on this process's standard output and error.
Uscite usciteDiQuestoProcesso();

// The values granted for a set of references.
struct Concessione {
    std::vector<std::string> voci;     // the items asked, in the order of their first reference
    std::vector<Decisione> decisioni;  // one per item
    int codice = 0;                    // 0 all granted, 3 one refused, 4 one expired
    std::vector<Variabile> variabili;  // views into the decisions' values (when all granted)
    std::vector<std::string_view> segreti;
};

// Asks for the references (one request per item with all its fields) in session `s`, saying on
// standard error the session's code as soon as the requests are out and each decision as soon as
// it comes. A field the answer lacks throws.
Concessione concedi(const Contesto& c, const olmavanti::Firmatario& io, const Sessione& s,
                    const std::vector<Riferimento>& riferimenti, const std::string& motivo,
                    const std::optional<std::string>& etichetta, const std::function<void(long)>& ogniGiro);

}  // namespace chiave
