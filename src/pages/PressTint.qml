import QtQuick
import QtQuick.Controls.Material
import QtQuick.Templates as T

// Hover, focus and press feedback of a control, in place of Material's ripple. The software scene graph
// (the window's default) draws a ripple that has started to animate at the window's top-left corner
// instead of on its control: the ripple's nodes sit under a plain container node, and the software
// renderer recomputes a moved node's position from its parent's state, which it keeps only for
// transform, clip and opacity nodes. So a hovered tab left a grey disc over the device bar.
Rectangle {
    id: tint

    required property T.AbstractButton control
    property color base: control.Material.rippleColor
    // Material darkens a pressed control with a second ripple over the hover one.
    property real level: !control.enabled ? 0 : control.down ? 2 : control.hovered || control.visualFocus ? 1 : 0

    color: Qt.rgba(base.r, base.g, base.b, Math.min(1, base.a * level))

    Behavior on level {
        NumberAnimation { duration: 120 }
    }
}
