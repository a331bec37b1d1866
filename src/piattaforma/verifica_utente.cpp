/*
 * Picks the platform's user verifier at compile time: Windows Hello on Windows, polkit elsewhere.
 */
#include "piattaforma/verifica_utente.h"

#include "piattaforma/verifica_hello.h"
#include "piattaforma/verifica_polkit.h"

namespace olmavanti {

std::shared_ptr<VerificaUtente> VerificaUtente::diSistema() {
#ifdef Q_OS_WIN
    return std::make_shared<VerificaHello>();
#else
    return std::make_shared<VerificaPolkit>();
#endif
}

}  // namespace olmavanti
