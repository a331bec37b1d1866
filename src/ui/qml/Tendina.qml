import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A drop-down of plain texts: its entries can be names from outside (vault collections), and the
// style's own rows would read them as markup.
ComboBox {
    id: tendina
    Accessible.name: displayText
    Accessible.onPressAction: popup.open()
    contentItem: Label {
        leftPadding: 16
        rightPadding: tendina.indicator ? tendina.indicator.width : 0
        text: tendina.displayText
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        font: tendina.font
        color: tendina.enabled ? radice.colori.onSurface : radice.colori.onSurfaceVariant
    }
    delegate: ItemDelegate {
        id: riga
        required property int index
        required property var modelData
        width: ListView.view ? ListView.view.width : implicitWidth
        highlighted: tendina.highlightedIndex === index
        Accessible.name: String(modelData)
        Accessible.onPressAction: Qt.callLater(clicked)
        contentItem: Label {
            text: String(riga.modelData)
            textFormat: Text.PlainText
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            color: radice.colori.onSurface
        }
    }
}
