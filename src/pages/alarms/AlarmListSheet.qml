import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The active and recent alarms, newest first, each with its time, text and state.
AppDialog {
    id: sheet

    objectName: "alarmList"
    width: Math.min(460, parent.width - 24)
    height: Math.min(560, parent.height - 48)
    padding: 12

    header: RowLayout {
        spacing: 8
        Label {
            Layout.leftMargin: 16
            Layout.topMargin: 12
            text: Strings.s.alarms
            font.bold: true
            font.pixelSize: 16
        }
        Item { Layout.fillWidth: true }
        ToolButton {
            id: closeButton

            objectName: "alarmListClose"
            Layout.topMargin: 4
            Layout.rightMargin: 4
            font.family: Icons.family
            font.capitalization: Font.MixedCase // ligature names are lower case
            font.pixelSize: 20
            text: Icons.glyph("close")
            ToolTip.visible: hovered
            ToolTip.text: Strings.s.close
            onClicked: sheet.close()
            background: PressTint {
                control: closeButton
                radius: Math.min(width, height) / 2
            }
        }
    }

    Label {
        objectName: "alarmListEmpty"
        anchors.centerIn: parent
        width: parent.width
        visible: AlarmsModel.listEmpty
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: Strings.s.noAlarmsYet
        color: StatusColors.grey
    }

    ListView {
        objectName: "alarmRows"
        anchors.fill: parent
        model: AlarmsModel.list
        clip: true
        spacing: 6

        // No "pragma ComponentBehavior: Bound" in this file: Qt 6.4 cannot make a bound section delegate
        // ("Component is not ready") and leaves the headings out.
        section.property: "section"
        section.delegate: Label {
            required property string section

            objectName: "alarmSection"
            topPadding: 6
            bottomPadding: 2
            text: section
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: StatusColors.grey
        }

        delegate: RowLayout {
            id: row

            required property int index
            required property string time
            required property string text
            required property string stateText
            required property color stateColor

            objectName: "alarmRow_" + index
            width: ListView.view.width
            spacing: 8

            Rectangle {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 4
                implicitWidth: 8
                implicitHeight: 8
                radius: 4
                color: row.stateColor
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label {
                    Layout.fillWidth: true
                    text: row.text
                    wrapMode: Text.Wrap
                }
                RowLayout {
                    spacing: 8
                    Label {
                        text: row.time
                        font.pixelSize: 11
                        color: StatusColors.grey
                    }
                    Label {
                        text: row.stateText
                        font.pixelSize: 11
                        color: row.stateColor
                    }
                }
            }
        }
    }
}
