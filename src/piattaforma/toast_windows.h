#pragma once
// The XML document of a Windows toast notification. Plain text building, compiled and tested on
// every platform; only showing it is Windows code.
#include <QList>
#include <QString>
#include <optional>

namespace olmavanti {

enum class StileToast {
    predefinito,  // the system's default presentation
    promemoria,   // scenario "reminder": stays on screen until acted upon (requests)
    pulsanti,     // useButtonStyle "true" (the other notifications)
};

struct SceltaToast {
    QString id;
    QString contenuto;
};

// A selection input: its id, the preselected choice and the choices in order.
struct SelezioneToast {
    QString id;
    QString predefinita;
    QList<SceltaToast> scelte;
};

// A button: its label and the arguments handed back when it is pressed.
struct AzioneToast {
    QString contenuto;
    QString argomenti;
};

struct DocumentoToast {
    QString titolo;
    QString corpo;
    QString payload;  // handed back when the body is clicked
    StileToast stile = StileToast::predefinito;
    std::optional<SelezioneToast> selezione;
    QList<AzioneToast> azioni;
};

// The toast schema admits at most this many buttons.
inline constexpr int kMassimoAzioniToast = 5;

// Every text and attribute is escaped; characters XML cannot carry at all become U+FFFD.
// Throws std::invalid_argument with more than kMassimoAzioniToast actions.
QString documentoToast(const DocumentoToast& documento);

}  // namespace olmavanti
