#pragma once
// The application actions the screens call, behind replaceable functions: the window binds
// them to the application state; presenter tests bind their own and see what reached them.
#include <QCoro/QCoroTask>
#include <QString>
#include <cstdint>
#include <functional>

#include "core/motore/richieste.h"

namespace olmavanti {

class AppStato;
class Motore;

struct AzioniApp {
    std::function<QCoro::Task<bool>(QString id, Scelta scelta)> decidi;
    std::function<QCoro::Task<bool>(QString id, bool approva)> decidiProposta;
    std::function<QCoro::Task<void>(std::function<QCoro::Task<void>(Motore&)>)> esegui;
    // The current second (the expiry row, `ammessa`).
    std::function<std::int64_t()> adesso;
};

// The actions of the application state, on the real clock.
AzioniApp azioniDi(AppStato& stato);

}  // namespace olmavanti
