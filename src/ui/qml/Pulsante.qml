import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// A button with a glyph: "pieno" (filled), "tonale" (tonal) or "contorno" (outlined, error colour).
// Disabled, it keeps a readable label on a neutral fill instead of fading out.
Button {
    id: pulsante
    property string glifo
    property string stile: "pieno"
    readonly property color colorePrimo: !enabled ? radice.colori.onSurfaceVariant
                                        : stile === "pieno" ? radice.colori.onPrimary
                                        : stile === "tonale" ? radice.colori.onSecondaryContainer : radice.colori.error
    Material.elevation: 0
    Material.background: !enabled ? (stile === "contorno" ? "transparent" : radice.colori.surfaceContainerHighest)
                         : stile === "pieno" ? radice.colori.primary
                         : stile === "tonale" ? radice.colori.secondaryContainer : "transparent"
    Accessible.name: text
    Accessible.onPressAction: Qt.callLater(clicked)
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    contentItem: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Icona {
            nome: pulsante.glifo
            visible: pulsante.glifo !== ""
            dimensione: 18
            color: pulsante.colorePrimo
        }
        Label {
            // Only a button given its width elides; one sized by its text takes what it needs.
            Layout.maximumWidth: pulsante.Layout.fillWidth ? pulsante.availableWidth - 26 : Number.POSITIVE_INFINITY
            text: pulsante.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: pulsante.colorePrimo
            font: pulsante.font
        }
        Item { Layout.fillWidth: true }
    }
    background: Rectangle {
        implicitHeight: 40
        radius: height / 2
        color: pulsante.Material.background
        border.width: pulsante.stile === "contorno" ? 1 : 0
        border.color: pulsante.enabled ? radice.colori.error : radice.colori.outline
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: pulsante.colorePrimo
            opacity: pulsante.down ? 0.16 : pulsante.hovered ? 0.08 : 0
        }
        // The keyboard focus.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: height / 2
            color: "transparent"
            border.width: 2
            border.color: radice.colori.primary
            visible: pulsante.visualFocus
        }
    }
}
