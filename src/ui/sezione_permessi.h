#pragma once
// The "Permessi" section of the home screen: lasting permissions and the limits per item.
#include <QObject>

#include "ui/azioni.h"

namespace olmavanti {

class AppStato;

class SezionePermessi : public QObject {
    Q_OBJECT
public:
    SezionePermessi(AppStato& stato, AzioniApp azioni, QObject* parent = nullptr);

private:
    AppStato& _stato;
    AzioniApp _azioni;
};

}  // namespace olmavanti
