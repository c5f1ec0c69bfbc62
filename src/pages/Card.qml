import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Controls.Material

// A rounded card for one block of a page.
Pane {
    id: card

    readonly property bool dark: Material.theme === Material.Dark

    padding: 12
    background: Rectangle {
        radius: 12
        color: card.dark ? "#2a2b2f" : "#ffffff"
        border.color: card.dark ? "#3a3b40" : "#e2e4ea"

        Behavior on color {
            ThemeFade {}
        }
    }
}
