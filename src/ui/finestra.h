#pragma once
// The main window: shows the phase, the device's pairing code and the last error.
#include <QWidget>

class QLabel;

namespace olmavanti {

class AppStato;

class Finestra : public QWidget {
    Q_OBJECT
public:
    explicit Finestra(AppStato& stato, QWidget* parent = nullptr);
    void mostra();  // bring forward

private:
    void ridisegna();
    AppStato& _stato;
    QLabel* _fase;
    QLabel* _codice;
    QLabel* _errore;
};

}  // namespace olmavanti
