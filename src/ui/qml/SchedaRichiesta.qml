import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

Page {
    id: pagina
    Accessible.role: Accessible.Pane
    Accessible.name: pagina.scheda.titoloBarra
    objectName: "schedaRichiesta"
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
    Keys.onEscapePressed: pagina.chiudi()

    // The time left moves while the card is shown.
    Timer {
        interval: 1000
        repeat: true
        running: pagina.visible
        onTriggered: pagina.scheda.tick()
    }

    // The deciding buttons stay in reach at the bottom; what they decide scrolls above them.
    footer: BarraDecisioni {
        id: griglia
        objectName: "barraDecisioni"
        readonly property bool conApprova: pagina.scheda.puoApprovare
        colonne: !conApprova ? 1 : larghezza >= 640 ? 3 : larghezza >= 400 ? 2 : 1
        Pulsante {
            objectName: "unaVolta"
            visible: griglia.conApprova
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: pagina.scheda.testoUnaVolta
            glifo: "check"
            enabled: pagina.scheda.unaVoltaAbilitata
            onClicked: pagina.scheda.unaVolta()
        }
        Pulsante {
            objectName: "approva"
            visible: griglia.conApprova
            Layout.fillWidth: true
            Layout.preferredWidth: 2
            stile: "tonale"
            glifo: "lock_clock"
            text: pagina.scheda.testoApprova
            enabled: pagina.scheda.approvaAbilitata
            onClicked: pagina.scheda.approva()
        }
        Pulsante {
            objectName: "rifiuta"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.columnSpan: griglia.colonne === 2 ? 2 : 1
            stile: "contorno"
            glifo: "block"
            text: pagina.scheda.testoRifiuta
            enabled: pagina.scheda.rifiutaAbilitata
            onClicked: pagina.scheda.rifiuta()
        }
    }

    ScrollView {
        id: scorri
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            id: colonna
            x: Math.max(16, (scorri.availableWidth - width) / 2)
            width: Math.min(scorri.availableWidth - 32, 720)
            spacing: 14

            Item { implicitHeight: 8 }

            Testo {
                objectName: "intestazione"
                Layout.fillWidth: true
                text: pagina.scheda.intestazione
                font.pixelSize: 24
                font.weight: Font.Medium
            }
            Testo {
                Layout.fillWidth: true
                Layout.topMargin: -8
                text: pagina.scheda.chiestaDa
                color: radice.colori.onSurfaceVariant
            }
            // The session's code, which the agent prints too, and the request's id: each on a row
            // of its own, the code large enough to compare at a glance.
            Riga {
                objectName: "codiceSessione"
                Layout.fillWidth: true
                visible: pagina.scheda.codiceSessione !== ""
                icona: "pin"
                etichetta: pagina.scheda.testoCodice
                valore: pagina.scheda.codiceSessione
                monospazio: true
                dimensione: 20
            }
            Riga {
                objectName: "idRichiesta"
                Layout.fillWidth: true
                Layout.topMargin: -6
                visible: pagina.scheda.codiceSessione !== ""
                icona: "tag"
                etichetta: pagina.scheda.testoId
                valore: pagina.scheda.idRichiesta
                monospazio: true
                dimensione: 13
            }
            // The project chip.
            Rectangle {
                visible: pagina.scheda.progetto !== ""
                Layout.maximumWidth: colonna.width
                implicitWidth: rigaProgetto.implicitWidth + 24
                implicitHeight: 32
                radius: 8
                color: "transparent"
                border.color: radice.colori.outline
                RowLayout {
                    id: rigaProgetto
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    spacing: 6
                    Icona { nome: "folder"; dimensione: 18 }
                    Label {
                        Layout.fillWidth: true
                        text: pagina.scheda.progetto
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: radice.colori.onSurface
                    }
                }
            }

            Repeater {
                model: pagina.scheda.righe
                Riga {
                    required property var modelData
                    Layout.fillWidth: true
                    icona: modelData.icona
                    etichetta: modelData.etichetta
                    valore: modelData.scadenza ? pagina.scheda.scadenza : modelData.valore
                }
            }

            // Names-list requests.
            Rectangle {
                objectName: "boxNomi"
                visible: pagina.scheda.soloNomi
                Layout.fillWidth: true
                implicitHeight: testiNomi.implicitHeight + 24
                radius: 12
                color: radice.colori.secondaryContainer
                ColumnLayout {
                    id: testiNomi
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 6
                    Testo {
                        Layout.fillWidth: true
                        text: pagina.scheda.testoNomi
                        font.weight: Font.Medium
                        color: radice.colori.onSecondaryContainer
                    }
                    Testo {
                        Layout.fillWidth: true
                        text: pagina.scheda.testoNomiPerche
                        color: radice.colori.onSecondaryContainer
                    }
                }
            }

            // What the key is for: open and tinted the first time.
            Rectangle {
                id: boxNote
                objectName: "boxNote"
                property bool aperta: pagina.scheda.notePrimaVolta
                visible: pagina.scheda.haNote
                Layout.fillWidth: true
                implicitHeight: colonnaNote.implicitHeight + 16
                radius: 12
                color: pagina.scheda.notePrimaVolta ? radice.colori.tertiaryContainer : "transparent"
                border.width: pagina.scheda.notePrimaVolta ? 0 : 1
                border.color: radice.colori.outlineVariant
                ColumnLayout {
                    id: colonnaNote
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 4
                    ItemDelegate {
                        objectName: "apriNote"
                        Layout.fillWidth: true
                        Accessible.name: pagina.scheda.titoloNote
                        Accessible.role: Accessible.Button
                        // A control sets its own role once accessibility starts: ours goes on after it.
                        Component.onCompleted: Accessible.role = Qt.binding(() => Accessible.Button)
                        Accessible.onPressAction: Qt.callLater(clicked)
                        Keys.onReturnPressed: clicked()
                        onClicked: boxNote.aperta = !boxNote.aperta
                        contentItem: RowLayout {
                            spacing: 8
                            Icona { nome: "info"; dimensione: 20 }
                            Testo {
                                Layout.fillWidth: true
                                text: pagina.scheda.titoloNote
                                font.weight: Font.Medium
                                color: pagina.scheda.notePrimaVolta ? radice.colori.onTertiaryContainer : radice.colori.onSurface
                            }
                            Icona { nome: boxNote.aperta ? "expand_less" : "expand_more"; dimensione: 20 }
                        }
                    }
                    TextEdit {
                        visible: boxNote.aperta
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        Layout.bottomMargin: 8
                        text: pagina.scheda.note
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                        readOnly: true
                        selectByMouse: true
                        color: pagina.scheda.notePrimaVolta ? radice.colori.onTertiaryContainer : radice.colori.onSurface
                        font.pixelSize: 14
                    }
                }
            }

            // A problem: it can only be refused.
            Rectangle {
                objectName: "boxProblema"
                visible: pagina.scheda.problema !== ""
                Layout.fillWidth: true
                implicitHeight: rigaProblema.implicitHeight + 24
                radius: 12
                color: radice.colori.errorContainer
                RowLayout {
                    id: rigaProblema
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 12
                    Icona { Layout.alignment: Qt.AlignTop; nome: "warning"; color: radice.colori.onErrorContainer }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        Testo {
                            Layout.fillWidth: true
                            text: pagina.scheda.problema
                            font.weight: Font.Medium
                            color: radice.colori.onErrorContainer
                        }
                        Testo {
                            Layout.fillWidth: true
                            text: pagina.scheda.soloRifiutare
                            color: radice.colori.onErrorContainer
                        }
                        Testo {
                            objectName: "vicini"
                            Layout.fillWidth: true
                            visible: pagina.scheda.testoVicini !== ""
                            textFormat: Text.PlainText
                            text: pagina.scheda.testoVicini
                            Accessible.name: text
                            color: radice.colori.onErrorContainer
                        }
                    }
                }
            }

            Riga {
                visible: pagina.scheda.limite !== ""
                Layout.fillWidth: true
                icona: "rule"
                etichetta: pagina.scheda.etichettaLimite
                valore: pagina.scheda.limite
            }

            // The deciding part.
            ColumnLayout {
                visible: pagina.scheda.puoApprovare
                Layout.fillWidth: true
                Layout.topMargin: 4
                spacing: 12

                Titoletto {
                    Layout.topMargin: 8
                    text: pagina.scheda.titoloPermesso
                }
                // The two-way selector.
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 40
                    radius: 20
                    color: "transparent"
                    border.color: radice.colori.outline
                    clip: true
                    RowLayout {
                        anchors.fill: parent
                        spacing: 0
                        Repeater {
                            model: pagina.scheda.tipi
                            AbstractButton {
                                id: opzione
                                required property var modelData
                                required property int index
                                readonly property bool scelta: pagina.scheda.tipo === modelData.valore
                                objectName: "tipo_" + modelData.valore
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                Layout.fillHeight: true
                                onClicked: pagina.scheda.scegliTipo(modelData.valore)
                                Accessible.role: Accessible.RadioButton
                                // A control sets its own role once accessibility starts: ours goes on after it.
                                Component.onCompleted: Accessible.role = Qt.binding(() => Accessible.RadioButton)
                                Accessible.name: modelData.etichetta
                                Accessible.checkable: true
                                Accessible.checked: scelta
                                Accessible.onPressAction: Qt.callLater(clicked)
                                Keys.onReturnPressed: clicked()
                                Keys.onEnterPressed: clicked()
                                background: Rectangle {
                                    color: opzione.scelta ? radice.colori.secondaryContainer : "transparent"
                                    radius: 20
                                    Rectangle {
                                        visible: opzione.scelta
                                        width: parent.radius
                                        height: parent.height
                                        anchors.right: opzione.index === 0 ? parent.right : undefined
                                        anchors.left: opzione.index === 0 ? undefined : parent.left
                                        color: parent.color
                                    }
                                    Rectangle {
                                        visible: opzione.index === 0
                                        width: 1
                                        height: parent.height
                                        anchors.right: parent.right
                                        color: radice.colori.outline
                                    }
                                    Rectangle {
                                        anchors.fill: parent
                                        anchors.margins: 2
                                        radius: 18
                                        color: "transparent"
                                        border.width: 2
                                        border.color: radice.colori.primary
                                        visible: opzione.visualFocus
                                    }
                                }
                                contentItem: RowLayout {
                                    spacing: 6
                                    Item { Layout.fillWidth: true }
                                    Icona {
                                        visible: opzione.scelta
                                        nome: "check"
                                        dimensione: 18
                                        color: radice.colori.onSecondaryContainer
                                    }
                                    Label {
                                        Layout.maximumWidth: opzione.width - 48
                                        text: opzione.modelData.etichetta
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        color: opzione.scelta ? radice.colori.onSecondaryContainer : radice.colori.onSurface
                                    }
                                    Item { Layout.fillWidth: true }
                                }
                            }
                        }
                    }
                }
                Testo {
                    Layout.fillWidth: true
                    text: pagina.scheda.spiegazioneTipo
                    font.pixelSize: 13
                    color: radice.colori.onSurfaceVariant
                }
                // The durations.
                Item {
                    Layout.fillWidth: true
                    implicitHeight: flusso.implicitHeight
                Flow {
                    id: flusso
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: pagina.scheda.durate
                        AbstractButton {
                            id: chip
                            required property var modelData
                            required property int index
                            objectName: "durata_" + index
                            enabled: modelData.abilitata
                            checked: modelData.selezionata
                            opacity: enabled ? 1 : 0.6
                            implicitHeight: 32
                            leftPadding: 12
                            rightPadding: 12
                            implicitWidth: implicitContentWidth + leftPadding + rightPadding
                            onClicked: pagina.scheda.scegliDurata(index)
                            Accessible.role: Accessible.RadioButton
                            // A control sets its own role once accessibility starts: ours goes on after it.
                            Component.onCompleted: Accessible.role = Qt.binding(() => Accessible.RadioButton)
                            Accessible.name: modelData.etichetta
                            Accessible.checkable: true
                            Accessible.checked: checked
                            Accessible.onPressAction: Qt.callLater(clicked)
                            Keys.onReturnPressed: clicked()
                            Keys.onEnterPressed: clicked()
                            background: Rectangle {
                                radius: 8
                                color: chip.checked ? radice.colori.secondaryContainer : "transparent"
                                border.width: chip.visualFocus ? 2 : chip.checked ? 0 : 1
                                border.color: chip.visualFocus ? radice.colori.primary : radice.colori.outline
                            }
                            contentItem: RowLayout {
                                id: rigaChip
                                spacing: 4
                                Icona {
                                    visible: chip.checked
                                    nome: "check"
                                    dimensione: 16
                                    color: radice.colori.onSecondaryContainer
                                }
                                Label {
                                    text: chip.modelData.etichetta
                                    textFormat: Text.PlainText
                                    color: chip.checked ? radice.colori.onSecondaryContainer : radice.colori.onSurface
                                }
                            }
                        }
                    }
                }
                }
            }

            // The system cannot verify the person: a lasting approval is confirmed here.
            ColumnLayout {
                objectName: "confermaInFinestra"
                visible: pagina.scheda.domandaConferma !== ""
                Layout.fillWidth: true
                spacing: 8
                Testo {
                    Layout.fillWidth: true
                    text: pagina.scheda.domandaConferma
                    Accessible.name: text
                }
                RowLayout {
                    spacing: 8
                    Button {
                        objectName: "confermaSi"
                        text: radice.testi.siApprova
                        onClicked: pagina.scheda.rispondiConferma(true)
                    }
                    Button {
                        objectName: "confermaNo"
                        text: radice.testi.no
                        onClicked: pagina.scheda.rispondiConferma(false)
                    }
                }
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
