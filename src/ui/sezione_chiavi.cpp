#include "ui/sezione_chiavi.h"

#include "app/app_stato.h"

namespace olmavanti {

SezioneChiavi::SezioneChiavi(AppStato& stato, AzioniApp azioni, QObject* parent)
    : QObject(parent), _stato(stato), _azioni(std::move(azioni)) {}

}  // namespace olmavanti
