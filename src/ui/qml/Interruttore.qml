import QtQuick
import QtQuick.Controls

// A switch drawn flat from the scheme: track and knob stay visible in both schemes and with every
// renderer (the style's knob needs its shadow to show on a light background).
Switch {
    id: interruttore
    indicator: Rectangle {
        implicitWidth: 52
        implicitHeight: 32
        x: interruttore.leftPadding + (interruttore.availableWidth - width) / 2
        y: interruttore.topPadding + (interruttore.availableHeight - height) / 2
        radius: height / 2
        color: interruttore.checked ? radice.colori.primary : radice.colori.surfaceContainerHighest
        border.width: interruttore.checked ? 0 : 2
        border.color: radice.colori.outline
        opacity: interruttore.enabled ? 1 : 0.38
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
