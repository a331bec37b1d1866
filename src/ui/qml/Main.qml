import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import "."

ApplicationWindow {
    id: finestra
    objectName: "finestra"
    width: 960
    height: 700
    minimumWidth: 360
    minimumHeight: 480
    visible: false
    title: radice.titolo
    color: Tema.surface

    Material.theme: Tema.scuro ? Material.Dark : Material.Light
    Material.primary: Tema.primary
    Material.accent: Tema.primary
    Material.background: Tema.surface
    Material.foreground: Tema.onSurface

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
            background: Rectangle { color: Tema.surface }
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
                color: Tema.error
            }
        }
    }

    Component {
        id: configurazione
        Page {
            objectName: "paginaConfigurazione"
            background: Rectangle { color: Tema.surface }
            header: ToolBar {
                Material.background: Tema.surfaceContainer
                Label {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    verticalAlignment: Text.AlignVCenter
                    text: radice.titolo
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    color: Tema.onSurface
                }
            }
            Testo {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 560)
                horizontalAlignment: Text.AlignHCenter
                text: radice.testoConfigurazione
                color: Tema.onSurfaceVariant
            }
        }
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
