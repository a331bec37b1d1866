// The engine of the application state.
#include "app_stato.h"

#include <stdexcept>

namespace olmavanti {

// The engine arrives with its own module; until then a group cannot be started.
std::shared_ptr<Motore> AppStato::_creaMotore() { return nullptr; }
QCoro::Task<void> AppStato::_avviaMotore() {
    throw std::runtime_error("motore non disponibile in questa versione");
    co_return;
}
std::optional<QString> AppStato::_emailDelMotore() const { return std::nullopt; }

}  // namespace olmavanti
