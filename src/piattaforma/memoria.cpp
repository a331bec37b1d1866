#include "piattaforma/memoria.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace olmavanti {

void restituisciMemoria() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace olmavanti
