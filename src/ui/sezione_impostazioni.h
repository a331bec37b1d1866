#pragma once
// The "Impostazioni" section of the home screen: vault, switches, relay, this device,
// updates and the about box.
#include <QObject>

#include "ui/azioni.h"

namespace olmavanti {

class AppStato;

class SezioneImpostazioni : public QObject {
    Q_OBJECT
public:
    SezioneImpostazioni(AppStato& stato, AzioniApp azioni, QObject* parent = nullptr);

private:
    AppStato& _stato;
    AzioniApp _azioni;
};

}  // namespace olmavanti
