#include "scatti.h"

namespace olmavanti::schermate {

void schermateChiavi(Scatti& s, bool scuro, int larghezza) {
    (void)s;
    (void)scuro;
    (void)larghezza;
}

}  // namespace olmavanti::schermate
