import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The new-item page: the name composed as it is typed, the collection, the kind, the fields.
Page {
    id: pagina
    Accessible.role: Accessible.Pane
    Accessible.name: radice.testi.nvTitolo
    objectName: "NuovaVoce"
    required property QtObject scheda
    // What is missing shows once the person has started: a fresh page opens without an error.
    property bool toccata: false
    signal indietro()
    background: Rectangle { color: radice.colori.surface }

    header: Intestazione {
        titolo: radice.testi.nvTitolo
        onIndietro: pagina.indietro()
    }

    ScrollView {
        id: scorri
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            id: colonna
            x: Math.max(16, (scorri.availableWidth - width) / 2)
            width: Math.min(scorri.availableWidth - 32, 640)
            spacing: 12

            Item { implicitHeight: 4 }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: nomeComposto.implicitHeight + 24
                radius: 12
                color: radice.colori.secondaryContainer
                ColumnLayout {
                    id: nomeComposto
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 4
                    Label {
                        text: radice.testi.nvSiChiamera
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: radice.colori.onSecondaryContainer
                    }
                    TextEdit {
                        objectName: "nomeComposto"
                        Layout.fillWidth: true
                        text: pagina.scheda.nome
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                        readOnly: true
                        selectByMouse: true
                        font.pixelSize: 17
                        font.weight: Font.Medium
                        color: radice.colori.onSecondaryContainer
                        selectionColor: radice.colori.primary
                        selectedTextColor: radice.colori.onPrimary
                    }
                }
            }

            Label {
                text: radice.testi.nvRaccolta
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: radice.colori.onSurfaceVariant
            }
            Tendina {
                objectName: "sceltaRaccolta"
                Accessible.name: radice.testi.nvRaccolta + ": " + displayText
                Layout.fillWidth: true
                Layout.topMargin: -8
                model: pagina.scheda.raccolte
                currentIndex: Math.max(0, pagina.scheda.raccolte.indexOf(pagina.scheda.raccolta))
                onActivated: (i) => pagina.scheda.raccolta = pagina.scheda.raccolte[i]
            }
            Label {
                text: radice.testi.nvTipo
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: radice.colori.onSurfaceVariant
            }
            Tendina {
                objectName: "sceltaTipo"
                Accessible.name: radice.testi.nvTipo + ": " + displayText
                Layout.fillWidth: true
                Layout.topMargin: -8
                model: pagina.scheda.tipi
                currentIndex: Math.max(0, pagina.scheda.tipi.indexOf(pagina.scheda.tipoChiave))
                onActivated: (i) => pagina.scheda.tipoChiave = pagina.scheda.tipi[i]
            }

            Repeater {
                model: pagina.scheda.campi
                ColumnLayout {
                    id: campo
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 2
                    Rectangle {
                        visible: campo.modelData.divisore
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        Layout.bottomMargin: 8
                        implicitHeight: 1
                        color: radice.colori.outlineVariant
                    }
                    Label {
                        text: campo.modelData.etichetta
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: radice.colori.onSurfaceVariant
                    }
                    TextField {
                        objectName: "campo_" + campo.modelData.campo
                        Accessible.name: campo.modelData.etichetta
                        visible: campo.modelData.righe === 1
                        Layout.fillWidth: true
                        echoMode: campo.modelData.segreto ? TextInput.Password : TextInput.Normal
                        passwordCharacter: "•"
                        text: campo.modelData.segreto ? "" : pagina.scheda[campo.modelData.campo]
                        inputMethodHints: campo.modelData.segreto
                                          ? (Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase)
                                          : Qt.ImhNone
                        onTextEdited: {
                            pagina.toccata = true
                            if (campo.modelData.segreto)
                                pagina.scheda.impostaValore(text)
                            else
                                pagina.scheda[campo.modelData.campo] = text
                        }
                    }
                    TextArea {
                        objectName: "area_" + campo.modelData.campo
                        Accessible.name: campo.modelData.etichetta
                        visible: campo.modelData.righe > 1
                        Layout.fillWidth: true
                        Layout.minimumHeight: implicitHeight
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        text: visible ? pagina.scheda[campo.modelData.campo] : ""
                        onTextChanged: if (visible && pagina.scheda[campo.modelData.campo] !== text) {
                            pagina.toccata = true
                            pagina.scheda[campo.modelData.campo] = text
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        text: campo.modelData.suggerimento
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        Layout.bottomMargin: 6
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: radice.colori.onSurfaceVariant
                    }
                }
            }

            Rectangle {
                objectName: "problemaNuova"
                visible: pagina.toccata && pagina.scheda.problema !== ""
                Layout.fillWidth: true
                implicitHeight: rigaProblema.implicitHeight + 24
                radius: 12
                color: radice.colori.errorContainer
                RowLayout {
                    id: rigaProblema
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 12
                    Icona { nome: "warning"; color: radice.colori.onErrorContainer }
                    Testo {
                        Layout.fillWidth: true
                        text: pagina.scheda.problema
                        color: radice.colori.onErrorContainer
                    }
                }
            }

            Pulsante {
                objectName: "salvaNuova"
                Layout.alignment: Qt.AlignRight
                text: radice.testi.nvSalva
                glifo: "save"
                enabled: pagina.scheda.problema === ""
                onClicked: pagina.scheda.conferma()
            }
            Item { implicitHeight: 16 }
        }
    }
}
