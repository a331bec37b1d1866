#pragma once
// The messages of the core and of the application state are Italian (logs, tests and the command
// line read them as they are); a person reads them in the language of the screens.
#include <QString>

namespace olmavanti {

// A known message in `lingua` (the screens' language when empty): a leading "what failed: " is
// said in words and what follows it is said again the same way; an unknown message stays as it is.
QString erroreInParole(const QString& errore, const QString& lingua = QString());

}  // namespace olmavanti
