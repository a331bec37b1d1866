#include "ui/sezione_gruppo.h"

#include "app/app_stato.h"

namespace olmavanti {

SezioneGruppo::SezioneGruppo(AppStato& stato, AzioniApp azioni, QObject* parent)
    : QObject(parent), _stato(stato), _azioni(std::move(azioni)) {}

}  // namespace olmavanti
