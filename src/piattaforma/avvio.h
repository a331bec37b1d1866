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

// --- Linux ---

// $XDG_CONFIG_HOME/autostart/olmavanti.desktop (~/.config/autostart/ by default).
QString percorsoVoceAvvioLinux();
// The whole desktop entry that starts `eseguibile` hidden. Throws std::runtime_error (with the
// message above) for a path that a desktop entry cannot hold (control characters).
QString voceAvvioLinux(const QString& eseguibile);

// --- Windows: the arguments of `reg` ---

// add HKCU\...\Run /v Olmavanti /t REG_SZ /d "<eseguibile>" --nascosta /f
QStringList argomentiRegAggiungi(const QString& eseguibile);
// delete HKCU\...\Run /v Olmavanti /f
QStringList argomentiRegRimuovi();

}  // namespace olmavanti
