#include "ui/sezione_permessi.h"

#include "app/app_stato.h"

namespace olmavanti {

SezionePermessi::SezionePermessi(AppStato& stato, AzioniApp azioni, QObject* parent)
    : QObject(parent), _stato(stato), _azioni(std::move(azioni)) {}

}  // namespace olmavanti
