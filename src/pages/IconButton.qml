import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// A button with an icon before its text, coloured as Material colours the button's own text, drawn flat
// (Material's raised and ripple layers go wrong under the software scene graph). An outlined one has a
// 1 px line in the style's divider colour and its text in the accent colour, as Material's outlined
// buttons do. Captions show as written (Title Case), not in Material's capitals.
Button {
    id: control

    property string iconName
    property bool outlined: false

    font.capitalization: Font.MixedCase

    contentItem: RowLayout {
        spacing: 6

        readonly property color tint: !control.enabled ? control.Material.hintTextColor
                                      : control.outlined || (control.flat && control.highlighted) ? control.Material.accentColor
                                      : control.highlighted ? control.Material.primaryHighlightedTextColor
                                      : control.Material.foreground

        Item { Layout.fillWidth: true }
        Icon {
            visible: control.iconName !== ""
            name: control.iconName
            size: control.font.pixelSize > 0 ? control.font.pixelSize + 4 : 18
            color: parent.tint
        }
        Label {
            text: control.text
            font: control.font
            color: parent.tint
            elide: Text.ElideRight
        }
        Item { Layout.fillWidth: true }
    }

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: control.Material.buttonHeight
        radius: 4
        color: "transparent"
        border.width: control.outlined ? 1 : 0
        border.color: control.Material.dividerColor

        PressTint {
            anchors.fill: parent
            radius: parent.radius
            control: control
        }
    }
}
