import QtQuick
import QtQuick.Layouts

// A card's deciding buttons, fixed at the bottom of the page: what they decide scrolls above them.
Rectangle {
    id: barra
    // The buttons, laid out in as many columns as the width allows.
    default property alias pulsanti: griglia.data
    property alias colonne: griglia.columns
    readonly property real larghezza: griglia.width
    implicitHeight: griglia.implicitHeight + 24
    color: radice.colori.surfaceContainer
    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: radice.colori.outlineVariant
    }
    GridLayout {
        id: griglia
        x: Math.max(16, (parent.width - width) / 2)
        y: 12
        width: Math.min(parent.width - 32, 720)
        columnSpacing: 8
        rowSpacing: 8
    }
}
