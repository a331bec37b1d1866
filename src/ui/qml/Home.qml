import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

Page {
    id: pagina
    Accessible.role: Accessible.Pane
    Accessible.name: pagina.presentatore.titolo
    objectName: "home"
    property var presentatore
    readonly property bool rail: presentatore.conRail(width)
    background: Rectangle { color: radice.colori.surface }

    header: ToolBar {
        Material.background: radice.colori.surfaceContainer
        Material.elevation: 0
        Label {
            objectName: "titoloHome"
            anchors.fill: parent
            anchors.leftMargin: 16
            verticalAlignment: Text.AlignVCenter
            text: pagina.presentatore.titolo
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 20
            color: radice.colori.onSurface
        }
    }

    // One section's icon, with the badge when it has one.
    component IconaSezione: Item {
        property string nome
        property string badge
        property bool scelta
        implicitWidth: 56
        implicitHeight: 32
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: parent.scelta ? radice.colori.secondaryContainer : "transparent"
        }
        Icona {
            anchors.centerIn: parent
            nome: parent.nome
            color: parent.scelta ? radice.colori.onSecondaryContainer : radice.colori.onSurfaceVariant
        }
        Rectangle {
            objectName: "badge"
            visible: parent.badge !== ""
            x: parent.width / 2 + 6
            y: 0
            height: 16
            width: Math.max(16, testoBadge.implicitWidth + 8)
            radius: 8
            color: radice.colori.error
            Label {
                id: testoBadge
                anchors.centerIn: parent
                text: parent.parent.badge
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: radice.colori.onError
            }
        }
    }

    // One of six choices: announced with its state, pressed by Space, Enter or an assistive tool.
    component VoceSezione: RadioButton {
        id: voce
        required property int index
        required property var modelData
        objectName: "sezione_" + index
        padding: 4
        indicator: null
        checkable: false
        autoExclusive: false
        checked: pagina.presentatore.sezione === index
        onClicked: pagina.presentatore.sezione = index
        focusPolicy: Qt.StrongFocus
        Accessible.name: modelData.badge !== "" ? modelData.etichetta + " (" + modelData.badge + ")" : modelData.etichetta
        Accessible.onPressAction: Qt.callLater(clicked)
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        background: Rectangle {
            color: voce.hovered ? radice.colori.surfaceContainerHigh : "transparent"
            radius: 12
            border.width: voce.visualFocus ? 2 : 0
            border.color: radice.colori.primary
        }
        contentItem: ColumnLayout {
            spacing: 4
            IconaSezione {
                Layout.alignment: Qt.AlignHCenter
                nome: voce.modelData.icona
                badge: voce.modelData.badge
                scelta: pagina.presentatore.sezione === voce.index
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: voce.modelData.etichetta
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Math.max(10, Math.floor(12 * voce.scala))
                font.bold: pagina.presentatore.sezione === voce.index
                color: radice.colori.onSurface
            }
        }
        // The width the label needs in bold, with the padding: the bar shares its width by it.
        // Below 1 where the labels at their size would not fit side by side.
        property real scala: 1
        readonly property real naturale: Math.ceil(misura.implicitWidth) + leftPadding + rightPadding + 2
        Label {
            id: misura
            visible: false
            text: voce.modelData.etichetta
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.bold: true
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // The rail, above 800 logical pixels.
        Rectangle {
            objectName: "rail"
            visible: pagina.rail
            Layout.fillHeight: true
            Layout.preferredWidth: 104
            color: radice.colori.surface
            Column {
                anchors.top: parent.top
                anchors.topMargin: 12
                width: parent.width
                spacing: 4
                Repeater {
                    model: pagina.presentatore.sezioni
                    VoceSezione { width: 104 }
                }
            }
        }
        Rectangle {
            visible: pagina.rail
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            color: radice.colori.outlineVariant
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            // The status bar. A plain column: the notices come and go, and each takes its width
            // from it directly.
            Column {
                id: barraAvvisi
                Layout.fillWidth: true
                Repeater {
                    model: pagina.presentatore.avvisi
                    Rectangle {
                        id: avviso
                        required property var modelData
                        objectName: "avviso"
                        width: barraAvvisi.width
                        implicitHeight: rigaAvviso.implicitHeight + 16
                        color: modelData.azione === "ok" ? radice.colori.errorContainer : radice.colori.surfaceContainerHigh
                        RowLayout {
                            id: rigaAvviso
                            anchors.fill: parent
                            anchors.leftMargin: 16
                            anchors.rightMargin: 8
                            spacing: 12
                            Icona {
                                nome: avviso.modelData.icona
                                dimensione: 20
                                color: avviso.modelData.azione === "ok" ? radice.colori.onErrorContainer : radice.colori.onSurfaceVariant
                            }
                            Testo {
                                Layout.fillWidth: true
                                text: avviso.modelData.testo
                                maximumLineCount: 4
                                elide: Text.ElideRight
                                color: avviso.modelData.azione === "ok" ? radice.colori.onErrorContainer : radice.colori.onSurface
                            }
                            PulsanteTesto {
                                visible: avviso.modelData.pulsante !== ""
                                objectName: "avviso_" + avviso.modelData.azione
                                text: avviso.modelData.pulsante
                                colore: avviso.modelData.azione === "ok" ? radice.colori.onErrorContainer : radice.colori.primary
                                onClicked: pagina.presentatore.premiAvviso(avviso.modelData.azione)
                            }
                        }
                    }
                }
            }

            StackLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: pagina.presentatore.sezione

                // Requests.
                Item {
                    ListView {
                        id: elenco
                        objectName: "elencoRichieste"
                        anchors.fill: parent
                        visible: pagina.presentatore.testoVuoto === ""
                        clip: true
                        spacing: 8
                        topMargin: 12
                        bottomMargin: 12
                        reuseItems: true
                        model: pagina.presentatore.elementi
                        ScrollBar.vertical: ScrollBar {}
                        delegate: AbstractButton {
                            id: scheda
                            required property string tipo
                            required property string ident
                            required property string icona
                            required property string titolo
                            required property string sottotitolo
                            required property bool conferma
                            readonly property bool apribile: tipo !== "abbinamento"
                            required property string avviso
                            required property string codice
                            required property string codiceBreve
                            objectName: "elemento_" + tipo
                            x: 12
                            width: elenco.width - 24
                            implicitHeight: contenuto.implicitHeight + 24
                            padding: 0
                            hoverEnabled: apribile
                            focusPolicy: apribile ? Qt.StrongFocus : Qt.NoFocus
                            Accessible.name: titolo
                            Accessible.description: codice !== "" ? sottotitolo + "\n" + codice : sottotitolo
                            Accessible.onPressAction: if (apribile) Qt.callLater(clicked)
                            Keys.onReturnPressed: if (apribile) clicked()
                            Keys.onEnterPressed: if (apribile) clicked()
                            onClicked: if (apribile) pagina.presentatore.apri(scheda.tipo, scheda.ident)
                            background: Rectangle {
                                radius: 12
                                // The hover and press shade mixed into the card's own colour: one
                                // item a row, not two, on a list that may hold hundreds.
                                readonly property color fondo: scheda.tipo === "proposta" ? radice.colori.tertiaryContainer
                                                                                         : radice.colori.surfaceContainerLow
                                readonly property real ombra: scheda.down ? 0.10 : scheda.hovered ? 0.05 : 0
                                color: ombra === 0 ? fondo : Qt.tint(fondo, Qt.rgba(radice.colori.onSurface.r, radice.colori.onSurface.g,
                                                                                    radice.colori.onSurface.b, ombra))
                                border.width: scheda.visualFocus ? 2 : scheda.tipo === "proposta" ? 0 : 1
                                border.color: scheda.visualFocus ? radice.colori.primary : radice.colori.outlineVariant
                            }
                            contentItem: Item {}
                            Accessible.ignored: !apribile
                            // Narrow, a pairing's buttons go under its text: the code is what
                            // the person compares, and it must be read whole.
                            GridLayout {
                                id: contenuto
                                readonly property bool stretta: width < 520
                                anchors.fill: parent
                                anchors.margins: 12
                                columnSpacing: 16
                                rowSpacing: 8
                                Icona {
                                    Layout.row: 0
                                    Layout.column: 0
                                    Layout.alignment: Qt.AlignTop
                                    nome: scheda.icona
                                    color: scheda.tipo === "proposta" ? radice.colori.onTertiaryContainer
                                         : scheda.icona === "warning" ? radice.colori.error : radice.colori.primary
                                }
                                ColumnLayout {
                                    Layout.row: 0
                                    Layout.column: 1
                                    Layout.fillWidth: true
                                    spacing: 4
                                    Testo {
                                        Layout.fillWidth: true
                                        text: scheda.titolo
                                        maximumLineCount: 2
                                        elide: Text.ElideRight
                                        font.pixelSize: 16
                                        font.weight: Font.Medium
                                        color: scheda.tipo === "proposta" ? radice.colori.onTertiaryContainer : radice.colori.onSurface
                                    }
                                    Testo {
                                        Layout.fillWidth: true
                                        text: scheda.sottotitolo
                                        maximumLineCount: 4
                                        elide: Text.ElideRight
                                        color: scheda.tipo === "proposta" ? radice.colori.onTertiaryContainer
                                                                          : radice.colori.onSurfaceVariant
                                    }
                                    Testo {
                                        objectName: "codiceElemento"
                                        Layout.fillWidth: true
                                        visible: scheda.codice !== ""
                                        text: scheda.codiceBreve
                                        Accessible.name: scheda.codice
                                        font.family: "monospace"
                                        color: scheda.tipo === "proposta" ? radice.colori.onTertiaryContainer
                                                                          : radice.colori.onSurfaceVariant
                                    }
                                    Testo {
                                        objectName: "avvisoElemento"
                                        Layout.fillWidth: true
                                        visible: scheda.avviso !== ""
                                        text: scheda.avviso
                                        color: radice.colori.error
                                    }
                                }
                                // A pairing is decided here; the other cards open. Built only on a
                                // pairing's card: a long list of requests scrolls without them.
                                Loader {
                                    Layout.row: contenuto.stretta ? 1 : 0
                                    Layout.column: contenuto.stretta ? 1 : 2
                                    Layout.alignment: contenuto.stretta ? Qt.AlignRight : Qt.AlignVCenter
                                    active: !scheda.apribile
                                    visible: active
                                    sourceComponent: Row {
                                        spacing: 8
                                        PulsanteTesto {
                                            objectName: "ignora"
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: radice.testi.ignora
                                            Accessible.name: radice.testi.ignora + " " + scheda.titolo
                                            onClicked: pagina.presentatore.ignora(scheda.ident)
                                        }
                                        Pulsante {
                                            objectName: "conferma"
                                            anchors.verticalCenter: parent.verticalCenter
                                            visible: scheda.conferma
                                            text: pagina.presentatore.testoConferma
                                            Accessible.name: text + " " + scheda.titolo
                                            glifo: "check"
                                            onClicked: pagina.presentatore.conferma(scheda.ident)
                                        }
                                    }
                                }
                                Icona {
                                    Layout.row: 0
                                    Layout.column: 3
                                    Layout.alignment: Qt.AlignVCenter
                                    visible: scheda.apribile
                                    nome: "chevron_right"
                                    color: scheda.tipo === "proposta" ? radice.colori.onTertiaryContainer : radice.colori.onSurfaceVariant
                                }
                            }
                        }
                    }
                    Testo {
                        objectName: "testoVuoto"
                        anchors.centerIn: parent
                        width: Math.min(parent.width - 48, 520)
                        visible: pagina.presentatore.testoVuoto !== ""
                        text: pagina.presentatore.testoVuoto
                        horizontalAlignment: Text.AlignHCenter
                        color: radice.colori.onSurfaceVariant
                    }
                }

                SezionePigra {
                    indice: 1
                    sourceComponent: Component { SezionePermessi { presentatore: pagina.presentatore.permessi } }
                }

                // History.
                Item {
                    ListView {
                        id: storia
                        objectName: "elencoStorico"
                        anchors.fill: parent
                        visible: count > 0
                        clip: true
                        reuseItems: true
                        model: pagina.presentatore.storico
                        ScrollBar.vertical: ScrollBar {}
                        delegate: Item {
                            id: voceStorico
                            required property int index
                            required property string icona
                            required property string titolo
                            required property string quando
                            width: storia.width
                            implicitHeight: rigaStorico.implicitHeight + 20
                            RowLayout {
                                id: rigaStorico
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                anchors.leftMargin: 16
                                anchors.rightMargin: 16
                                spacing: 16
                                Icona { nome: voceStorico.icona }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Testo {
                                        Layout.fillWidth: true
                                        text: voceStorico.titolo
                                        maximumLineCount: 3
                                        elide: Text.ElideRight
                                    }
                                    Label {
                                        text: voceStorico.quando
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12
                                        color: radice.colori.onSurfaceVariant
                                    }
                                }
                            }
                            Rectangle {
                                visible: voceStorico.index < storia.count - 1
                                anchors.bottom: parent.bottom
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.leftMargin: 16
                                height: 1
                                color: radice.colori.outlineVariant
                            }
                        }
                    }
                    Testo {
                        anchors.centerIn: parent
                        visible: storia.count === 0
                        text: pagina.presentatore.testoStoricoVuoto
                        color: radice.colori.onSurfaceVariant
                    }
                }

                SezionePigra {
                    indice: 3
                    sourceComponent: Component { SezioneGruppo { presentatore: pagina.presentatore.gruppo } }
                }
                SezionePigra {
                    indice: 4
                    sourceComponent: Component { SezioneChiavi { presentatore: pagina.presentatore.chiavi } }
                }
                SezionePigra {
                    indice: 5
                    sourceComponent: Component { SezioneImpostazioni { presentatore: pagina.presentatore.impostazioni } }
                }
            }
        }
    }

    // A section is built the first time it is chosen and then kept: one that is never opened
    // costs nothing, and a large group's lists are not built behind the requests.
    component SezionePigra: Loader {
        required property int indice
        readonly property bool scelta: pagina.presentatore.sezione === indice
        property bool vista: false
        onSceltaChanged: if (scelta) vista = true
        Component.onCompleted: if (scelta) vista = true
        active: vista
    }

    // The bar, at or below 800 logical pixels.
    footer: Rectangle {
        objectName: "barra"
        visible: !pagina.rail
        implicitHeight: visible ? 72 : 0
        color: radice.colori.surfaceContainer
        // Each section gets the width of its label and an equal share of what is left; where
        // that is not enough, every label is made a little smaller, so that "Impostazioni" is
        // read whole at the window's smallest width.
        Row {
            id: filaBarra
            anchors.fill: parent
            // Keeps neighbouring labels apart when they fill the bar.
            spacing: 6
            readonly property real libera: width - spacing * Math.max(0, vociBarra.count - 1)
            readonly property real somma: {
                let s = 0
                for (let i = 0; i < vociBarra.count; ++i) {
                    const v = vociBarra.itemAt(i)
                    if (v) s += v.naturale
                }
                return s
            }
            Repeater {
                id: vociBarra
                model: pagina.presentatore.sezioni
                VoceSezione {
                    leftPadding: 1
                    rightPadding: 1
                    scala: filaBarra.somma > filaBarra.libera ? filaBarra.libera / filaBarra.somma : 1
                    height: filaBarra.height
                    width: filaBarra.somma <= 0 ? filaBarra.libera / vociBarra.count
                         : filaBarra.somma <= filaBarra.libera ? naturale + (filaBarra.libera - filaBarra.somma) / vociBarra.count
                         : naturale * filaBarra.libera / filaBarra.somma
                }
            }
        }
    }

    // Opened from the notices as well as from the settings section.
    Sblocco { presentatore: pagina.presentatore.impostazioni.sblocco }
    AggiornaDialogo { riga: pagina.presentatore.impostazioni.aggiornamenti }
}
