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

    // A row: icon, title, optional text and, on the same row, whatever goes at its end. Plain
    // positions rather than nested layouts: the end controls stay on their own row whatever the
    // order in which rows and their data arrive.
    component RigaImpostazione: Item {
        id: riga
        property string icona
        property string titolo
        property string testo
        property bool selezionabile: false
        property alias fine: estremo.children
        // Buttons that would leave the title a narrow column go below it, on the right.
        readonly property bool fineSotto: width > 0 && estremo.implicitWidth > width * 0.35
        implicitWidth: 320
        implicitHeight: fineSotto ? testi.implicitHeight + estremo.implicitHeight + 20
                                  : Math.max(56, testi.implicitHeight + 16, estremo.implicitHeight + 8)
        Icona {
            id: glifo
            y: riga.fineSotto ? testi.y + 2 : (riga.height - height) / 2
            nome: riga.icona
        }
        Column {
            id: testi
            x: glifo.width + 16
            width: (riga.fineSotto || estremo.width === 0 ? riga.width : estremo.x - 12) - x
            y: riga.fineSotto ? 8 : (riga.height - height) / 2
            spacing: 2
            Testo {
                width: parent.width
                text: riga.titolo
                font.pixelSize: 16
            }
            Testo {
                width: parent.width
                visible: !riga.selezionabile && riga.testo !== ""
                text: riga.testo
                font.pixelSize: 13
                color: radice.colori.onSurfaceVariant
            }
            TextEdit {
                width: parent.width
                visible: riga.selezionabile
                text: riga.testo
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                readOnly: true
                selectByMouse: true
                activeFocusOnPress: false
                font.pixelSize: 13
                color: radice.colori.onSurfaceVariant
                selectionColor: radice.colori.primaryContainer
                selectedTextColor: radice.colori.onPrimaryContainer
                Accessible.role: Accessible.StaticText
                Accessible.name: riga.titolo + ": " + text
            }
        }
        Row {
            id: estremo
            x: riga.width - width
            y: riga.fineSotto ? testi.y + testi.height + 4 : (riga.height - height) / 2
            spacing: 4
        }
    }

    // A row that is itself a button (the whole row reacts, by mouse and by keyboard).
    component RigaPulsante: AbstractButton {
        id: rigaP
        property string icona
        property string titolo
        property string glifoFine: "chevron_right"
        Layout.fillWidth: true
        leftPadding: 0
        rightPadding: 8
        Accessible.name: titolo
        Accessible.onPressAction: Qt.callLater(clicked)
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        background: Rectangle {
            radius: 12
            color: rigaP.down ? radice.colori.surfaceContainerHighest : rigaP.hovered ? radice.colori.surfaceContainerHigh : "transparent"
            border.width: rigaP.visualFocus ? 2 : 0
            border.color: radice.colori.primary
        }
        contentItem: RigaImpostazione {
            icona: rigaP.icona
            titolo: rigaP.titolo
            fine: [ Icona { nome: rigaP.glifoFine; dimensione: 20 } ]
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
                Layout.fillWidth: true
                icona: sezione.presentatore.vaultIcona
                titolo: sezione.presentatore.vaultTitolo
                testo: sezione.presentatore.vaultEmail
                fine: [
                    PulsanteTesto {
                        objectName: "aggiornaVault"
                        visible: sezione.presentatore.sbloccato
                        text: radice.testi.imSincronizza
                        onClicked: sezione.presentatore.aggiornaVault()
                    },
                    PulsanteTesto {
                        objectName: "bloccaVault"
                        visible: sezione.presentatore.sbloccato
                        text: radice.testi.imBlocca
                        onClicked: sezione.presentatore.blocca()
                    },
                    Pulsante {
                        objectName: "sbloccaVault"
                        visible: !sezione.presentatore.sbloccato
                        text: radice.testi.sblocca
                        glifo: "lock_open"
                        onClicked: sezione.presentatore.mostraSblocco()
                    }
                ]
            }
            Divisore {}

            // The switches show what is stored: a click asks the setter, the binding shows the outcome.
            Repeater {
                model: [
                    { nome: "confermaSempre", icona: "verified_user",
                      titolo: radice.testi.imConfermaSempre, testo: "" },
                    { nome: "improntaApprovazioni", icona: "touch_app",
                      titolo: radice.testi.imImpronta, testo: radice.testi.imImprontaTesto },
                    { nome: "avvioAutomatico", icona: "power_settings_new",
                      titolo: radice.testi.imAvvio, testo: radice.testi.imAvvioTesto }
                ]
                RigaImpostazione {
                    id: rigaInterruttore
                    required property var modelData
                    objectName: "riga_" + modelData.nome
                    Layout.fillWidth: true
                    icona: modelData.icona
                    titolo: modelData.titolo
                    testo: modelData.testo
                    fine: [
                        Interruttore {
                            objectName: rigaInterruttore.modelData.nome
                            Accessible.name: rigaInterruttore.titolo
                            checked: sezione.presentatore[rigaInterruttore.modelData.nome]
                            onClicked: sezione.imposta(rigaInterruttore.modelData.nome, !checked)
                        }
                    ]
                }
            }
            Label {
                objectName: "testoVerifica"
                visible: sezione.presentatore.verificaImpossibile
                Layout.fillWidth: true
                text: sezione.presentatore.testoVerifica
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: radice.colori.error
                Accessible.name: text
            }
            RigaImpostazione {
                Layout.fillWidth: true
                icona: "translate"
                titolo: radice.testi.imLingua
                // At the row's end, like the switches: a child of the row itself would lie over
                // its icon and title.
                fine: [
                    ComboBox {
                        id: sceltaLingua
                        objectName: "lingua"
                        // Wide enough for its longest choice in the language in force: the
                        // style's padding already leaves room for the arrow.
                        width: Math.max(200, Math.ceil(misuraLingua.advanceWidth) + leftPadding
                                             + rightPadding + contentItem.leftPadding + 8)
                        TextMetrics {
                            id: misuraLingua
                            font: sceltaLingua.font
                            text: sezione.presentatore.lingue.reduce(
                                      (a, l) => l.etichetta.length > a.length ? l.etichetta : a, "")
                        }
                        Accessible.name: radice.testi.imLingua
                        // A plain label: the style's own field reads as an unnamed text to assistive tools.
                        contentItem: Label {
                            leftPadding: 16
                            text: sceltaLingua.displayText
                            textFormat: Text.PlainText
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                            font: sceltaLingua.font
                            color: radice.colori.onSurface
                        }
                        model: sezione.presentatore.lingue
                        textRole: "etichetta"
                        currentIndex: sezione.presentatore.linguaScelta
                        onActivated: (i) => sezione.presentatore.scegliLingua(sezione.presentatore.lingue[i].valore)
                    }
                ]
            }
            Divisore {}

            RigaPulsante {
                objectName: "notificaProva"
                icona: "notifications"
                titolo: radice.testi.imNotificaProva
                glifoFine: "send"
                onClicked: sezione.presentatore.notificaProva()
            }
            RigaImpostazione {
                Layout.fillWidth: true
                icona: "cloud"
                titolo: radice.testi.imPostino
                testo: sezione.presentatore.postino
                selezionabile: true
            }
            RigaImpostazione {
                objectName: "rigaDispositivo"
                Layout.fillWidth: true
                icona: "fingerprint"
                titolo: sezione.presentatore.dispositivoTitolo
                testo: sezione.presentatore.dispositivoTesto
                selezionabile: true
                fine: [
                    ToolButton {
                        objectName: "copiaChiave"
                        contentItem: Icona { nome: "content_copy" }
                        Accessible.name: radice.testi.imCopiaChiave
                        Accessible.onPressAction: Qt.callLater(clicked)
                        onClicked: sezione.presentatore.copiaChiave()
                        ToolTip.visible: hovered || visualFocus
                        ToolTip.text: radice.testi.copia
                    }
                ]
            }
            RigaImpostazione {
                objectName: "rigaGruppo"
                Layout.fillWidth: true
                visible: sezione.presentatore.codiceGruppo !== ""
                icona: "group"
                titolo: radice.testi.imCodiceGruppo + sezione.presentatore.codiceGruppo
                testo: sezione.presentatore.testoGruppo
                selezionabile: true
            }
            RowLayout {
                visible: sezione.presentatore.codiceGruppo !== "" && !sezione.presentatore.gruppoConfermato
                spacing: 8
                TextField {
                    id: codiceGruppo
                    objectName: "confermaCodiceGruppo"
                    Layout.preferredWidth: 200
                    placeholderText: "ABCD-EFGH"
                    Accessible.name: radice.testi.cfCodiceGruppo
                    onAccepted: sezione.presentatore.confermaGruppo(text)
                }
                Button {
                    objectName: "confermaGruppo"
                    text: radice.testi.imConfermaGruppo
                    onClicked: sezione.presentatore.confermaGruppo(codiceGruppo.text)
                }
            }
            Divisore {}

            RigaImpostazione {
                objectName: "rigaAggiornamenti"
                Layout.fillWidth: true
                icona: sezione.presentatore.aggiornamenti.icona
                titolo: sezione.presentatore.aggiornamenti.titolo
                testo: sezione.presentatore.aggiornamenti.testo
                fine: [
                    Pulsante {
                        objectName: "pulsanteAggiornamenti"
                        visible: sezione.presentatore.aggiornamenti.pulsante === "aggiorna"
                        text: sezione.presentatore.aggiornamenti.testoPulsante
                        glifo: "system_update"
                        enabled: sezione.presentatore.aggiornamenti.pulsanteAbilitato
                        onClicked: sezione.presentatore.aggiornamenti.premi()
                    },
                    PulsanteTesto {
                        objectName: "controllaAggiornamenti"
                        visible: sezione.presentatore.aggiornamenti.pulsante === "controlla"
                        text: sezione.presentatore.aggiornamenti.testoPulsante
                        enabled: sezione.presentatore.aggiornamenti.pulsanteAbilitato
                        onClicked: sezione.presentatore.aggiornamenti.premi()
                    }
                ]
            }
            RigaPulsante {
                objectName: "informazioni"
                icona: "info"
                titolo: radice.testi.imInformazioni
                onClicked: informazioni.open()
            }
            Item { implicitHeight: 16 }
        }
    }

    function imposta(nome, valore) {
        if (nome === "confermaSempre") presentatore.impostaConfermaSempre(valore)
        else if (nome === "improntaApprovazioni") presentatore.impostaImprontaApprovazioni(valore)
        else if (nome === "avvioAutomatico") presentatore.impostaAvvioAutomatico(valore)
    }

    Dialogo {
        id: informazioni
        objectName: "dialogoInformazioni"
        width: Math.min(parent ? parent.width - 32 : 440, 440)
        title: radice.titolo
        footer: DialogButtonBox {
            PulsanteTesto {
                objectName: "chiudiInformazioni"
                text: radice.testi.chiudi
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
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
