import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The set-up screen: the device's name, the three ways into a group, the code while waiting.
Page {
    id: pagina
    Accessible.role: Accessible.Pane
    Accessible.name: pagina.presentatore.titolo
    objectName: "paginaConfigurazione"
    required property QtObject presentatore
    readonly property var testi: presentatore.testi
    property bool chiaveAperta: false
    background: Rectangle { color: radice.colori.surface }

    Flickable {
        id: scorre
        anchors.fill: parent
        contentWidth: width
        contentHeight: colonna.implicitHeight + 64
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: colonna
            width: Math.min(scorre.width - 48, 520)
            x: (scorre.width - width) / 2
            y: 32
            spacing: 16

            Icona {
                Layout.alignment: Qt.AlignHCenter
                nome: "verified_user"
                dimensione: 72
                color: radice.colori.primary
            }
            Label {
                Layout.fillWidth: true
                text: pagina.presentatore.titolo
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 28
                color: radice.colori.onSurface
            }
            Testo {
                Layout.fillWidth: true
                text: pagina.testi.introduzione
                horizontalAlignment: Text.AlignHCenter
                color: radice.colori.onSurfaceVariant
            }
            Label {
                Layout.topMargin: 8
                text: pagina.testi.nome
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: radice.colori.onSurfaceVariant
            }
            TextField {
                objectName: "campoNome"
                Accessible.name: pagina.testi.nome
                Layout.fillWidth: true
                Layout.topMargin: -12
                text: pagina.presentatore.nome
                onTextEdited: pagina.presentatore.nome = text
            }

            // Waiting for another device to confirm the join.
            ColumnLayout {
                objectName: "attesa"
                visible: pagina.presentatore.inAttesa
                Layout.fillWidth: true
                spacing: 12
                ProgressBar {
                    Layout.fillWidth: true
                    indeterminate: true
                }
                Label {
                    Layout.fillWidth: true
                    text: pagina.testi.codice
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    color: radice.colori.onSurfaceVariant
                }
                TextEdit {
                    objectName: "codiceIngresso"
                    Layout.alignment: Qt.AlignHCenter
                    text: pagina.presentatore.codice
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    font.pixelSize: 40
                    font.family: "DejaVu Sans Mono"
                    font.letterSpacing: 2
                    color: radice.colori.primary
                    selectionColor: radice.colori.primaryContainer
                    selectedTextColor: radice.colori.onPrimaryContainer
                }
                Testo {
                    Layout.fillWidth: true
                    text: pagina.presentatore.testoAttesa
                    horizontalAlignment: Text.AlignHCenter
                }
                Testo {
                    Layout.fillWidth: true
                    text: pagina.presentatore.testoCodiceGruppo
                    horizontalAlignment: Text.AlignHCenter
                }
                // The field gives way first: at the window's smallest the button still fits.
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: colonna.width
                    spacing: 8
                    TextField {
                        id: codiceGruppo
                        objectName: "codiceGruppo"
                        Layout.fillWidth: true
                        Layout.minimumWidth: 110
                        Layout.preferredWidth: 200
                        Layout.maximumWidth: 200
                        placeholderText: "ABCD-EFGH"
                        Accessible.name: pagina.testi.codiceGruppo
                        onAccepted: pagina.presentatore.scriviCodiceGruppo(text)
                    }
                    Button {
                        objectName: "scriviCodiceGruppo"
                        text: pagina.testi.scriviCodice
                        onClicked: pagina.presentatore.scriviCodiceGruppo(codiceGruppo.text)
                    }
                }
                Pulsante {
                    objectName: "annullaIngresso"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 200
                    stile: "tonale"
                    text: pagina.testi.annulla
                    onClicked: pagina.presentatore.annulla()
                }
            }

            // The three ways in.
            ColumnLayout {
                visible: !pagina.presentatore.inAttesa
                Layout.fillWidth: true
                spacing: 10
                Pulsante {
                    objectName: "aggiungiDispositivo"
                    Layout.fillWidth: true
                    glifo: "devices"
                    text: pagina.testi.aggiungi
                    enabled: !pagina.presentatore.occupato
                    onClicked: pagina.presentatore.aggiungiDispositivo()
                }
                Pulsante {
                    objectName: "sonoCollega"
                    Layout.fillWidth: true
                    glifo: "group"
                    stile: "tonale"
                    text: pagina.testi.collega
                    enabled: !pagina.presentatore.occupato
                    onClicked: pagina.presentatore.sonoCollega()
                }
                Button {
                    id: crea
                    objectName: "creaGruppo"
                    Layout.fillWidth: true
                    text: pagina.testi.crea
                    enabled: !pagina.presentatore.occupato
                    flat: true
                    Accessible.name: text
                    Accessible.onPressAction: Qt.callLater(clicked)
                    Keys.onReturnPressed: clicked()
                    onClicked: pagina.presentatore.creaGruppo()
                    contentItem: Label {
                        text: crea.text
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                        color: crea.enabled ? radice.colori.primary : radice.colori.onSurfaceVariant
                        font: crea.font
                    }
                    background: Rectangle {
                        implicitHeight: 40
                        radius: height / 2
                        color: crea.down ? radice.colori.primaryContainer : "transparent"
                        border.width: crea.visualFocus ? 2 : 1
                        border.color: crea.visualFocus ? radice.colori.primary : radice.colori.outline
                    }
                }
            }

            // This device's key, folded away.
            ItemDelegate {
                objectName: "apriChiave"
                Accessible.name: pagina.testi.sezioneChiave
                Accessible.role: Accessible.Button
                // A control sets its own role once accessibility starts: ours goes on after it.
                Component.onCompleted: Accessible.role = Qt.binding(() => Accessible.Button)
                Accessible.onPressAction: Qt.callLater(clicked)
                Keys.onReturnPressed: clicked()
                Layout.fillWidth: true
                Layout.topMargin: 8
                onClicked: pagina.chiaveAperta = !pagina.chiaveAperta
                contentItem: RowLayout {
                    spacing: 8
                    Icona { nome: "vpn_key"; dimensione: 20 }
                    Label {
                        Layout.fillWidth: true
                        text: pagina.testi.sezioneChiave
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: radice.colori.onSurface
                    }
                    Icona { nome: pagina.chiaveAperta ? "expand_less" : "expand_more"; dimensione: 20 }
                }
            }
            ColumnLayout {
                visible: pagina.chiaveAperta
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                spacing: 8
                TextEdit {
                    objectName: "testoChiave"
                    Layout.fillWidth: true
                    text: pagina.presentatore.testoChiave
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.WrapAnywhere
                    readOnly: true
                    selectByMouse: true
                    font.family: "DejaVu Sans Mono"
                    font.pixelSize: 13
                    color: radice.colori.onSurface
                    selectionColor: radice.colori.primaryContainer
                    selectedTextColor: radice.colori.onPrimaryContainer
                }
                Pulsante {
                    objectName: "copiaChiave"
                    stile: "tonale"
                    glifo: "content_copy"
                    text: pagina.testi.copia
                    Layout.preferredWidth: 140
                    onClicked: pagina.presentatore.copia()
                }
            }

            TextEdit {
                objectName: "erroreConfigurazione"
                visible: pagina.presentatore.errore !== ""
                Layout.fillWidth: true
                text: pagina.presentatore.errore
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                readOnly: true
                selectByMouse: true
                color: radice.colori.error
                selectionColor: radice.colori.errorContainer
                selectedTextColor: radice.colori.onErrorContainer
                font.pixelSize: 14
            }
        }
    }

    // The questions of the flows: a title, a text and a few one-line fields.
    Dialogo {
        id: chiedi
        objectName: "dialogoChiedi"
        width: Math.min(420, parent.width - 32)
        visible: pagina.presentatore.dialogo.tipo !== ""
        title: pagina.presentatore.dialogo.titolo || ""
        onClosed: pagina.presentatore.chiudiDialogo()
        onOpened: if (campi.count > 0) campi.itemAt(0).prendiFuoco()

        function avanti() {
            var testi = []
            for (var i = 0; i < campi.count; ++i) testi.push(campi.itemAt(i).text)
            pagina.presentatore.rispondi(testi)
        }

        contentItem: ColumnLayout {
            spacing: 12
            Testo {
                Layout.fillWidth: true
                text: pagina.presentatore.dialogo.testo || ""
                color: radice.colori.onSurfaceVariant
            }
            Repeater {
                id: campi
                model: pagina.presentatore.dialogo.campi || []
                ColumnLayout {
                    property alias text: campo.text
                    function prendiFuoco() { campo.forceActiveFocus() }
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        text: modelData.etichetta
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: radice.colori.onSurfaceVariant
                    }
                    TextField {
                        id: campo
                        objectName: "campo" + index
                        Accessible.name: modelData.etichetta
                        Layout.fillWidth: true
                        text: modelData.valore
                        onAccepted: chiedi.avanti()
                    }
                }
            }
        }
        footer: DialogButtonBox {
            PulsanteTesto {
                objectName: "chiediAnnulla"
                text: pagina.testi.annulla
                onClicked: chiedi.close()
            }
            PulsanteTesto {
                objectName: "chiediAvanti"
                text: pagina.testi.avanti
                onClicked: chiedi.avanti()
            }
        }
    }
}
