import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// Every dialog's shape: rounded, over a scrim, closed by Escape, its title plain text (a title
// may carry a name that came from outside).
Dialog {
    id: dialogo
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    Overlay.modal: Velo {}
    Material.background: radice.colori.surfaceContainerHigh
    Material.elevation: 0
    leftPadding: 24
    rightPadding: 24
    topPadding: 16
    background: Rectangle { color: radice.colori.surfaceContainerHigh; radius: 28 }
    header: Label {
        objectName: "titoloDialogo"
        visible: text !== ""
        text: dialogo.title
        textFormat: Text.PlainText
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        maximumLineCount: 3
        elide: Text.ElideRight
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        font.pixelSize: 22
        color: radice.colori.onSurface
    }
}
