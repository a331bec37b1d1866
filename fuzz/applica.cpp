// libFuzzer: arbitrary envelopes, and payloads signed by the group's own keys, fed to
// Stato::applica on a populated state. Nothing may crash, and a refused entry must leave the
// state exactly as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/stato/registro_prova.h"

using namespace olmavanti;

namespace {

struct Base {
    prova::RegistroProva r;
    Stato stato = r.stato();
    std::vector<std::string> firmatari = {"t1", "u1", "c0", "c2", "c6", "hc2", "c2b", "sconosciuto"};
    std::vector<std::string> tipi = {"gruppo.genesi", "persona+",     "persona-", "ambito+", "ambito-",
                                     "dispositivo+",  "dispositivo-", "host+",    "host-",   "permesso+",
                                     "permesso-",     "limite",       "altro"};
    std::map<std::string, std::vector<Json>> modelli;  // valid payloads per type, to mutate
    Base() {
        r.riempi(160);
        for (const Json& rec : r.registro()) {
            const Json dati = r.protocollo().apri(rec["busta"]);
            modelli[rec["busta"]["tipo"].get<std::string>()].push_back(dati);
        }
        const EsitoApplicazione e = stato.applicaTutte(r.registro());
        if (e.rifiutato) {
            std::fprintf(stderr, "registro di partenza rifiutato: %s\n", e.errore.c_str());
            std::abort();
        }
        for (const auto& f : firmatari) r.chiave(f);
    }
};

Base& base() {
    static Base b;
    return b;
}

Json firmata(Base& b, const std::string& chi, const std::string& tipo, std::string_view dati) {
    const Firmatario& f = b.r.chiave(chi);
    Json x = Json::object();
    x["v"] = 1;
    x["tipo"] = tipo;
    x["dati"] = b64u(dati);
    x["chiave"] = f.pub();
    const Bytes d(dati.begin(), dati.end());
    x["firma"] = b64u(f.firma(_concat(Protocollo::_prefisso(tipo), d)));
    return x;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    Base& b = base();
    if (n < 3) return 0;
    const std::string_view resto(reinterpret_cast<const char*>(dati) + 3, n - 3);
    const std::string& chi = b.firmatari[dati[1] % b.firmatari.size()];
    const std::string& tipo = b.tipi[dati[2] % b.tipi.size()];

    Json busta;
    switch (dati[0] % 3) {
        case 0:  // an envelope as it may come from the relay
            try {
                busta = analizzaJson(resto);  // as the engine reads the relay's answers
            } catch (const Json::exception&) {
                return 0;
            }
            break;
        case 1:  // any bytes as the payload, correctly signed
            busta = firmata(b, chi, tipo, resto);
            break;
        default: {  // a valid payload with one member replaced by what follows
            auto it = b.modelli.find(tipo);
            Json modello = it == b.modelli.end() ? Json::object() : it->second[dati[0] / 3 % it->second.size()];
            const std::size_t barra = resto.find('=');
            if (barra == std::string_view::npos) return 0;
            const std::string campo(resto.substr(0, barra));
            Json valore = Json::parse(resto.substr(barra + 1), nullptr, false);
            if (valore.is_discarded()) valore = std::string(resto.substr(barra + 1));
            modello[campo] = std::move(valore);
            busta = firmata(b, chi, tipo, modello.dump(-1, ' ', false, Json::error_handler_t::replace));
        }
    }

    Stato s = b.stato;
    try {
        s.applica(busta);
    } catch (const ErroreProtocollo&) {
        if (!(s == b.stato)) {
            std::fprintf(stderr, "una voce rifiutata ha cambiato lo stato\n");
            std::abort();
        }
        return 0;
    }
    // Accepted entries keep the invariants: every device and computer key is recorded with its person.
    for (const auto& [pub, d] : s.dispositivi()) {
        const ChiaveRegistrata* c = s.chiavi().trova(pub);
        if (!c || c->persona != d.persona || c->tipo != "dispositivo" || s.hostAbbinati().contiene(pub)) std::abort();
    }
    for (const auto& [pub, h] : s.hostAbbinati()) {
        const ChiaveRegistrata* c = s.chiavi().trova(pub);
        if (!c || c->persona != h.persona || c->tipo != "host") std::abort();
    }
    return 0;
}
