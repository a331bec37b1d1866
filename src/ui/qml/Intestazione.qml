import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// A card's title bar, with the way back.
ToolBar {
    id: barra
    property string titolo
    signal indietro()
    Material.background: radice.colori.surfaceContainer
    Material.elevation: 0
    RowLayout {
        anchors.fill: parent
        spacing: 4
        ToolButton {
            objectName: "indietro"
            Accessible.name: radice.testi.indietro
            Accessible.onPressAction: Qt.callLater(clicked)
            contentItem: Icona { nome: "arrow_back"; color: radice.colori.onSurface }
            onClicked: barra.indietro()
        }
        Label {
            Layout.fillWidth: true
            text: barra.titolo
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 20
            color: radice.colori.onSurface
        }
    }
}
