#pragma once
// The operating system's verification of the present user (polkit on Linux, Windows Hello on
// Windows). The outcome tells "the person did not pass" apart from "the system cannot verify".
#include <QCoro/QCoroTask>
#include <QString>
#include <memory>

namespace olmavanti {

enum class EsitoVerifica {
    verificato,   // the person passed
    negato,       // the person did not pass: refused, dismissed, cancelled
    impossibile,  // the system cannot verify: no service, nothing enrolled, not set up, any error
};

class VerificaUtente {
public:
    virtual ~VerificaUtente() = default;
    // Asks the system to verify the present user, showing `motivo` as the reason. Never throws.
    virtual QCoro::Task<EsitoVerifica> verifica(QString motivo) = 0;
    // The system's verification for this platform.
    static std::shared_ptr<VerificaUtente> diSistema();
};

}  // namespace olmavanti
