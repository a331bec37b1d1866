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

}  // namespace olmavanti::ui
