import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

ApplicationWindow {
    id: finestra
    objectName: "finestra"
    width: 960
    height: 700
    minimumWidth: 360
    minimumHeight: 480
    visible: false
    title: radice.titolo
    color: radice.colori.surface

    Material.theme: radice.scuro ? Material.Dark : Material.Light
    Material.primary: radice.colori.primary
    Material.accent: radice.colori.primary
    Material.background: radice.colori.surface
    Material.foreground: radice.colori.onSurface
    // Sentence case on every button and tab, whatever the style's default.
    font.capitalization: Font.MixedCase

    // The navigator: the screen of the phase, with the cards pushed on top.
    StackView {
        id: navigatore
        objectName: "navigatore"
        anchors.fill: parent
        initialItem: schermo
    }

    Component {
        id: schermo
        Loader {
            objectName: "schermo"
            sourceComponent: radice.schermata === "home" ? home
                           : radice.schermata === "configurazione" ? configurazione : avvio
        }
    }

    Component {
        id: avvio
        Page {
            objectName: "paginaAvvio"
            Accessible.role: Accessible.Pane
            Accessible.name: radice.titolo
            background: Rectangle { color: radice.colori.surface }
            BusyIndicator {
                anchors.centerIn: parent
                running: visible
                visible: radice.testoAvvio === ""
            }
            Testo {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 560)
                visible: radice.testoAvvio !== ""
                text: radice.testoAvvio
                horizontalAlignment: Text.AlignHCenter
                color: radice.colori.error
            }
        }
    }

    Component {
        id: configurazione
        SchermataConfigurazione { presentatore: radice.configurazione }
    }

    Component {
        id: home
        Home { presentatore: radice.home }
    }

    Connections {
        target: radice
        function onApriScheda(pagina, scheda, subito) {
            // A card that closes after a decision says so here, where its words outlive it.
            if (scheda.esito) scheda.esito.connect(notizia.mostra)
            navigatore.push(Qt.resolvedUrl(pagina), { scheda: scheda },
                            subito ? StackView.Immediate : StackView.PushTransition)
        }
    }
    Connections {
        target: radice.home
        ignoreUnknownSignals: true
        function onNotizia(testo) { notizia.mostra(testo) }
    }

    // A short notice at the bottom that an action went through.
    Rectangle {
        id: notizia
        objectName: "notizia"
        property string testo
        function mostra(t) {
            testo = t
            visible = true
            tempo.restart()
        }
        visible: false
        z: 10
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 88
        width: Math.min(parent.width - 32, testoNotizia.implicitWidth + 32)
        height: testoNotizia.implicitHeight + 28
        radius: 8
        color: radice.colori.onSurface
        Accessible.role: Accessible.AlertMessage
        Accessible.name: testo
        Label {
            id: testoNotizia
            anchors.centerIn: parent
            width: parent.width - 32
            text: notizia.testo
            textFormat: Text.PlainText
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            color: radice.colori.surface
        }
        Timer {
            id: tempo
            interval: 4000
            onTriggered: notizia.visible = false
        }
    }
}
