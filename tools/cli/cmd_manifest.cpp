// manifest firma PAYLOAD_FILE (the release seed, base64url, on standard input);
// manifest verifica FILE --chiave KEY [--visto N]
#include <sodium.h>
#include <charconv>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "comando.h"
#include "core/aggiornamenti/aggiornamenti.h"
#include "core/proto/protocollo.h"

namespace olmavanti::cli {
namespace {

// The seed, read from standard input into guarded memory; the plain copy is wiped.
Segreto semeDaIngresso() {
    // Reads standard input to its end, then trims spaces, tabs, CR and LF at both ends, so a seed
    // piped with a trailing newline is still accepted.
    std::string testo((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    auto vuoto = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    std::size_t inizio = 0, fine = testo.size();
    while (inizio < fine && vuoto(testo[inizio])) ++inizio;
    while (fine > inizio && vuoto(testo[fine - 1])) --fine;
    Bytes byte;
    try {
        byte = ub64u(std::string_view(testo).substr(inizio, fine - inizio));
    } catch (...) {
        // The plain text is wiped on both the failure and the success path, so the seed text never
        // outlives this function in ordinary memory.
        sodium_memzero(testo.data(), testo.size());
        throw std::runtime_error("il seme su standard input non è base64url");
    }
    sodium_memzero(testo.data(), testo.size());
    // Only exactly 32 decoded bytes are a seed. The decoded copy is wiped before the error, just
    // as it is after the guarded copy is made.
    if (byte.size() != 32) {
        sodium_memzero(byte.data(), byte.size());
        throw std::runtime_error("il seme deve essere di 32 byte");
    }
    Segreto seme(byte.data(), byte.size());
    sodium_memzero(byte.data(), byte.size());
    return seme;
}

// Exit codes: 3 when the file is not JSON, 1 when the payload is refused as a manifest, 0 after
// printing the signed envelope as one JSON line.
int firma(const std::string& file) {
    Json dati;
    try {
        dati = analizzaJson(leggiFile(file));
    } catch (const Json::exception& e) {
        std::cerr << "JSON non valido: " << e.what() << "\n";
        return 3;
    }
    // Nothing is signed that a client would refuse.
    try {
        // The parsed manifest is discarded. The call only serves to throw on a payload that
        // Manifest::dai rejects.
        Manifest::dai(dati);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    const Sodio& sodio = Sodio::contesto();
    // The seed is read only after the payload has passed, so a rejected file fails without
    // consuming standard input.
    const Segreto seme = semeDaIngresso();
    const auto firmatario = Firmatario::daSeme(sodio, seme.vista());
    std::cout << Protocollo(sodio).busta("versioni", dati, *firmatario).dump() << "\n";
    return 0;
}

// `a` is taken by value so that opzione can strip the options. What remains must be exactly
// "verifica" and the file. --visto defaults to 0.
int verifica(Argomenti a) {
    std::string chiave, visto = "0";
    if (!opzione(a, "--chiave", chiave)) throw std::invalid_argument("serve --chiave");
    opzione(a, "--visto", visto);
    if (a.size() != 2) throw std::invalid_argument("serve il file del manifest");
    std::int64_t n = 0;
    // The whole text must be an integer. For example, "12x" stops at 'x' and is refused, and an
    // empty string fails with an error code.
    const auto [fine, errore] = std::from_chars(visto.data(), visto.data() + visto.size(), n);
    if (errore != std::errc() || fine != visto.data() + visto.size())
        throw std::invalid_argument("--visto vuole un numero intero");
    const std::string testo = leggiFile(a[1]);
    try {
        Protocollo p(Sodio::contesto());
        // verificaManifest throws on refusal. The catch below turns that into exit code 1, and
        // nothing is printed to standard output.
        verificaManifest(p, testo, chiave, n);
        // The payload exactly as signed.
        const Bytes dati = ub64u(analizzaJson(testo).at("dati").get<std::string>());
        std::cout.write(reinterpret_cast<const char*>(dati.data()), static_cast<std::streamsize>(dati.size()));
        std::cout << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}

// Dispatches on the first argument. Both wrong sub-verbs and wrong counts throw invalid_argument,
// which main reports with the usage line.
int cmdManifest(const Argomenti& argomenti) {
    if (argomenti.empty()) throw std::invalid_argument("serve firma o verifica");
    if (argomenti[0] == "firma") {
        if (argomenti.size() != 2) throw std::invalid_argument("serve il file dei dati");
        return firma(argomenti[1]);
    }
    if (argomenti[0] == "verifica") return verifica(argomenti);
    throw std::invalid_argument("serve firma o verifica");
}

RegistraComando r("manifest", "firma DATI.json (seme su standard input) | verifica FILE --chiave CHIAVE [--visto N]",
                  &cmdManifest);

}  // namespace
}  // namespace olmavanti::cli
