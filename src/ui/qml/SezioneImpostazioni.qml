import QtQuick
import QtQuick.Controls

// Filled in with its screen.
Item {
    objectName: "SezioneImpostazioni"
    required property QtObject presentatore
    Testo {
        anchors.centerIn: parent
        text: "in arrivo"
        color: radice.colori.onSurfaceVariant
    }
}
