pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Templates as T

// Every dialog of the window: modal, centred, on a plain background. Material's own background lives
// in a shadow layer that the software renderer (the fallback without OpenGL) cannot draw, which left
// the dialogs' bodies transparent.
// A dialog takes the keyboard as it opens: its first field, or else the dialog itself. Enter presses its
// accepting button and Escape closes it, as Cancel does.
Dialog {
    id: dialog

    // The button Enter presses; none for dialogs that only show something.
    property T.AbstractButton acceptButton
    // The field that takes the typing when the dialog opens.
    property Item initialFocus

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true

    // Synchronous with open(), so that keys typed at once reach the field. A tool tip of the control that
    // opened the dialog would otherwise stay up, under the dialog or over its buttons.
    onVisibleChanged: {
        if (!visible)
            return
        (background as DialogSurface).closeToolTip()
        if (initialFocus)
            initialFocus.forceActiveFocus()
    }

    // Only the topmost dialog's shortcut is live: a dialog under another modal one is blocked.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: dialog.visible && !!dialog.acceptButton && dialog.acceptButton.visible
                 && dialog.acceptButton.enabled
        onActivated: dialog.acceptButton.clicked()
    }

    background: DialogSurface {
        color: dialog.Material.dialogColor
        border.color: dialog.Material.theme === Material.Dark ? "#4a4b50" : "#d0d3da"
    }

    // A shade that darkens the page in both themes (Material's lightens a dark page).
    Overlay.modal: Rectangle {
        color: dialog.Material.theme === Material.Dark ? "#99000000" : "#66000000"

        Behavior on opacity {
            NumberAnimation {
                duration: 150
            }
        }
    }
}
