// The person's answer choice and a pending request as the screens and the engine read them:
// plain functions of the data, with no state of their own (the screens' module carries a copy).
#include <algorithm>
#include <limits>

#include "core/motore/richieste.h"
#include "core/proto/protocollo.h"
#include "core/stato/permessi.h"
#include "core/stato/stato.h"
#include "core/vault/vault.h"

namespace olmavanti {

namespace {

bool haCampo(const std::vector<std::string>& campi, std::string_view c) {
    return std::find(campi.begin(), campi.end(), c) != campi.end();
}

}  // namespace

std::string Scelta::etichetta() const {
    if (modo == "una-volta") return "una volta";
    if (modo == "sessione-minuti") return std::to_string(minuti) + " min a questa sessione";
    if (modo == "sessione-sempre") return "sempre a questa sessione";
    if (modo == "token-minuti") return std::to_string(minuti) + " min con token";
    if (modo == "token-sempre") return "sempre con token";
    return "rifiutata";
}

bool Scelta::aMinuti() const {
    return modo.ends_with("-minuti");
}

bool Scelta::conToken() const {
    return modo.starts_with("token");
}

bool RichiestaInArrivo::soloNomi() const {
    return eVoceNomi(voce);
}

std::optional<std::string> RichiestaInArrivo::progetto() const {
    return progettoDellaVoce(voceTrovata ? voceTrovata->nome : voce);
}

bool RichiestaInArrivo::tuttiICampi() const {
    return haCampo(campi, "*");
}

bool RichiestaInArrivo::scaduta(std::int64_t ora) const {
    return ora >= scade;
}

std::int64_t RichiestaInArrivo::restano(std::int64_t ora) const {
    // The relay writes `scade`: any 64-bit value, so the difference must not overflow.
    if (ora >= scade) return 0;
    std::int64_t d = 0;
    if (__builtin_sub_overflow(scade, ora, &d)) return std::numeric_limits<std::int64_t>::max();
    return d;
}

bool RichiestaInArrivo::ammessa(const Scelta& scelta, std::optional<std::int64_t> ora) const {
    if (scelta.modo == "rifiuta") return true;
    if (problema) return false;
    // Only the modes an answer can carry; a timed one needs a positive number of minutes.
    static const std::vector<std::string> modi = {"una-volta", "sessione-minuti", "sessione-sempre", "token-minuti",
                                                  "token-sempre"};
    if (!haCampo(modi, scelta.modo)) return false;
    if (scelta.aMinuti() && scelta.minuti <= 0) return false;
    const std::int64_t adessoOra = ora.value_or(adesso());
    std::optional<std::int64_t> fine;
    if (scelta.aMinuti()) fine = adessoOra + std::int64_t{scelta.minuti} * 60;
    std::optional<std::string_view> lim;
    if (limite) lim = *limite;
    if (!entroLimite(scelta.modo, fine, adessoOra, lim)) return false;
    return !(scelta.conToken() && haCampo(campi, "totp"));
}

}  // namespace olmavanti
