#pragma once
// The set-up screen of a device that belongs to no group yet: its name, creating or joining
// the group, the pairing code while it waits.
#include <QObject>

#include "ui/azioni.h"

namespace olmavanti {

class AppStato;

class Configurazione : public QObject {
    Q_OBJECT
public:
    Configurazione(AppStato& stato, AzioniApp azioni, QObject* parent = nullptr);

private:
    AppStato& _stato;
    AzioniApp _azioni;
};

}  // namespace olmavanti
