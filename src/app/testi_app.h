#pragma once
// The texts the application shows outside its window (notifications, the tray), in Italian and
// English. The window has its own table; the two follow the same language in force.
#include <QLocale>
#include <QString>
#include <optional>
#include <span>

namespace olmavanti {

struct CoppiaTestiApp {
    const char* id;
    const char* it;
    const char* en;
};

// The language in force, "it" or "en", from the configured "lingua" (or the system's locale name
// when none, empty or "sistema"): Italian for Italian, English for anything else.
inline QString linguaAppPer(const std::optional<QString>& configurata, const QString& sistema) {
    QString nome = configurata.value_or(QString()).trimmed();
    if (nome.isEmpty() || nome == QStringLiteral("sistema")) nome = sistema.trimmed();
    if (nome.isEmpty()) return QStringLiteral("en");
    // QLocale replaces deprecated codes ("iw" by "he"); country and script do not matter.
    return QLocale(nome).language() == QLocale::Italian ? QStringLiteral("it") : QStringLiteral("en");
}
// Sets the language of these texts; Italian until set.
void impostaLinguaApp(const QString& lingua);
QString linguaApp();
// Sets it from the configured "lingua" and the system's locale.
void impostaLinguaAppDa(const std::optional<QString>& configurata);

// A text by its id, in the language in force ("%1"… where a value goes).
QString ta(const char* id);
std::span<const CoppiaTestiApp> tuttiITestiApp();

}  // namespace olmavanti
