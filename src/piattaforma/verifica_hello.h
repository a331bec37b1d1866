#pragma once
// User verification through Windows Hello (fingerprint, face or PIN).
#include "piattaforma/verifica_utente.h"

namespace olmavanti {

// Windows' UserConsentVerificationResult (Verified 0, DeviceNotPresent 1, NotConfiguredForUser 2,
// DisabledByPolicy 3, DeviceBusy 4, RetriesExhausted 5, Canceled 6) as our outcome.
EsitoVerifica esitoHello(int risultatoVerifica);

#ifdef Q_OS_WIN
class VerificaHello : public VerificaUtente {
public:
    QCoro::Task<EsitoVerifica> verifica(QString motivo) override;
};
#endif

}  // namespace olmavanti
