import QtQuick

// The scrim behind a modal dialog: it darkens what is behind in both schemes (the style's own
// lightens it in the dark one).
Rectangle {
    color: Qt.rgba(0, 0, 0, 0.32)
}
