import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl

// A Material switch whose handle stays visible under the software renderer: the handle's shadow layer
// cannot be drawn there and took the handle with it. Its hover and press feedback is a PressTint
// around the handle instead of Material's ripple. The handle has an outline of its own colour, darker:
// without the shadow an "Off" handle is white on a white dialog or card.
Switch {
    id: control

    indicator: SwitchIndicator {
        // A binding, not a value set once: a switch in a dialog is made before it has a window, when the
        // scene graph is not known yet, and its handle vanished with its shadow.
        Material.elevation: GraphicsInfo.api === GraphicsInfo.Software ? 0 : 1
        handle.border.width: 1
        handle.border.color: Qt.darker(handle.color, 1.3)
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        control: control

        PressTint {
            x: parent.handle.x + (parent.handle.width - width) / 2
            y: parent.handle.y + (parent.handle.height - height) / 2
            width: 28
            height: 28
            radius: 14
            control: control
            base: control.checked ? control.Material.highlightedRippleColor : control.Material.rippleColor
        }
    }
}
