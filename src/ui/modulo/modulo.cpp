// The entry of the screens' module, the one symbol it exports: the executable looks this name up
// when the window is first needed.
#include <QtGlobal>

#include "ui/finestra.h"

extern "C" Q_DECL_EXPORT olmavanti::FinestraPrincipale* olmavanti_preparaFinestra(olmavanti::AppStato& stato,
                                                                                  bool nascosta) {
    return olmavanti::preparaFinestra(stato, nascosta).release();
}
