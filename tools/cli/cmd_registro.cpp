// registro FILE [--genesi KEY] [--adesso SECONDS]: offline audit of a group's ledger.
#include <charconv>
#include <iostream>
#include <nlohmann/json.hpp>

#include "comando.h"
#include "core/stato/stato.h"

namespace olmavanti::cli {
namespace {

// Reads the ledger entries, replays them into a fresh Stato and prints one JSON report. The report
// holds how many entries were applied, the view fingerprint, the refused entry (if any) and the
// exported state.
int cmdRegistro(const Argomenti& argomenti) {
    Argomenti a = argomenti;
    std::string genesi, adessoTesto;
    const bool conGenesi = opzione(a, "--genesi", genesi);
    const bool conAdesso = opzione(a, "--adesso", adessoTesto);
    if (a.size() != 1) throw std::invalid_argument("serve un file del registro");
    // momento is read only when --adesso was given, and it must be the whole text as integer
    // seconds; otherwise the real clock is used throughout.
    std::int64_t momento = 0;
    if (conAdesso) {
        const char* fine = adessoTesto.data() + adessoTesto.size();
        auto [p, ec] = std::from_chars(adessoTesto.data(), fine, momento);
        if (ec != std::errc() || p != fine) throw std::invalid_argument("--adesso vuole secondi interi");
    }

    Json voci;
    try {
        const Json letto = analizzaJson(leggiFile(a[0]));
        // Two shapes are accepted: a bare array of entries, or an object whose "voci" member is an
        // array. Anything else is exit code 3.
        if (letto.is_array())
            voci = letto;
        else if (letto.is_object() && letto.contains("voci") && letto["voci"].is_array())
            voci = letto["voci"];
        else {
            std::cerr << "il file non è una lista di voci del registro né una risposta con \"voci\"\n";
            return 3;
        }
    } catch (const Json::exception& e) {
        std::cerr << "JSON non valido: " << e.what() << "\n";
        return 3;
    } catch (const std::runtime_error& e) {
        std::cerr << e.what() << "\n";
        return 3;
    }

    Orologio orologio;
    // The Orologio stays default-constructed unless --adesso pins it to the given moment.
    if (conAdesso) orologio = [momento] { return momento; };
    const Protocollo protocollo(Sodio::contesto());
    Stato stato(protocollo, conGenesi ? std::optional<std::string>(genesi) : std::nullopt, orologio);
    const EsitoApplicazione esito = stato.applicaTutte(voci);

    Json out = Json::object();
    out["applicate"] = esito.applicate();
    out["impronta"] = improntaVista(esito.seq);
    if (esito.rifiutato) {
        // esito.rifiutato is used as an index into voci, to report that entry's seq. The seq is
        // taken only if the entry is an object that has one, otherwise it is null.
        const Json& record = voci[*esito.rifiutato];
        Json r = Json::object();
        r["seq"] = record.is_object() && record.contains("seq") ? record["seq"] : Json(nullptr);
        r["errore"] = esito.errore;
        out["rifiutata"] = std::move(r);
    } else {
        out["rifiutata"] = nullptr;
    }
    // The export uses the same fixed moment as the clock when --adesso is set, so the whole report
    // is reproducible.
    out["stato"] = stato.esporta(conAdesso ? momento : adesso());
    // The replace error handler turns invalid UTF-8 in the entries into replacement characters
    // instead of throwing during output.
    std::cout << out.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
    // A refusal still prints the full report but exits 1.
    return esito.rifiutato ? 1 : 0;
}

RegistraComando r("registro", "FILE|- [--genesi CHIAVE] [--adesso SECONDI]", &cmdRegistro);

}  // namespace
}  // namespace olmavanti::cli
