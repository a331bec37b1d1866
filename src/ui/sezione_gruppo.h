#pragma once
// The "Gruppo" section of the home screen: this person, projects, people, devices that
// approve, agents' computers, and the person editor.
#include <QObject>

#include "ui/azioni.h"

namespace olmavanti {

class AppStato;

class SezioneGruppo : public QObject {
    Q_OBJECT
public:
    SezioneGruppo(AppStato& stato, AzioniApp azioni, QObject* parent = nullptr);

private:
    AppStato& _stato;
    AzioniApp _azioni;
};

}  // namespace olmavanti
