import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Layouts

// One system-status flag as a rounded chip; an empty filler keeps the last row's cells equal.
Rectangle {
    id: chip

    required property string label
    required property bool active
    required property bool filler

    implicitHeight: 30
    radius: 16
    opacity: filler ? 0 : 1
    color: active ? Qt.rgba(0.298, 0.686, 0.314, 0.06) : "transparent"
    border.color: active ? Qt.rgba(0.298, 0.686, 0.314, 0.4) : Qt.rgba(0.62, 0.62, 0.62, 0.3)

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 4
        Icon {
            name: chip.active ? "checkCircle" : "circle"
            size: 14
            color: chip.active ? StatusColors.green : StatusColors.grey
        }
        Label {
            Layout.fillWidth: true
            text: chip.label
            font.pixelSize: 12
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
