import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The projects' vault items: filter, count, last outcome, one row per item; the new-item page,
// the rename dialog and the trash confirmation.
Item {
    id: sezione
    objectName: "SezioneChiavi"
    required property QtObject presentatore

    // Locked: nothing to manage.
    ColumnLayout {
        objectName: "chiaviBloccate"
        visible: !sezione.presentatore.sbloccato
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)
        spacing: 12
        Icona {
            Layout.alignment: Qt.AlignHCenter
            nome: "lock"
            dimensione: 48
        }
        Testo {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: radice.testi.chServeVault
            font.pixelSize: 16
        }
        Testo {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: radice.testi.chSiSblocca
            font.pixelSize: 13
            color: radice.colori.onSurfaceVariant
        }
    }

    ColumnLayout {
        visible: sezione.presentatore.sbloccato
        anchors.fill: parent
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 12
            spacing: 12
            TextField {
                id: cerca
                objectName: "filtroChiavi"
                Accessible.name: radice.testi.cerca
                Layout.fillWidth: true
                placeholderText: radice.testi.chCerca
                placeholderTextColor: radice.colori.onSurfaceVariant
                leftPadding: 40
                text: sezione.presentatore.filtro
                onTextEdited: sezione.presentatore.filtro = text
                Icona {
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    nome: "search"
                    dimensione: 20
                }
            }
            Pulsante {
                objectName: "aggiungiChiave"
                text: radice.testi.chAggiungi
                glifo: "add"
                enabled: sezione.presentatore.aggiungiAbilitato
                onClicked: sezione.presentatore.aggiungi()
            }
        }
        Testo {
            objectName: "conteggioChiavi"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            text: sezione.presentatore.conteggio
            font.pixelSize: 13
            color: radice.colori.onSurfaceVariant
        }
        Rectangle {
            objectName: "messaggioChiavi"
            visible: sezione.presentatore.messaggio !== ""
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            implicitHeight: rigaMessaggio.implicitHeight + 24
            radius: 12
            readonly property color testo: sezione.presentatore.successo ? radice.colori.onPrimaryContainer
                                                                          : radice.colori.onErrorContainer
            color: sezione.presentatore.successo ? radice.colori.primaryContainer : radice.colori.errorContainer
            RowLayout {
                id: rigaMessaggio
                anchors.fill: parent
                anchors.margins: 12
                spacing: 12
                Icona {
                    nome: sezione.presentatore.successo ? "check_circle" : "error"
                    color: parent.parent.testo
                }
                Testo {
                    Layout.fillWidth: true
                    text: sezione.presentatore.messaggio
                    color: parent.parent.testo
                }
            }
        }
        ProgressBar {
            objectName: "occupatoChiavi"
            visible: sezione.presentatore.occupato
            indeterminate: true
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: radice.colori.outlineVariant
        }
        ListView {
            id: elenco
            objectName: "elencoChiavi"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            reuseItems: true
            model: sezione.presentatore.voci
            ScrollBar.vertical: ScrollBar {}
            delegate: Item {
                id: voce
                required property string chiave
                required property string icona
                required property string titolo
                required property string sottotitolo
                required property bool treRighe
                width: elenco.width
                implicitHeight: Math.max(voce.treRighe ? 76 : 60, rigaVoce.implicitHeight + 16)
                RowLayout {
                    id: rigaVoce
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 4
                    spacing: 16
                    Icona { nome: voce.icona; color: radice.colori.primary }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Testo {
                            Layout.fillWidth: true
                            text: voce.titolo
                            // Two lines: names often share a long start and differ at the end.
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            font.pixelSize: 16
                        }
                        Testo {
                            Layout.fillWidth: true
                            visible: text !== ""
                            text: voce.sottotitolo
                            maximumLineCount: voce.treRighe ? 2 : 1
                            elide: Text.ElideRight
                            font.pixelSize: 13
                            color: radice.colori.onSurfaceVariant
                        }
                    }
                    ToolButton {
                        objectName: "menuChiave"
                        Accessible.name: radice.testi.chAzioniPer + " " + voce.titolo
                        Accessible.onPressAction: Qt.callLater(clicked)
                        enabled: !sezione.presentatore.occupato
                        contentItem: Icona { nome: "more_vert"; opacity: parent.enabled ? 1 : 0.4 }
                        onClicked: menu.open()
                        Menu {
                            id: menu
                            MenuItem {
                                text: radice.testi.chRinomina
                                onTriggered: sezione.presentatore.rinomina(voce.chiave)
                            }
                            MenuItem {
                                text: radice.testi.chCestina
                                onTriggered: sezione.presentatore.cestina(voce.chiave)
                            }
                        }
                    }
                }
            }
        }
    }

    Dialogo {
        id: rinomina
        objectName: "dialogoRinomina"
        width: Math.min(parent ? parent.width - 32 : 480, 480)
        title: radice.testi.chRinomina
        visible: sezione.presentatore.rinominaId !== ""
        onVisibleChanged: if (visible) campoNome.text = sezione.presentatore.rinominaNome
        onRejected: sezione.presentatore.annullaRinomina()
        ColumnLayout {
            anchors.fill: parent
            spacing: 12
            Testo {
                Layout.fillWidth: true
                text: radice.testi.chSpiegaRinomina
                color: radice.colori.onSurfaceVariant
            }
            TextArea {
                id: campoNome
                objectName: "campoRinomina"
                Accessible.name: radice.testi.chNuovoNome
                Layout.fillWidth: true
                Layout.maximumHeight: 3 * font.pixelSize * 1.5 + topPadding + bottomPadding
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
            }
            Testo {
                Layout.fillWidth: true
                visible: text !== ""
                text: sezione.presentatore.rinominaErrore
                color: radice.colori.error
            }
        }
        footer: DialogButtonBox {
            PulsanteTesto {
                text: radice.testi.annulla
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            PulsanteTesto {
                objectName: "confermaRinomina"
                text: radice.testi.chRinomina
                onClicked: sezione.presentatore.confermaRinomina(campoNome.text)
            }
        }
    }

    Dialogo {
        objectName: "dialogoCestino"
        width: Math.min(parent ? parent.width - 32 : 440, 440)
        title: sezione.presentatore.cestinoTitolo
        visible: sezione.presentatore.cestinoId !== ""
        onRejected: sezione.presentatore.rispondiCestino(false)
        onAccepted: sezione.presentatore.rispondiCestino(true)
        Testo {
            width: parent.width
            text: radice.testi.chNelCestinoTesto
            color: radice.colori.onSurfaceVariant
        }
        footer: DialogButtonBox {
            PulsanteTesto {
                text: radice.testi.annulla
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            PulsanteTesto {
                objectName: "confermaCestino"
                text: radice.testi.chNelCestino
                colore: radice.colori.error
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
    }

    // The new-item page, over the whole home screen.
    Popup {
        objectName: "popupNuovaVoce"
        parent: Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        padding: 0
        modal: true
        Overlay.modal: Velo {}
        closePolicy: Popup.CloseOnEscape
        visible: sezione.presentatore.nuova !== null
        onClosed: sezione.presentatore.chiudiNuova()
        background: Rectangle { color: radice.colori.surface }
        contentItem: Loader {
            active: sezione.presentatore.nuova !== null
            sourceComponent: NuovaVoce {
                scheda: sezione.presentatore.nuova
                onIndietro: sezione.presentatore.chiudiNuova()
            }
        }
    }
}
