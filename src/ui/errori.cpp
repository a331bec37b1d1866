#include "ui/errori.h"

#include "app/messaggi.h"
#include "ui/sblocco.h"
#include "ui/testi.h"

namespace olmavanti {

QString erroreInParole(const QString& errore, const QString& scelta) {
    const QString lingua = scelta.isEmpty() ? linguaSchermi() : scelta;
    // A refused login reads as the unlock dialog says it, also after "vault: ".
    if (errore.startsWith(QStringLiteral("accesso negato: "))) return erroreSbloccoInParole(errore, false, lingua);
    return messaggioInParole(errore, lingua,
                             [&lingua](const QString& motivo) { return erroreInParole(motivo, lingua); });
}

}  // namespace olmavanti
