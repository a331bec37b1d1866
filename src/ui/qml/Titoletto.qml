import QtQuick
import QtQuick.Controls

// A heading inside a section or a card: the same size, weight and colour everywhere.
Label {
    textFormat: Text.PlainText
    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
    font.pixelSize: 18
    font.weight: Font.Medium
    color: radice.colori.primary
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
