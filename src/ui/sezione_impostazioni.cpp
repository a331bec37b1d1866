#include "ui/sezione_impostazioni.h"

#include "app/app_stato.h"

namespace olmavanti {

SezioneImpostazioni::SezioneImpostazioni(AppStato& stato, AzioniApp azioni, QObject* parent)
    : QObject(parent), _stato(stato), _azioni(std::move(azioni)) {}

}  // namespace olmavanti
