import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Vault, the three settings, the test notification, the relay, this device, the update row
// and the about box.
Item {
    id: sezione
    objectName: "SezioneImpostazioni"
    required property QtObject presentatore

    // A row: icon, title, optional text and whatever goes at its end.
    component RigaImpostazione: RowLayout {
        id: riga
        property string icona
        property string titolo
        property string testo
        property bool selezionabile: false
        default property alias fine: estremo.data
        Layout.fillWidth: true
        Layout.minimumHeight: 56
        spacing: 16
        Icona { Layout.alignment: Qt.AlignVCenter; nome: riga.icona }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            spacing: 2
            Testo {
                Layout.fillWidth: true
                text: riga.titolo
                font.pixelSize: 16
            }
            Testo {
                Layout.fillWidth: true
                visible: !riga.selezionabile && riga.testo !== ""
                text: riga.testo
                font.pixelSize: 13
                color: radice.colori.onSurfaceVariant
            }
            TextEdit {
                Layout.fillWidth: true
                visible: riga.selezionabile
                text: riga.testo
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                readOnly: true
                selectByMouse: true
                font.pixelSize: 13
                color: radice.colori.onSurfaceVariant
                selectionColor: radice.colori.primaryContainer
                selectedTextColor: radice.colori.onPrimaryContainer
            }
        }
        RowLayout {
            id: estremo
            Layout.alignment: Qt.AlignVCenter
            spacing: 4
        }
    }

    component Divisore: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: radice.colori.outlineVariant
    }

    ScrollView {
        id: scorri
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            x: 16
            width: scorri.availableWidth - 32
            spacing: 4

            RigaImpostazione {
                objectName: "rigaVault"
                icona: sezione.presentatore.vaultIcona
                titolo: sezione.presentatore.vaultTitolo
                testo: sezione.presentatore.vaultEmail
                Button {
                    objectName: "aggiornaVault"
                    visible: sezione.presentatore.sbloccato
                    text: radice.testi.imSincronizza
                    flat: true
                    onClicked: sezione.presentatore.aggiornaVault()
                }
                Button {
                    objectName: "bloccaVault"
                    visible: sezione.presentatore.sbloccato
                    text: radice.testi.imBlocca
                    flat: true
                    onClicked: sezione.presentatore.blocca()
                }
                Pulsante {
                    objectName: "sbloccaVault"
                    visible: !sezione.presentatore.sbloccato
                    text: radice.testi.sblocca
                    glifo: "lock_open"
                    onClicked: sezione.presentatore.mostraSblocco()
                }
            }
            Divisore {}

            // The switches show what is stored: a click asks the setter, the binding shows the outcome.
            RigaImpostazione {
                icona: "verified_user"
                titolo: radice.testi.imConfermaSempre
                Interruttore {
                    objectName: "confermaSempre"
                    checkable: false
                    checked: sezione.presentatore.confermaSempre
                    onClicked: sezione.presentatore.impostaConfermaSempre(!checked)
                }
            }
            RigaImpostazione {
                icona: "touch_app"
                titolo: radice.testi.imImpronta
                testo: radice.testi.imImprontaTesto
                Interruttore {
                    objectName: "improntaApprovazioni"
                    checkable: false
                    checked: sezione.presentatore.improntaApprovazioni
                    onClicked: sezione.presentatore.impostaImprontaApprovazioni(!checked)
                }
            }
            RigaImpostazione {
                icona: "power_settings_new"
                titolo: radice.testi.imAvvio
                testo: radice.testi.imAvvioTesto
                Interruttore {
                    objectName: "avvioAutomatico"
                    checkable: false
                    checked: sezione.presentatore.avvioAutomatico
                    onClicked: sezione.presentatore.impostaAvvioAutomatico(!checked)
                }
            }
            RigaImpostazione {
                icona: "translate"
                titolo: radice.testi.imLingua
                ComboBox {
                    objectName: "lingua"
                    Layout.preferredWidth: 200
                    Accessible.name: radice.testi.imLingua
                    model: sezione.presentatore.lingue
                    textRole: "etichetta"
                    currentIndex: sezione.presentatore.linguaScelta
                    onActivated: (i) => sezione.presentatore.scegliLingua(sezione.presentatore.lingue[i].valore)
                }
            }
            Divisore {}

            ItemDelegate {
                objectName: "notificaProva"
                Layout.fillWidth: true
                leftPadding: 0
                onClicked: sezione.presentatore.notificaProva()
                contentItem: RigaImpostazione {
                    icona: "notifications"
                    titolo: radice.testi.imNotificaProva
                }
            }
            RigaImpostazione {
                icona: "cloud"
                titolo: radice.testi.imPostino
                testo: sezione.presentatore.postino
                selezionabile: true
            }
            RigaImpostazione {
                objectName: "rigaDispositivo"
                icona: "fingerprint"
                titolo: sezione.presentatore.dispositivoTitolo
                testo: sezione.presentatore.dispositivoTesto
                selezionabile: true
                ToolButton {
                    objectName: "copiaChiave"
                    contentItem: Icona { nome: "content_copy" }
                    onClicked: sezione.presentatore.copiaChiave()
                    ToolTip.visible: hovered
                    ToolTip.text: radice.testi.copia
                }
            }
            Divisore {}

            RigaImpostazione {
                objectName: "rigaAggiornamenti"
                icona: sezione.presentatore.aggiornamenti.icona
                titolo: sezione.presentatore.aggiornamenti.titolo
                testo: sezione.presentatore.aggiornamenti.testo
                Pulsante {
                    objectName: "pulsanteAggiornamenti"
                    visible: sezione.presentatore.aggiornamenti.pulsante === "aggiorna"
                    text: sezione.presentatore.aggiornamenti.testoPulsante
                    glifo: "system_update"
                    enabled: sezione.presentatore.aggiornamenti.pulsanteAbilitato
                    onClicked: sezione.presentatore.aggiornamenti.premi()
                }
                Button {
                    objectName: "controllaAggiornamenti"
                    visible: sezione.presentatore.aggiornamenti.pulsante === "controlla"
                    text: sezione.presentatore.aggiornamenti.testoPulsante
                    flat: true
                    enabled: sezione.presentatore.aggiornamenti.pulsanteAbilitato
                    onClicked: sezione.presentatore.aggiornamenti.premi()
                }
            }
            ItemDelegate {
                objectName: "informazioni"
                Layout.fillWidth: true
                leftPadding: 0
                onClicked: informazioni.open()
                contentItem: RigaImpostazione {
                    icona: "info"
                    titolo: radice.testi.imInformazioni
                }
            }
            Item { implicitHeight: 16 }
        }
    }

    Dialog {
        Material.background: radice.colori.surfaceContainerHigh
        Material.elevation: 0
        id: informazioni
        objectName: "dialogoInformazioni"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 32 : 440, 440)
        modal: true
        Overlay.modal: Velo {}
        title: radice.titolo
        standardButtons: Dialog.Close
        ColumnLayout {
            width: parent.width
            spacing: 8
            Label {
                objectName: "versioneInformazioni"
                text: sezione.presentatore.versione
                textFormat: Text.PlainText
                color: radice.colori.onSurfaceVariant
            }
            Testo {
                Layout.fillWidth: true
                text: sezione.presentatore.informazioni
            }
        }
    }
}
