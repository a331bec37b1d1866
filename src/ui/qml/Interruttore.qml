import QtQuick
import QtQuick.Controls

// A switch drawn flat from the scheme. Built on a check box: assistive tools announce it as an
// on/off control with its state (a switch reads as a push button there).
// A switch drawn flat from the scheme: track and knob stay visible in both schemes and with every
// renderer (the style's knob needs its shadow to show on a light background).
CheckBox {
    id: interruttore
    padding: 4
    // Announced as an on/off control with its state, not as a push button.
    // Pressed from an assistive tool: acted on after its call returns, since the press may remove
    // the very item it came through.
    Accessible.onPressAction: Qt.callLater(clicked)
    Accessible.onToggleAction: Qt.callLater(clicked)
    contentItem: Item {}
    // Sized by the track: with no label the style would size the box to its padding alone, and
    // the track would spill out of it (past the window's edge at the end of a row).
    implicitWidth: implicitIndicatorWidth + leftPadding + rightPadding
    implicitHeight: implicitIndicatorHeight + topPadding + bottomPadding
    // A press asks; the state stays what is stored until the owner of the value says otherwise.
    nextCheckState: function() { return checkState }
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    indicator: Rectangle {
        implicitWidth: 52
        implicitHeight: 32
        x: interruttore.leftPadding + (interruttore.availableWidth - width) / 2
        y: interruttore.topPadding + (interruttore.availableHeight - height) / 2
        radius: height / 2
        color: interruttore.checked ? radice.colori.primary : radice.colori.surfaceContainerHighest
        border.width: interruttore.checked ? 0 : 2
        border.color: radice.colori.outline
        opacity: interruttore.enabled ? 1 : 0.5
        // The keyboard focus, drawn around the track.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -4
            radius: height / 2
            color: "transparent"
            border.width: 2
            border.color: radice.colori.primary
            visible: interruttore.visualFocus
        }
        Rectangle {
            readonly property real lato: interruttore.checked ? 24 : 16
            width: lato
            height: lato
            radius: lato / 2
            anchors.verticalCenter: parent.verticalCenter
            x: interruttore.checked ? parent.width - lato - 4 : 8
            color: interruttore.checked ? radice.colori.onPrimary : radice.colori.outline
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
}
