import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Layouts

// One figure of the state-of-charge row: icon, label, value and unit stacked and centred.
ColumnLayout {
    id: tile

    property string icon
    property color accent
    property string label
    property string value
    property string unit

    spacing: 2
    Icon {
        Layout.alignment: Qt.AlignHCenter
        name: tile.icon
        size: 22
        color: tile.accent
    }
    Label {
        Layout.alignment: Qt.AlignHCenter
        text: tile.label
        font.pixelSize: 11
        color: StatusColors.grey
    }
    Label {
        objectName: "value"
        Layout.alignment: Qt.AlignHCenter
        text: tile.value
        font.pixelSize: 18
        font.bold: true
    }
    Label {
        Layout.alignment: Qt.AlignHCenter
        text: tile.unit
        font.pixelSize: 11
        color: StatusColors.grey
    }
}
