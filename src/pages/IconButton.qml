import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// A button with an icon before its text, coloured as Material colours the button's own text.
Button {
    id: control

    property string iconName

    contentItem: RowLayout {
        spacing: 6

        readonly property color tint: !control.enabled ? control.Material.hintTextColor
                                      : control.flat && control.highlighted ? control.Material.accentColor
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
}
