import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// A button with a glyph: "pieno" (filled), "tonale" (tonal) or "contorno" (outlined, error colour).
Button {
    id: pulsante
    property string glifo
    property string stile: "pieno"
    readonly property color colorePrimo: stile === "pieno" ? radice.colori.onPrimary
                                        : stile === "tonale" ? radice.colori.onSecondaryContainer : radice.colori.error
    Material.elevation: 0
    Material.background: stile === "pieno" ? radice.colori.primary
                         : stile === "tonale" ? radice.colori.secondaryContainer : "transparent"
    opacity: enabled ? 1 : 0.45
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
            Layout.maximumWidth: pulsante.availableWidth - 26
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
        border.color: radice.colori.error
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: pulsante.colorePrimo
            opacity: pulsante.down ? 0.16 : pulsante.hovered ? 0.08 : 0
        }
    }
}
