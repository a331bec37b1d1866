#pragma once
// The main window when the screens live in a module of their own: nothing of the screens is
// loaded until the window is first needed (shown, or a card opened).
#include <QString>
#include <functional>
#include <memory>

#include "app/finestra_principale.h"

namespace olmavanti {

class AppStato;

class FinestraPigra : public FinestraPrincipale {
public:
    // Builds the real window; `nascosta` as for a start in the tray. Nothing when the screens
    // cannot be loaded.
    using Costruttore = std::function<FinestraPrincipale*(AppStato&, bool nascosta)>;

    // A start that is not hidden loads the screens at once and shows the window.
    FinestraPigra(AppStato& stato, bool nascosta, Costruttore costruttore);
    ~FinestraPigra() override;

    void mostra() override;
    void apriRichiesta(const QString& id) override;
    void apriProposta(const QString& id) override;
    void consegnaRadice(Notifiche& notifiche) override;

    bool caricata() const { return _vera != nullptr; }

    // The constructor from the module beside the executable ("olmavanti_schermi.so", or
    // "../lib/olmavanti/olmavanti_schermi.so" when installed); on failure the reason is logged
    // and the application goes on without a window.
    static Costruttore dalModulo();

private:
    FinestraPrincipale* _carica();

    AppStato& _stato;
    Costruttore _costruttore;
    std::unique_ptr<FinestraPrincipale> _vera;
    Notifiche* _notifiche = nullptr;
    bool _fallita = false;
};

}  // namespace olmavanti
