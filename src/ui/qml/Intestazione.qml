import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import "."

// A card's title bar, with the way back.
ToolBar {
    id: barra
    property string titolo
    signal indietro()
    Material.background: Tema.surfaceContainer
    Material.elevation: 0
    RowLayout {
        anchors.fill: parent
        spacing: 4
        ToolButton {
            objectName: "indietro"
            contentItem: Icona { nome: "arrow_back"; color: Tema.onSurface }
            onClicked: barra.indietro()
        }
        Label {
            Layout.fillWidth: true
            text: barra.titolo
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 20
            color: Tema.onSurface
        }
    }
}
