#pragma once
// The main window: shows the phase, the device's pairing code and the last error.
#include <QWidget>
#include <memory>

#include "app/finestra_principale.h"

class QLabel;

namespace olmavanti {

class AppStato;

// Builds the main window; shown at once unless the start is hidden.
std::unique_ptr<FinestraPrincipale> preparaFinestra(AppStato& stato, bool nascosta);

class Finestra : public QWidget {
    Q_OBJECT
public:
    explicit Finestra(AppStato& stato, QWidget* parent = nullptr);
    void mostra();  // bring forward

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void ridisegna();
    AppStato& _stato;
    QLabel* _fase;
    QLabel* _codice;
    QLabel* _errore;
};

}  // namespace olmavanti
