#include "piattaforma/sistema.h"

#include <QtGlobal>

#ifndef Q_OS_WIN
#include <pwd.h>
#include <unistd.h>
#endif

namespace olmavanti {

std::string piattaformaDispositivo() {
#if defined(Q_OS_WIN)
    return "windows";
#elif defined(Q_OS_MACOS)
    return "macos";
#else
    return "linux";
#endif
}

QString nomeAccount() {
    for (const char* v : {"USERNAME", "USER"}) {
        const QString valore = qEnvironmentVariable(v).trimmed();
        if (!valore.isEmpty()) return valore;
    }
#ifndef Q_OS_WIN
    // A service or a bare shell may run without USER; the user database always knows the uid.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
#endif
    return qEnvironmentVariable("LOGNAME").trimmed();
}

}  // namespace olmavanti
