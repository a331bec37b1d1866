import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The vault unlock dialog. The password lives only in its field and in the attempt.
Dialogo {
    id: dialogo
    objectName: "Sblocco"
    property QtObject presentatore: null
    visible: presentatore !== null
    title: presentatore ? presentatore.titolo : ""
    onOpened: password.forceActiveFocus()
    onClosed: {
        password.text = ""
        codice.text = ""
        if (presentatore) presentatore.annulla()
    }

    function sblocca() {
        if (presentatore) { presentatore.sblocca(email.text, password.text, codice.text); password.text = "" }
    }
    Connections {
        target: dialogo.presentatore
        function onSbloccato() { password.text = ""; codice.text = "" }
        // A failed attempt leaves nothing behind: the password is typed again.
        function onCambiata() {
            if (dialogo.presentatore.errore !== "" && !dialogo.presentatore.occupato) {
                password.text = ""
                if (dialogo.visible) password.forceActiveFocus()
            }
        }
    }

    // As wide as its fields want, never wider than the window (the smallest is 360 pixels).
    width: Math.min(parent ? parent.width - 32 : 468, 468)
    contentHeight: colonna.implicitHeight
    ColumnLayout {
        id: colonna
        width: dialogo.availableWidth
        spacing: 8
        Testo {
            Layout.fillWidth: true
            text: dialogo.presentatore ? dialogo.presentatore.spiegazione : ""
            color: radice.colori.onSurfaceVariant
        }
        Label {
            Layout.topMargin: 8
            text: radice.testi.sbEmail
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: radice.colori.onSurfaceVariant
        }
        TextField {
            id: email
            objectName: "emailSblocco"
            Accessible.name: radice.testi.sbEmail
            Layout.fillWidth: true
            text: dialogo.presentatore ? dialogo.presentatore.email : ""
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
        }
        Label {
            text: radice.testi.sbPassword
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: radice.colori.onSurfaceVariant
        }
        TextField {
            id: password
            objectName: "passwordSblocco"
            Accessible.name: radice.testi.sbPassword
            Layout.fillWidth: true
            echoMode: TextInput.Password
            passwordCharacter: "•"
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            onAccepted: dialogo.sblocca()
        }
        Label {
            visible: codice.visible
            text: radice.testi.sbCodice
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: radice.colori.onSurfaceVariant
        }
        TextField {
            id: codice
            objectName: "codiceSblocco"
            Accessible.name: radice.testi.sbCodice
            Layout.fillWidth: true
            visible: dialogo.presentatore !== null && dialogo.presentatore.chiediCodice
            inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
            onVisibleChanged: if (visible) forceActiveFocus()
            onAccepted: dialogo.sblocca()
        }
        Testo {
            objectName: "erroreSblocco"
            Layout.fillWidth: true
            visible: text !== ""
            text: dialogo.presentatore ? dialogo.presentatore.errore : ""
            color: radice.colori.error
        }
        ProgressBar {
            Layout.fillWidth: true
            visible: dialogo.presentatore !== null && dialogo.presentatore.occupato
            indeterminate: true
        }
    }

    footer: DialogButtonBox {
        PulsanteTesto {
            objectName: "annullaSblocco"
            text: radice.testi.annulla
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        PulsanteTesto {
            objectName: "pulsanteSblocco"
            text: dialogo.presentatore ? dialogo.presentatore.testoPulsante : ""
            enabled: dialogo.presentatore !== null && !dialogo.presentatore.occupato
            onClicked: dialogo.sblocca()
        }
    }
}
