import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The update row's dialogs: the confirmation, the manual download, the system's permission.
Dialogo {
    id: dialogo
    objectName: "AggiornaDialogo"
    required property QtObject riga
    width: Math.min(parent ? parent.width - 32 : 480, 480)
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
        PulsanteTesto {
            text: dialogo.riga.dialogoNo
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Pulsante {
            objectName: "siAggiorna"
            text: dialogo.riga.dialogoSi
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
}
