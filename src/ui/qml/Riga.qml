import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One row of a card: an icon, a small label and a selectable value.
RowLayout {
    id: riga
    property string icona
    property string etichetta
    property string valore
    // Codes and ids: a fixed-width face, read character by character.
    property bool monospazio: false
    property int dimensione: 15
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
            font.pixelSize: riga.dimensione
            font.family: riga.monospazio ? "monospace" : Qt.application.font.family
            font.letterSpacing: riga.monospazio && riga.dimensione >= 18 ? 2 : 0
            Accessible.role: Accessible.StaticText
            Accessible.name: riga.etichetta + ": " + riga.valore
        }
    }
}
