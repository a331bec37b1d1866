import QtQuick

// A glyph of the icon font, by its ligature name.
Text {
    property string nome
    property int dimensione: 24
    text: nome
    textFormat: Text.PlainText
    font.family: "Material Icons"
    font.pixelSize: dimensione
    color: radice.colori.onSurfaceVariant
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
