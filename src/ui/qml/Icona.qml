import QtQuick
import "."

// A glyph of the icon font, by its ligature name.
Text {
    property string nome
    property int dimensione: 24
    text: nome
    textFormat: Text.PlainText
    font.family: Tema.caratteriIcone
    font.pixelSize: dimensione
    color: Tema.onSurfaceVariant
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
