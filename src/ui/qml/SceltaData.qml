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
        MonthGrid {
            id: griglia
            objectName: "grigliaMese"
            Accessible.role: Accessible.Table
            Accessible.name: dialogo.scelta.titoloMese + ": " + dialogo.scelta.testoGiorno
            Layout.fillWidth: true
            locale: Qt.locale(radice.lingua === "en" ? "en_GB" : "it_IT")
            month: dialogo.scelta.mese
            year: dialogo.scelta.anno
            focus: true
            Keys.onPressed: (evento) => { evento.accepted = dialogo.scelta.tasto(evento.key) }
            delegate: Item {
                id: giorno
                required property var model
                readonly property bool abilitato: (dialogo.scelta.anno, dialogo.scelta.abilitato(model.year, model.month, model.day))
                readonly property bool evidenziato: (dialogo.scelta.testoGiorno, dialogo.scelta.evidenziato(model.year, model.month, model.day))
                readonly property bool delMese: model.month === griglia.month
                implicitWidth: 40
                implicitHeight: 40
                Rectangle {
                    anchors.centerIn: parent
                    width: 36
                    height: 36
                    radius: 18
                    color: giorno.evidenziato ? radice.colori.primary : "transparent"
                    border.width: model.today && !giorno.evidenziato ? 1 : 0
                    border.color: radice.colori.primary
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: giorno.delMese && giorno.abilitato
                    onClicked: dialogo.scelta.scegli(giorno.model.year, giorno.model.month, giorno.model.day)
                }
                Label {
                    anchors.centerIn: parent
                    text: model.day
                    textFormat: Text.PlainText
                    color: giorno.evidenziato ? radice.colori.onPrimary : radice.colori.onSurface
                    opacity: !giorno.delMese ? 0 : giorno.abilitato ? 1 : 0.38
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
