#pragma once
// What the pictures of one screen family need: the prepared state, the open window, and the
// function that fixes the size and the scheme and saves a picture under a name.
#include <QQuickWindow>
#include <QString>
#include <functional>

#include "ui/banco.h"
#include "ui/finestra.h"

namespace olmavanti::schermate {

struct Scatti {
    banco::Banco& b;
    FinestraQml& finestra;
    QQuickWindow* f;
    // name, dark, width, height
    std::function<void(const QString&, bool, int, int)> scatta;
    // Lets transitions and the theme fade end.
    std::function<void()> assesta;
};

// The set-up screen and the group section with its dialogs.
void schermateGruppo(Scatti& s, bool scuro, int larghezza);
// The keys, permissions and settings sections, the unlock and update dialogs, the new-item page.
void schermateChiavi(Scatti& s, bool scuro, int larghezza);

}  // namespace olmavanti::schermate
