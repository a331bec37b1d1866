#pragma once
// The messages of the core, of the application state and of the relay, as a person reads them:
// one table for the window, the notifications and the tray.
#include <QString>
#include <functional>
#include <span>

namespace olmavanti {

// A message as thrown (Italian, "%1"… for its values) and as a person reads it in English.
struct FormaMessaggio {
    const char* it;
    const char* en;
};
std::span<const FormaMessaggio> tuttiIMessaggi();

// How a message nested at the end of another is said again; by default the same way.
using Rilettura = std::function<QString(const QString&)>;

// A known message in `lingua` ("it" or "en"): a leading "what failed: " is said in words and what
// follows it is said again through `rileggi`; an unknown message stays as it is.
QString messaggioInParole(const QString& messaggio, const QString& lingua, const Rilettura& rileggi = {});

}  // namespace olmavanti
