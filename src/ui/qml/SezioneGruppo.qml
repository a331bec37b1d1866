import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The group as the ledger says: this person, projects, people, devices, agents' computers.
Item {
    id: sezione
    objectName: "SezioneGruppo"
    required property QtObject presentatore
    readonly property var testi: presentatore.testi

    // One row of a list: a leading glyph or initial, a title, a subtitle, an optional action.
    component RigaGruppo: ItemDelegate {
        id: riga
        property string glifo
        property string iniziale
        property string titolo
        property string sottotitolo
        property string azione
        property string glifoAzione: "delete"
        property bool apribile: false
        signal azionata()
        Layout.fillWidth: true
        hoverEnabled: apribile
        down: apribile && pressed
        focusPolicy: apribile ? Qt.StrongFocus : Qt.NoFocus
        Accessible.role: apribile ? Accessible.Button : Accessible.ListItem
        // A control sets its own role once accessibility starts: ours goes on after it.
        Component.onCompleted: Accessible.role = Qt.binding(() => apribile ? Accessible.Button : Accessible.ListItem)
        Accessible.name: titolo
        Accessible.description: sottotitolo
        Accessible.onPressAction: if (apribile) Qt.callLater(clicked)
        Keys.onReturnPressed: if (apribile) clicked()
        Keys.onEnterPressed: if (apribile) clicked()
        background: Rectangle {
            color: riga.apribile && (riga.hovered || riga.down) ? radice.colori.surfaceContainerHigh : "transparent"
            radius: 12
            border.width: riga.visualFocus ? 2 : 0
            border.color: radice.colori.primary
        }
        contentItem: RowLayout {
            spacing: 16
            Rectangle {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 2
                implicitWidth: 40
                implicitHeight: 40
                radius: 20
                color: riga.iniziale !== "" ? radice.colori.primaryContainer : "transparent"
                Icona {
                    anchors.centerIn: parent
                    visible: riga.iniziale === ""
                    nome: riga.glifo
                }
                Label {
                    anchors.centerIn: parent
                    visible: riga.iniziale !== ""
                    text: riga.iniziale
                    textFormat: Text.PlainText
                    font.pixelSize: 18
                    color: radice.colori.onPrimaryContainer
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Testo {
                    Layout.fillWidth: true
                    text: riga.titolo
                    font.pixelSize: 16
                }
                Testo {
                    Layout.fillWidth: true
                    text: riga.sottotitolo
                    font.pixelSize: 13
                    color: radice.colori.onSurfaceVariant
                }
            }
            ToolButton {
                objectName: "azione"
                Layout.alignment: Qt.AlignVCenter
                visible: riga.azione !== ""
                contentItem: Icona { nome: riga.glifoAzione; dimensione: 22 }
                Accessible.name: riga.azione + ": " + riga.titolo
                Accessible.onPressAction: Qt.callLater(clicked)
                ToolTip.visible: hovered
                ToolTip.text: riga.azione
                ToolTip.delay: 400
                onClicked: riga.azionata()
            }
        }
    }

    component Titolo: RowLayout {
        id: titolo
        property string testo
        property string pulsante
        property string glifo
        property string nomePulsante
        signal premuto()
        Layout.fillWidth: true
        Layout.topMargin: 8
        Titoletto {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: titolo.testo
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
        }
        Pulsante {
            objectName: titolo.nomePulsante
            visible: titolo.pulsante !== ""
            stile: "tonale"
            glifo: titolo.glifo
            text: titolo.pulsante
            Layout.preferredWidth: Math.max(120, implicitContentWidth + 40)
            onClicked: titolo.premuto()
        }
    }

    component Piccolo: Testo {
        Layout.fillWidth: true
        font.pixelSize: 13
        color: radice.colori.onSurfaceVariant
    }

    component Divisore: Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: 8
        implicitHeight: 1
        color: radice.colori.outlineVariant
    }

    Flickable {
        id: scorre
        anchors.fill: parent
        contentWidth: width
        contentHeight: colonna.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: colonna
            width: Math.min(scorre.width - 32, 760)
            x: (scorre.width - width) / 2
            y: 16
            spacing: 8

            Pane {
                objectName: "schedaTu"
                Layout.fillWidth: true
                padding: 16
                Material.elevation: 0
                background: Rectangle { color: radice.colori.surfaceContainer; radius: 16 }
                RowLayout {
                    anchors.fill: parent
                    spacing: 16
                    Icona {
                        nome: sezione.presentatore.sonoTitolare ? "verified_user" : "account_circle"
                        dimensione: 36
                        color: radice.colori.primary
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        Testo {
                            Layout.fillWidth: true
                            text: sezione.presentatore.titoloTu
                            font.pixelSize: 18
                        }
                        Testo {
                            Layout.fillWidth: true
                            text: sezione.presentatore.descrizioneTu
                            color: radice.colori.onSurfaceVariant
                        }
                    }
                }
            }

            Titolo {
                testo: sezione.testi.progetti
                pulsante: sezione.presentatore.sonoTitolare ? sezione.testi.nuovo : ""
                glifo: "add"
                nomePulsante: "nuovoProgetto"
                onPremuto: sezione.presentatore.apriNuovoProgetto()
            }
            Piccolo { text: sezione.testi.spiegaProgetti }
            Testo {
                visible: sezione.presentatore.progetti.count === 0
                text: sezione.testi.nessunProgetto
                color: radice.colori.onSurfaceVariant
            }
            Repeater {
                model: sezione.presentatore.progetti
                RigaGruppo {
                    objectName: "progetto_" + model.nome
                    glifo: "folder"
                    titolo: model.titolo
                    sottotitolo: model.sottotitolo
                    azione: sezione.presentatore.sonoTitolare ? sezione.testi.togliProgetto : ""
                    onAzionata: sezione.presentatore.togliProgetto(model.nome)
                }
            }

            Divisore {}
            Titolo {
                testo: sezione.testi.persone
                pulsante: sezione.presentatore.sonoTitolare ? sezione.testi.collega : ""
                glifo: "person_add"
                nomePulsante: "nuovoCollega"
                onPremuto: sezione.presentatore.modificaPersona("")
            }
            Repeater {
                model: sezione.presentatore.persone
                RigaGruppo {
                    objectName: "persona_" + model.email
                    iniziale: model.iniziale
                    titolo: model.titolo
                    sottotitolo: model.sottotitolo
                    apribile: model.modificabile
                    azione: model.modificabile ? sezione.testi.togliPersona : ""
                    glifoAzione: "remove_circle_outline"
                    onClicked: if (model.modificabile) sezione.presentatore.modificaPersona(model.email)
                    onAzionata: sezione.presentatore.togliPersona(model.email)
                }
            }
            Piccolo {
                visible: sezione.presentatore.sonoTitolare
                text: sezione.testi.spiegaCollega
            }

            Divisore {}
            Titolo { testo: sezione.testi.dispositivi }
            Repeater {
                model: sezione.presentatore.dispositivi
                RigaGruppo {
                    objectName: "dispositivo_" + model.pub
                    glifo: model.icona
                    titolo: model.titolo
                    sottotitolo: model.sottotitolo
                    azione: model.rimovibile ? sezione.testi.togliDispositivo : ""
                    glifoAzione: "remove_circle_outline"
                    onAzionata: sezione.presentatore.togliDispositivo(model.pub)
                }
            }
            Piccolo { text: sezione.testi.spiegaDispositivi }

            Divisore {}
            Titolo { testo: sezione.testi.computer }
            Repeater {
                model: sezione.presentatore.computer
                RigaGruppo {
                    objectName: "computer_" + model.pub
                    glifo: "dns"
                    titolo: model.titolo
                    sottotitolo: model.sottotitolo
                    azione: model.rimovibile ? sezione.testi.togliComputer : ""
                    glifoAzione: "link_off"
                    onAzionata: sezione.presentatore.togliComputer(model.pub)
                }
            }
            Piccolo { text: sezione.testi.spiegaComputer }
        }
    }

    // Every removal asks first.
    Dialogo {
        id: conferma
        objectName: "conferma"
        width: Math.min(440, parent.width - 32)
        visible: sezione.presentatore.conferma.aperta
        title: sezione.presentatore.conferma.titolo
        onClosed: sezione.presentatore.rispondiConferma(false)
        contentItem: Testo {
            text: sezione.presentatore.conferma.testo
            color: radice.colori.onSurfaceVariant
        }
        footer: DialogButtonBox {
            PulsanteTesto {
                objectName: "confermaAnnulla"
                text: sezione.testi.annulla
                onClicked: conferma.close()
            }
            PulsanteTesto {
                objectName: "confermaSi"
                text: sezione.testi.conferma
                onClicked: sezione.presentatore.rispondiConferma(true)
            }
        }
    }

    Dialogo {
        id: progetto
        objectName: "nuovoProgettoDialogo"
        width: Math.min(420, parent.width - 32)
        visible: sezione.presentatore.nuovoProgettoAperto
        title: sezione.testi.titoloProgetto
        onClosed: sezione.presentatore.chiudiNuovoProgetto()
        onOpened: {
            nomeProgetto.text = ""
            raccolta.text = ""
            nomeProgetto.forceActiveFocus()
        }
        function crea() { sezione.presentatore.creaProgetto(nomeProgetto.text, raccolta.text) }
        contentItem: ColumnLayout {
            spacing: 8
            Label {
                text: sezione.testi.nomeProgetto
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: radice.colori.onSurfaceVariant
            }
            TextField {
                id: nomeProgetto
                objectName: "nomeProgetto"
                Accessible.name: sezione.testi.nomeProgetto
                Layout.fillWidth: true
                Layout.topMargin: -8
                onAccepted: progetto.crea()
            }
            Piccolo { text: sezione.testi.notaNomeProgetto }
            Label {
                Layout.topMargin: 8
                text: sezione.testi.raccolta
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: radice.colori.onSurfaceVariant
            }
            TextField {
                id: raccolta
                objectName: "raccoltaProgetto"
                Accessible.name: sezione.testi.raccolta
                Layout.fillWidth: true
                Layout.topMargin: -8
                placeholderText: sezione.testi.suggerimentoRaccolta
                placeholderTextColor: radice.colori.onSurfaceVariant
                onAccepted: progetto.crea()
            }
        }
        footer: DialogButtonBox {
            PulsanteTesto {
                text: sezione.testi.annulla
                onClicked: progetto.close()
            }
            PulsanteTesto {
                objectName: "creaProgetto"
                text: sezione.testi.crea
                onClicked: progetto.crea()
            }
        }
    }

    Loader {
        active: sezione.presentatore.editor !== null
        sourceComponent: EditorPersona { editor: sezione.presentatore.editor }
    }
}
