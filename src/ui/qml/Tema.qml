pragma Singleton
import QtQuick
import "Schemi.js" as Schemi

// The colours in force: the light and the dark scheme mixed by `t` (0 light, 1 dark), which
// moves over 200 ms when the system's scheme changes.
Item {
    id: tema
    readonly property bool scuro: typeof radice !== "undefined" && radice !== null && radice.scuro
    readonly property string caratteriIcone: "Material Icons"
    property real t: scuro ? 1 : 0

    onScuroChanged: {
        passaggio.stop()
        passaggio.from = t
        passaggio.to = scuro ? 1 : 0
        passaggio.start()
    }
    NumberAnimation {
        id: passaggio
        target: tema
        property: "t"
        duration: 200
    }

    function mescola(a, b) {
        const x = Qt.color(a), y = Qt.color(b)
        return Qt.rgba(x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, 1)
    }

    readonly property color primary: mescola(Schemi.chiaro.primary, Schemi.scuro.primary)
    readonly property color onPrimary: mescola(Schemi.chiaro.onPrimary, Schemi.scuro.onPrimary)
    readonly property color primaryContainer: mescola(Schemi.chiaro.primaryContainer, Schemi.scuro.primaryContainer)
    readonly property color onPrimaryContainer: mescola(Schemi.chiaro.onPrimaryContainer, Schemi.scuro.onPrimaryContainer)
    readonly property color secondaryContainer: mescola(Schemi.chiaro.secondaryContainer, Schemi.scuro.secondaryContainer)
    readonly property color onSecondaryContainer: mescola(Schemi.chiaro.onSecondaryContainer, Schemi.scuro.onSecondaryContainer)
    readonly property color tertiary: mescola(Schemi.chiaro.tertiary, Schemi.scuro.tertiary)
    readonly property color tertiaryContainer: mescola(Schemi.chiaro.tertiaryContainer, Schemi.scuro.tertiaryContainer)
    readonly property color onTertiaryContainer: mescola(Schemi.chiaro.onTertiaryContainer, Schemi.scuro.onTertiaryContainer)
    readonly property color error: mescola(Schemi.chiaro.error, Schemi.scuro.error)
    readonly property color errorContainer: mescola(Schemi.chiaro.errorContainer, Schemi.scuro.errorContainer)
    readonly property color onErrorContainer: mescola(Schemi.chiaro.onErrorContainer, Schemi.scuro.onErrorContainer)
    readonly property color surface: mescola(Schemi.chiaro.surface, Schemi.scuro.surface)
    readonly property color onSurface: mescola(Schemi.chiaro.onSurface, Schemi.scuro.onSurface)
    readonly property color onSurfaceVariant: mescola(Schemi.chiaro.onSurfaceVariant, Schemi.scuro.onSurfaceVariant)
    readonly property color surfaceContainerLow: mescola(Schemi.chiaro.surfaceContainerLow, Schemi.scuro.surfaceContainerLow)
    readonly property color surfaceContainer: mescola(Schemi.chiaro.surfaceContainer, Schemi.scuro.surfaceContainer)
    readonly property color surfaceContainerHigh: mescola(Schemi.chiaro.surfaceContainerHigh, Schemi.scuro.surfaceContainerHigh)
    readonly property color outline: mescola(Schemi.chiaro.outline, Schemi.scuro.outline)
    readonly property color outlineVariant: mescola(Schemi.chiaro.outlineVariant, Schemi.scuro.outlineVariant)
}
