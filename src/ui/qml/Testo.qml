import QtQuick
import QtQuick.Controls
import "."

// Text that may come from agents, the relay or the vault: always plain, always wrapped.
Label {
    textFormat: Text.PlainText
    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
    color: Tema.onSurface
}
