/*
 * Gives freed heap memory back to the system under glibc, and on Linux disables core files and
 * makes the process non-dumpable; elsewhere proteggiProcesso returns false.
 */
#include "piattaforma/memoria.h"

#include <cstdlib>  // defines __GLIBC__ where it applies
#ifdef __GLIBC__
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

namespace olmavanti {

void restituisciMemoria() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

bool proteggiProcesso() {
#if defined(__linux__)
    // A zero soft and hard limit allows no core file at all.
    const rlimit niente{0, 0};
    const bool senzaCore = ::setrlimit(RLIMIT_CORE, &niente) == 0;
    const bool nascosto = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return senzaCore && nascosto;
#else
    return false;
#endif
}

}  // namespace olmavanti
