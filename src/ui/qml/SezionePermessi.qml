import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Lasting permissions this person may approve, and the limit per item.
Item {
    id: sezione
    objectName: "SezionePermessi"
    required property QtObject presentatore

    // Two lists, each scrolling on its own and building only the rows on screen: a group can
    // hold thousands of permissions, and the limits name every item of the vault.
    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 10

        Item { implicitHeight: 4 }
        Titoletto {
            text: radice.testi.pePermessiAttivi
        }
        Testo {
            objectName: "permessiVuoto"
            Layout.fillWidth: true
            visible: text !== ""
            text: sezione.presentatore.testoVuoto
            color: radice.colori.onSurfaceVariant
        }
        ListView {
            id: elencoPermessi
            objectName: "elencoPermessi"
            Layout.fillWidth: true
            // As tall as its rows, up to half of the page; the limits take the rest.
            Layout.preferredHeight: Math.min(contentHeight, sezione.height / 2)
            visible: count > 0
            clip: true
            spacing: 10
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            model: sezione.presentatore.permessi
            ScrollBar.vertical: ScrollBar {}
            delegate: Rectangle {
                id: scheda
                required property string chiave
                required property string icona
                required property string titolo
                required property string sottotitolo
                objectName: "permesso"
                width: elencoPermessi.width
                implicitHeight: rigaPermesso.implicitHeight + 24
                radius: 12
                color: radice.colori.surfaceContainerLow
                border.width: 1
                border.color: radice.colori.outlineVariant
                // Narrow, the button goes under the text: the item's name and who gave the
                // permission are what the person reads before revoking.
                GridLayout {
                    id: rigaPermesso
                    readonly property bool stretta: width < 480
                    anchors.fill: parent
                    anchors.margins: 12
                    columnSpacing: 16
                    rowSpacing: 8
                    Icona {
                        Layout.row: 0
                        Layout.column: 0
                        Layout.alignment: Qt.AlignTop
                        nome: scheda.icona
                        color: radice.colori.primary
                    }
                    ColumnLayout {
                        Layout.row: 0
                        Layout.column: 1
                        Layout.fillWidth: true
                        spacing: 2
                        Testo {
                            Layout.fillWidth: true
                            text: scheda.titolo
                            font.pixelSize: 16
                            font.weight: Font.Medium
                        }
                        Testo {
                            Layout.fillWidth: true
                            text: scheda.sottotitolo
                            maximumLineCount: 6
                            elide: Text.ElideRight
                            font.pixelSize: 13
                            color: radice.colori.onSurfaceVariant
                        }
                    }
                    Pulsante {
                        objectName: "revoca"
                        Layout.row: rigaPermesso.stretta ? 1 : 0
                        Layout.column: rigaPermesso.stretta ? 1 : 2
                        Layout.alignment: rigaPermesso.stretta ? Qt.AlignRight : Qt.AlignVCenter
                        stile: "contorno"
                        glifo: "block"
                        text: radice.testi.peRevoca
                        Accessible.name: radice.testi.peRevoca + " " + scheda.titolo
                        onClicked: sezione.presentatore.chiediRevoca(scheda.chiave)
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 8
            implicitHeight: 1
            color: radice.colori.outlineVariant
        }
        Titoletto {
            Layout.topMargin: 4
            text: radice.testi.peLimitePerChiave
        }
        Testo {
            objectName: "spiegazioneLimiti"
            Layout.fillWidth: true
            text: sezione.presentatore.spiegazioneLimiti
            color: radice.colori.onSurfaceVariant
        }
        ListView {
            id: elencoLimiti
            objectName: "elencoLimiti"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.bottomMargin: 8
            clip: true
            spacing: 4
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            model: sezione.presentatore.limiti
            ScrollBar.vertical: ScrollBar {}
            // Narrow, the name takes the whole width and the choice goes under it: a name cut
            // short could be mistaken for another item's.
            delegate: GridLayout {
                id: limite
                required property string chiave
                required property var scelte
                required property int indice
                width: elencoLimiti.width
                columns: width < 480 ? 1 : 2
                columnSpacing: 12
                rowSpacing: 0
                Testo {
                    Layout.fillWidth: true
                    Layout.topMargin: limite.columns === 1 ? 8 : 0
                    text: limite.chiave
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
                Tendina {
                    objectName: "limite"
                    Layout.preferredWidth: 200
                    Layout.rightMargin: 12
                    model: limite.scelte
                    currentIndex: limite.indice
                    enabled: sezione.presentatore.titolare
                    Accessible.name: radice.testi.peLimitePer + " " + limite.chiave
                    onActivated: (i) => sezione.presentatore.scegliLimite(limite.chiave, i)
                }
            }
        }
    }

    Dialogo {
        objectName: "dialogoRevoca"
        width: Math.min(parent ? parent.width - 32 : 440, 440)
        title: radice.testi.peRevocare
        visible: sezione.presentatore.revocaId !== ""
        onRejected: sezione.presentatore.rispondiRevoca(false)
        onAccepted: sezione.presentatore.rispondiRevoca(true)
        Testo {
            width: parent.width
            text: sezione.presentatore.testoRevoca
            color: radice.colori.onSurfaceVariant
        }
        footer: DialogButtonBox {
            PulsanteTesto {
                text: radice.testi.annulla
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            PulsanteTesto {
                objectName: "confermaRevoca"
                text: radice.testi.peRevoca
                colore: radice.colori.error
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
    }
}
