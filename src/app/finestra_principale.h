#pragma once
// What the application layer asks of the main window. The screens implement it; `main`
// builds the one instance before start-up and hands it to the single-instance guard, the
// notifications and the tray. A hidden start builds nothing visible until the first `mostra`.
#include <QString>

namespace olmavanti {

class Notifiche;

class FinestraPrincipale {
public:
    virtual ~FinestraPrincipale() = default;
    // Shows the window (building it on first use), raises it and gives it the keyboard focus.
    // Does not wait for the window to appear.
    virtual void mostra() = 0;
    // Brings the window forward and opens the card of a pending request / proposal.
    virtual void apriRichiesta(const QString& id) = 0;
    virtual void apriProposta(const QString& id) = 0;
    // The last start-up step: the root screen, built on the application state and the
    // notifications, is handed over. Before it, a shown window shows only start-up progress.
    virtual void consegnaRadice(Notifiche& notifiche) = 0;
};

}  // namespace olmavanti
