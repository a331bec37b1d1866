import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The person editor: e-mail, name, role, projects, expiry.
Dialogo {
    id: dialogo
    objectName: "editorPersona"
    required property QtObject editor
    readonly property var testi: editor.testi
    width: Math.min(460, parent.width - 32)
    height: Math.min(implicitHeight, parent.height - 32)
    title: editor.titolo
    Component.onCompleted: open()
    // The picker may already be open when the entry transition ends.
    onOpened: if (dialogo.editor.sceltaData === null) { if (dialogo.editor.nuovo) email.forceActiveFocus(); else nome.forceActiveFocus() }
    onClosed: dialogo.editor.annulla()

    contentItem: Flickable {
        id: scorre
        implicitHeight: campi.implicitHeight
        contentHeight: campi.implicitHeight
        contentWidth: width
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: campi
            width: scorre.width
            spacing: 10

            Label {
                text: dialogo.testi.email
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: radice.colori.onSurfaceVariant
            }
            TextField {
                id: email
                objectName: "emailPersona"
                Accessible.name: dialogo.testi.email
                Layout.fillWidth: true
                Layout.topMargin: -12
                text: dialogo.editor.email
                enabled: dialogo.editor.nuovo
                onTextEdited: dialogo.editor.email = text
            }
            Label {
                text: dialogo.testi.nome
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: radice.colori.onSurfaceVariant
            }
            TextField {
                id: nome
                objectName: "nomePersona"
                Accessible.name: dialogo.testi.nome
                Layout.fillWidth: true
                Layout.topMargin: -12
                text: dialogo.editor.nome
                onTextEdited: dialogo.editor.nome = text
            }
            // The two roles, side by side.
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: [["collega", dialogo.testi.collega], ["titolare", dialogo.testi.titolare]]
                    Button {
                        id: scelta
                        objectName: "ruolo_" + modelData[0]
                        readonly property bool attivo: dialogo.editor.ruolo === modelData[0]
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        flat: true
                        onClicked: dialogo.editor.scegliRuolo(modelData[0])
                        Accessible.role: Accessible.RadioButton
                        // A control sets its own role once accessibility starts: ours goes on after it.
                        Component.onCompleted: Accessible.role = Qt.binding(() => Accessible.RadioButton)
                        Accessible.name: modelData[1]
                        Accessible.checkable: true
                        Accessible.checked: attivo
                        Accessible.onPressAction: Qt.callLater(clicked)
                        contentItem: RowLayout {
                            spacing: 6
                            Item { Layout.fillWidth: true }
                            Icona {
                                visible: scelta.attivo
                                nome: "check"
                                dimensione: 18
                                color: radice.colori.onSecondaryContainer
                            }
                            Label {
                                text: modelData[1]
                                textFormat: Text.PlainText
                                color: scelta.attivo ? radice.colori.onSecondaryContainer : radice.colori.onSurface
                            }
                            Item { Layout.fillWidth: true }
                        }
                        background: Rectangle {
                            implicitHeight: 40
                            color: scelta.attivo ? radice.colori.secondaryContainer : "transparent"
                            border.width: scelta.visualFocus ? 2 : 1
                            border.color: scelta.visualFocus ? radice.colori.primary : radice.colori.outline
                            radius: 20
                        }
                    }
                }
            }
            Testo {
                objectName: "avvisoTitolare"
                visible: dialogo.editor.ruolo === "titolare"
                Layout.fillWidth: true
                text: dialogo.testi.avvisoTitolare
                color: radice.colori.error
            }
            ColumnLayout {
                visible: dialogo.editor.ruolo === "collega"
                Layout.fillWidth: true
                spacing: 8
                Label {
                    Layout.topMargin: 4
                    text: dialogo.testi.progetti
                    textFormat: Text.PlainText
                    color: radice.colori.onSurfaceVariant
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: dialogo.editor.progetti
                        Button {
                            id: chip
                            objectName: "progetto_" + modelData.nome
                            flat: true
                            onClicked: dialogo.editor.commutaProgetto(modelData.nome, !modelData.scelto)
                            Accessible.role: Accessible.CheckBox
                            // A control sets its own role once accessibility starts: ours goes on after it.
                            Component.onCompleted: Accessible.role = Qt.binding(() => Accessible.CheckBox)
                            Accessible.name: modelData.nome
                            Accessible.checkable: true
                            Accessible.checked: modelData.scelto
                            Accessible.onPressAction: Qt.callLater(clicked)
                            contentItem: RowLayout {
                                spacing: 4
                                Icona {
                                    visible: modelData.scelto
                                    nome: "check"
                                    dimensione: 16
                                    color: radice.colori.onSecondaryContainer
                                }
                                Label {
                                    text: modelData.nome
                                    textFormat: Text.PlainText
                                    color: modelData.scelto ? radice.colori.onSecondaryContainer : radice.colori.onSurface
                                }
                            }
                            background: Rectangle {
                                implicitHeight: 32
                                radius: 8
                                color: modelData.scelto ? radice.colori.secondaryContainer : "transparent"
                                border.width: chip.visualFocus ? 2 : modelData.scelto ? 0 : 1
                                border.color: chip.visualFocus ? radice.colori.primary : radice.colori.outline
                            }
                        }
                    }
                    Label {
                        visible: dialogo.editor.progetti.length === 0
                        text: dialogo.testi.nessunProgetto
                        textFormat: Text.PlainText
                        color: radice.colori.onSurfaceVariant
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Icona { nome: "event"; dimensione: 20 }
                    Label {
                        objectName: "testoScadenza"
                        Layout.fillWidth: true
                        text: dialogo.editor.testoScadenza
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: radice.colori.onSurface
                    }
                    PulsanteTesto {
                        objectName: "scadenza"
                        text: dialogo.testi.scadenza
                        onClicked: dialogo.editor.apriScadenza()
                    }
                    PulsanteTesto {
                        objectName: "togliScadenza"
                        visible: dialogo.editor.haScadenza
                        text: dialogo.testi.togli
                        onClicked: dialogo.editor.togliScadenza()
                    }
                }
            }
            Testo {
                objectName: "erroreEditor"
                visible: dialogo.editor.errore !== ""
                Layout.fillWidth: true
                text: dialogo.editor.errore
                color: radice.colori.error
            }
        }
    }

    footer: DialogButtonBox {
        PulsanteTesto {
            objectName: "annullaEditor"
            text: dialogo.testi.annulla
            onClicked: dialogo.close()
        }
        PulsanteTesto {
            objectName: "salvaEditor"
            text: dialogo.testi.salva
            onClicked: dialogo.editor.salva()
        }
    }

    Loader {
        active: dialogo.editor.sceltaData !== null
        sourceComponent: SceltaData { scelta: dialogo.editor.sceltaData }
    }
}
