#pragma once
// Starting at login: an XDG autostart entry on Linux, the per-user Run key on Windows.
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

namespace olmavanti {

class AvvioAutomatico {
public:
    // Writes (wanted) or removes the entry for the running executable, started with
    // "--nascosta". Throws std::runtime_error with "avvio automatico non impostato: ..." when
    // writing fails; a failed or needless removal is not an error.
    static QCoro::Task<void> imposta(bool attivo);
};

}  // namespace olmavanti
