import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The date picker: a month of days, the selectable ones within the bounds the presenter sets.
Dialog {
    id: dialogo
    objectName: "sceltaData"
    required property QtObject scelta
    readonly property var testi: scelta.testi
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(360, parent.width - 32)
    modal: true
    Overlay.modal: Velo {}
    focus: true
    title: testi.titolo
    Component.onCompleted: open()
    onOpened: griglia.forceActiveFocus()
    onClosed: dialogo.scelta.annulla()

    Material.background: radice.colori.surfaceContainerHigh
    background: Rectangle { color: radice.colori.surfaceContainerHigh; radius: 28 }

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
        Button {
            text: dialogo.testi.annulla
            flat: true
            onClicked: dialogo.close()
        }
        Button {
            objectName: "scegliData"
            text: dialogo.testi.scegli
            flat: true
            onClicked: dialogo.scelta.tasto(Qt.Key_Return)
        }
    }
}
