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
            navigatore.push(Qt.resolvedUrl(pagina), { scheda: scheda },
                            subito ? StackView.Immediate : StackView.PushTransition)
        }
    }
}
