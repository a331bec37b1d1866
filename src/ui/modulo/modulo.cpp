// The entry of the screens' module, the one symbol it exports: the executable looks this name up
// when the window is first needed.
#include <QtGlobal>
#include <cstdint>

#include "app/app_stato.h"
#include "core/proto/protocollo.h"
#include "ui/finestra.h"

namespace {
olmavanti::PerSchermi* applicazione = nullptr;
}  // namespace

namespace olmavanti {

// The module's code (the screens and the core's plain helpers it carries) reads the time of the
// application's one clock, which tests can set, and keeps none of its own.
std::int64_t adesso() {
    return applicazione->ora();
}

}  // namespace olmavanti

extern "C" Q_DECL_EXPORT olmavanti::FinestraPrincipale* olmavanti_preparaFinestra(olmavanti::AppStato& stato,
                                                                                  bool nascosta) {
    applicazione = &stato;
    return olmavanti::preparaFinestra(stato, nascosta).release();
}
