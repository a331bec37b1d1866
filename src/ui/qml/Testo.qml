import QtQuick
import QtQuick.Controls

// Text that may come from agents, the relay or the vault: always plain, always wrapped.
Label {
    textFormat: Text.PlainText
    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
    color: radice.colori.onSurface
}
