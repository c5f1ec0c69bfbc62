import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The strip under the device bar while any alarm is active: the newest active alarm's text and how many
// are active, tinted by the most severe. A tap asks for the alarm list.
AbstractButton {
    id: banner

    objectName: "alarmBanner"
    padding: 10
    leftPadding: 12
    rightPadding: 12

    contentItem: RowLayout {
        spacing: 8

        Icon {
            name: "warning"
            size: 18
            color: AlarmsModel.bannerColor
        }
        Label {
            objectName: "alarmBannerText"
            Layout.fillWidth: true
            text: AlarmsModel.bannerText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Label {
            objectName: "alarmBannerCount"
            text: AlarmsModel.countText
            font.pixelSize: 12
            color: AlarmsModel.bannerColor
        }
    }

    background: Rectangle {
        radius: 12
        color: Qt.rgba(AlarmsModel.bannerColor.r, AlarmsModel.bannerColor.g, AlarmsModel.bannerColor.b, 0.15)
        border.color: AlarmsModel.bannerColor

        PressTint {
            anchors.fill: parent
            radius: parent.radius
            control: banner
        }
    }
}
