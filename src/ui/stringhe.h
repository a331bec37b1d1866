#pragma once
// Texts from the core (UTF-8 std::string) and the screens' own literals, as QString.
#include <QString>
#include <string>

namespace olmavanti::ui {

inline QString u(const char* s) {
    return QString::fromUtf8(s);
}
inline QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// A pairing code as the screens show it: a hyphen that does not break the line, so the two halves
// that a person compares with the other device never sit on different lines.
inline QString codiceIntero(QString codice) {
    codice.replace(QLatin1Char('-'), QChar(0x2011));
    return codice;
}
inline QString codiceIntero(const std::string& codice) {
    return codiceIntero(q(codice));
}

}  // namespace olmavanti::ui
