// libFuzzer: release manifests. The first byte picks the road: the bytes as a whole manifest
// text, or the bytes as a payload signed by the release key (so the payload rules are reached).
// Nothing may crash, only the manifest's own refusals may come out, and an accepted manifest
// must satisfy every rule.
#include <sodium.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/aggiornamenti/aggiornamenti.h"
#include "core/proto/protocollo.h"

using namespace olmavanti;

namespace {

struct Base {
    Protocollo p{Sodio::contesto()};
    std::shared_ptr<const Firmatario> rilasci = Firmatario::daSeme(Sodio::contesto(), Bytes(32, 7));
    std::string chiave = rilasci->pub();
};

[[noreturn]] void guasto(const char* perche) {
    std::fprintf(stderr, "violato: %s\n", perche);
    std::abort();
}

void controllaAccettato(const Manifest& m, std::int64_t visto) {
    if (m.creato < visto) guasto("creato sotto il visto");
    int punti = 0;
    for (char c : m.versione) {
        if (c == '.')
            ++punti;
        else if (c < '0' || c > '9')
            guasto("versione");
    }
    if (punti != 2) guasto("versione");
    for (const auto& [chiave, f] : m.file) {
        if (f.byte <= 0 || f.byte > kByteMassimi) guasto("byte");
        if (f.sha256.size() != 64) guasto("sha256");
        for (char c : f.sha256)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) guasto("sha256");
        if (f.nome.empty() || f.nome.size() > 100 || f.nome == "." || f.nome == ".." ||
            f.nome.find('/') != std::string::npos)
            guasto("nome");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    static Base b;
    if (n < 2) return 0;
    const std::int64_t visto = dati[1] * 1000;
    std::string testo(reinterpret_cast<const char*>(dati) + 2, n - 2);
    if (dati[0] & 1) {
        // The bytes as a payload: signed for real, so every payload rule is reached.
        Json busta = Json::object();
        busta["v"] = 1;
        busta["tipo"] = "versioni";
        busta["dati"] = b64u(std::string_view(testo));
        busta["chiave"] = b.chiave;
        busta["firma"] = b64u(b.rilasci->firma(_concat(Protocollo::_prefisso("versioni"), _utf8(testo))));
        testo = busta.dump();
    }
    try {
        controllaAccettato(verificaManifest(b.p, testo, b.chiave, visto), visto);
    } catch (const ErroreAggiornamento&) {
    } catch (const ErroreTipoManifest&) {
    } catch (const Json::exception&) {  // a payload that is not UTF-8 JSON, from the envelope's decoder
    }
    return 0;
}
