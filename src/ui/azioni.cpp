#include "ui/azioni.h"

#include "app/app_stato.h"
#include "core/proto/protocollo.h"

namespace olmavanti {

AzioniApp azioniDi(AppStato& stato) {
    AzioniApp a;
    // Plain lambdas that hand back the action's own task: nothing captured outlives the call.
    a.decidi = [&stato](QString id, Scelta scelta) { return stato.decidi(std::move(id), std::move(scelta)); };
    a.decidiProposta = [&stato](QString id, bool approva) { return stato.decidiProposta(std::move(id), approva); };
    a.esegui = [&stato](std::function<QCoro::Task<void>(Motore&)> azione) { return stato.esegui(std::move(azione)); };
    a.adesso = [] { return adesso(); };
    return a;
}

}  // namespace olmavanti
