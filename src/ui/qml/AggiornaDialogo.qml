import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The update row's dialogs: the confirmation, the manual download, the system's permission.
Dialog {
    Material.background: radice.colori.surfaceContainerHigh
    Material.elevation: 0
    id: dialogo
    objectName: "AggiornaDialogo"
    required property QtObject riga
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 480, 480)
    modal: true
    Overlay.modal: Velo {}
    closePolicy: Popup.CloseOnEscape
    visible: riga.dialogo !== ""
    title: riga.dialogoTitolo
    onRejected: riga.rispondi(false)
    onAccepted: riga.rispondi(true)

    ScrollView {
        anchors.fill: parent
        implicitHeight: Math.min(testo.implicitHeight, 360)
        contentWidth: availableWidth
        clip: true
        Testo {
            id: testo
            objectName: "testoAggiorna"
            width: parent.width
            text: dialogo.riga.dialogoTesto
            color: radice.colori.onSurfaceVariant
        }
    }

    footer: DialogButtonBox {
        Button {
            text: dialogo.riga.dialogoNo
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "siAggiorna"
            text: dialogo.riga.dialogoSi
            highlighted: true
            Material.accent: radice.colori.primary
            Material.foreground: radice.colori.onPrimary
            Material.elevation: 0
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
}
