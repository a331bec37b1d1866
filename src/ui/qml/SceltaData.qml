import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The date picker: a month of days, the selectable ones within the bounds the presenter sets.
Dialogo {
    id: dialogo
    objectName: "sceltaData"
    required property QtObject scelta
    readonly property var testi: scelta.testi
    width: Math.min(360, parent.width - 32)
    title: testi.titolo
    Component.onCompleted: open()
    onOpened: griglia.forceActiveFocus()
    onClosed: dialogo.scelta.annulla()


    contentItem: ColumnLayout {
        spacing: 4
        Label {
            Layout.fillWidth: true
            text: dialogo.scelta.testoGiorno
            textFormat: Text.PlainText
            font.pixelSize: 18
            color: radice.colori.onSurface
        }
        RowLayout {
            Layout.fillWidth: true
            ToolButton {
                objectName: "mesePrecedente"
                enabled: dialogo.scelta.precedenteAbilitato
                contentItem: Icona { nome: "chevron_left"; opacity: parent.enabled ? 1 : 0.38 }
                ToolTip.visible: hovered
                ToolTip.text: dialogo.testi.precedente
                Accessible.name: dialogo.testi.precedente
                Accessible.onPressAction: Qt.callLater(clicked)
                onClicked: dialogo.scelta.mostraMese(-1)
            }
            Label {
                Layout.fillWidth: true
                text: dialogo.scelta.titoloMese
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                font.weight: Font.Medium
                color: radice.colori.onSurface
            }
            ToolButton {
                objectName: "meseSuccessivo"
                enabled: dialogo.scelta.successivoAbilitato
                contentItem: Icona { nome: "chevron_right"; opacity: parent.enabled ? 1 : 0.38 }
                ToolTip.visible: hovered
                ToolTip.text: dialogo.testi.successivo
                Accessible.name: dialogo.testi.successivo
                Accessible.onPressAction: Qt.callLater(clicked)
                onClicked: dialogo.scelta.mostraMese(1)
            }
        }
        DayOfWeekRow {
            Layout.fillWidth: true
            locale: Qt.locale(radice.lingua === "en" ? "en_GB" : "it_IT")
            delegate: Label {
                text: model.shortName
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                color: radice.colori.onSurfaceVariant
            }
        }
        // Only the weeks the month spans: a grid of six fixed weeks would draw a row wholly of
        // the month before when the 1st opens the week.
        Grid {
            id: griglia
            objectName: "grigliaMese"
            Accessible.role: Accessible.Table
            Accessible.name: dialogo.scelta.titoloMese + ": " + dialogo.scelta.testoGiorno
            Layout.fillWidth: true
            columns: 7
            readonly property int month: dialogo.scelta.mese
            readonly property int year: dialogo.scelta.anno
            readonly property var locale: Qt.locale(radice.lingua === "en" ? "en_GB" : "it_IT")
            // Where the 1st falls in its week, and how many days the month has.
            readonly property int scarto: (new Date(year, month, 1).getDay() - locale.firstDayOfWeek + 7) % 7
            readonly property int giorni: new Date(year, month + 1, 0).getDate()
            focus: true
            Keys.onPressed: (evento) => { evento.accepted = dialogo.scelta.tasto(evento.key) }
            Repeater {
                model: Math.ceil((griglia.scarto + griglia.giorni) / 7) * 7
                delegate: Item {
                    id: giorno
                    required property int index
                    readonly property var quando: new Date(griglia.year, griglia.month, 1 + index - griglia.scarto)
                    readonly property var cella: ({
                        year: quando.getFullYear(), month: quando.getMonth(), day: quando.getDate(),
                        today: quando.toDateString() === new Date().toDateString()
                    })
                    readonly property bool abilitato: (dialogo.scelta.anno, dialogo.scelta.abilitato(cella.year, cella.month, cella.day))
                    readonly property bool evidenziato: (dialogo.scelta.testoGiorno, dialogo.scelta.evidenziato(cella.year, cella.month, cella.day))
                    readonly property bool delMese: cella.month === griglia.month
                    width: griglia.width / 7
                    implicitHeight: 40
                    Rectangle {
                        anchors.centerIn: parent
                        width: 36
                        height: 36
                        radius: 18
                        color: giorno.evidenziato ? radice.colori.primary : "transparent"
                        border.width: giorno.cella.today && !giorno.evidenziato ? 1 : 0
                        border.color: radice.colori.primary
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: giorno.delMese && giorno.abilitato
                        onClicked: dialogo.scelta.scegli(giorno.cella.year, giorno.cella.month, giorno.cella.day)
                    }
                    Label {
                        anchors.centerIn: parent
                        text: giorno.cella.day
                        textFormat: Text.PlainText
                        color: giorno.evidenziato ? radice.colori.onPrimary : radice.colori.onSurface
                        opacity: !giorno.delMese ? 0 : giorno.abilitato ? 1 : 0.38
                    }
                }
            }
        }
    }

    footer: DialogButtonBox {
        PulsanteTesto {
            text: dialogo.testi.annulla
            onClicked: dialogo.close()
        }
        PulsanteTesto {
            objectName: "scegliData"
            text: dialogo.testi.scegli
            onClicked: dialogo.scelta.tasto(Qt.Key_Return)
        }
    }
}
