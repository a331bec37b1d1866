#include "piattaforma/verifica_hello.h"

#ifdef Q_OS_WIN
#include <winrt/Windows.Foundation.h>
#include <winrt/Windows.Security.Credentials.UI.h>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#endif

namespace olmavanti {

EsitoVerifica esitoHello(int risultato) {
    switch (risultato) {
        case 0:  // Verified
            return EsitoVerifica::verificato;
        case 1:  // DeviceNotPresent
        case 2:  // NotConfiguredForUser
        case 3:  // DisabledByPolicy
            return EsitoVerifica::impossibile;
        default:
            // RetriesExhausted and Canceled are the person's answer. DeviceBusy and values we do
            // not know are not a verification either: counting them as "cannot verify" would let an
            // optional verification through without anyone being asked.
            return EsitoVerifica::negato;
    }
}

#ifdef Q_OS_WIN
QCoro::Task<EsitoVerifica> VerificaHello::verifica(QString motivo) {
    // The WinRT calls block a pool thread, not the event loop; the coroutine resumes on it.
    const int risultato = co_await QtConcurrent::run([motivo]() -> int {
        using namespace winrt::Windows::Security::Credentials::UI;
        try {
            winrt::init_apartment(winrt::apartment_type::multi_threaded);
            // Asking only when a method is set up keeps Windows' own error dialogs away; the
            // availability values 1..4 are the same as the result's.
            const auto disponibile = UserConsentVerifier::CheckAvailabilityAsync().get();
            if (disponibile != UserConsentVerifierAvailability::Available) return static_cast<int>(disponibile);
            return static_cast<int>(
                UserConsentVerifier::RequestVerificationAsync(winrt::hstring(motivo.toStdWString())).get());
        } catch (...) {
            return -1;
        }
    });
    co_return risultato < 0 ? EsitoVerifica::impossibile : esitoHello(risultato);
}
#endif

}  // namespace olmavanti
