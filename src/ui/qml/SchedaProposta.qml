import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

Page {
    id: pagina
    Accessible.role: Accessible.Pane
    Accessible.name: radice.testi.ppTitolo
    objectName: "schedaProposta"
    property var scheda
    background: Rectangle { color: radice.colori.surface }

    function chiudi() {
        const nav = StackView.view
        if (nav && StackView.index > 0) nav.pop(nav.get(StackView.index - 1))
    }
    Connections {
        target: pagina.scheda
        function onChiudi() { pagina.chiudi() }
    }
    StackView.onRemoved: scheda.rilascia()

    header: Intestazione {
        titolo: pagina.scheda.titoloBarra
        onIndietro: pagina.chiudi()
    }

    // The same fixed bar as a request's card: the decision stays in reach however long the list.
    footer: BarraDecisioni {
        objectName: "barraDecisioni"
        colonne: larghezza >= 400 ? 2 : 1
        Pulsante {
            objectName: "approva"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            glifo: "check"
            text: pagina.scheda.testoApprova
            enabled: pagina.scheda.abilitata
            onClicked: pagina.scheda.approva()
        }
        Pulsante {
            objectName: "rifiuta"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            stile: "contorno"
            glifo: "block"
            text: pagina.scheda.testoRifiuta
            enabled: pagina.scheda.abilitata
            onClicked: pagina.scheda.rifiuta()
        }
    }

    ScrollView {
        id: scorri
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            x: Math.max(16, (scorri.availableWidth - width) / 2)
            width: Math.min(scorri.availableWidth - 32, 720)
            spacing: 14

            Item { implicitHeight: 8 }
            Testo {
                Layout.fillWidth: true
                text: pagina.scheda.intestazione
                font.pixelSize: 24
                font.weight: Font.Medium
            }
            Testo {
                Layout.fillWidth: true
                Layout.topMargin: -8
                text: pagina.scheda.proposteDa
                color: radice.colori.onSurfaceVariant
            }
            Repeater {
                model: pagina.scheda.righe
                Riga {
                    required property var modelData
                    Layout.fillWidth: true
                    icona: modelData.icona
                    etichetta: modelData.etichetta
                    valore: modelData.valore
                }
            }
            Repeater {
                model: pagina.scheda.azioni
                Rectangle {
                    id: azione
                    required property var modelData
                    objectName: "azione"
                    Layout.fillWidth: true
                    implicitHeight: rigaAzione.implicitHeight + 24
                    radius: 12
                    color: radice.colori.tertiaryContainer
                    RowLayout {
                        id: rigaAzione
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 12
                        Rectangle {
                            Layout.alignment: Qt.AlignTop
                            implicitWidth: 28
                            implicitHeight: 28
                            radius: 14
                            color: radice.colori.tertiary
                            Label {
                                anchors.centerIn: parent
                                text: azione.modelData.numero
                                textFormat: Text.PlainText
                                color: radice.colori.surface
                                font.weight: Font.Medium
                            }
                        }
                        Testo {
                            Layout.fillWidth: true
                            text: azione.modelData.testo
                            color: radice.colori.onTertiaryContainer
                        }
                    }
                }
            }
            Testo {
                Layout.fillWidth: true
                text: pagina.scheda.validita
                font.pixelSize: 13
                color: radice.colori.onSurfaceVariant
            }
            Testo {
                objectName: "errore"
                visible: pagina.scheda.errore !== ""
                Layout.fillWidth: true
                text: pagina.scheda.errore
                color: radice.colori.error
            }
            Item { implicitHeight: 16 }
        }
    }
}
