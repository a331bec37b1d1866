import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One row of a card: an icon, a small label and a selectable value.
RowLayout {
    id: riga
    property string icona
    property string etichetta
    property string valore
    spacing: 12
    Icona {
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 2
        nome: riga.icona
        dimensione: 20
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Label {
            text: riga.etichetta
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: radice.colori.onSurfaceVariant
        }
        TextEdit {
            Layout.fillWidth: true
            text: riga.valore
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
            readOnly: true
            selectByMouse: true
            color: radice.colori.onSurface
            selectionColor: radice.colori.primaryContainer
            selectedTextColor: radice.colori.onPrimaryContainer
            font.pixelSize: 15
            Accessible.role: Accessible.StaticText
            Accessible.name: riga.etichetta + ": " + riga.valore
        }
    }
}
