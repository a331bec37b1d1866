// The vault session of the application state.
#include "app_stato.h"

namespace olmavanti {

// The vault client arrives with its own module; until then the vault stays locked.
void AppStato::_nuovoVault() {}
QCoro::Task<void> AppStato::_ripristinaVault() { co_return; }
QCoro::Task<void> AppStato::sbloccaVault(QString, QString, std::optional<QString>) {
    throw std::runtime_error("vault non disponibile in questa versione");
    co_return;
}
QCoro::Task<void> AppStato::bloccaVault() { co_return; }
bool AppStato::vaultSbloccato() const { return false; }

}  // namespace olmavanti
