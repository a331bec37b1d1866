import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A text button in the primary colour. Its label is plain text: some labels carry names that
// came from outside. Disabled, it turns grey without fading below a readable contrast.
Button {
    id: pulsante
    property color colore: radice.colori.primary
    flat: true
    Material.foreground: colore
    Accessible.name: text
    Accessible.onPressAction: Qt.callLater(clicked)
    contentItem: Label {
        text: pulsante.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        font: pulsante.font
        color: pulsante.enabled ? pulsante.colore : radice.colori.onSurfaceVariant
    }
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
}
