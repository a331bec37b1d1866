#include "ui/configurazione.h"

#include "app/app_stato.h"

namespace olmavanti {

Configurazione::Configurazione(AppStato& stato, AzioniApp azioni, QObject* parent)
    : QObject(parent), _stato(stato), _azioni(std::move(azioni)) {}

}  // namespace olmavanti
