#pragma once
// The "Chiavi" section of the home screen: the projects' vault items and the new-item page.
#include <QObject>

#include "ui/azioni.h"

namespace olmavanti {

class AppStato;

class SezioneChiavi : public QObject {
    Q_OBJECT
public:
    SezioneChiavi(AppStato& stato, AzioniApp azioni, QObject* parent = nullptr);

private:
    AppStato& _stato;
    AzioniApp _azioni;
};

}  // namespace olmavanti
