import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// Every dialog of the window: modal, centred, on a plain background. Material's own background lives
// in a shadow layer that the software renderer (the fallback without OpenGL) cannot draw, which left
// the dialogs' bodies transparent.
Dialog {
    id: dialog

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true

    background: Rectangle {
        radius: 4
        color: dialog.Material.dialogColor
        border.color: dialog.Material.theme === Material.Dark ? "#4a4b50" : "#d0d3da"

        Behavior on color {
            ThemeFade {}
        }
    }
}
