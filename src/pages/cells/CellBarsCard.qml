pragma ComponentBehavior: Bound

import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The live cell voltages as one bar per cell, the lowest and the highest marked, the spread in the
// title line. The bars share a scale from just below the lowest cell to just above the highest.
Card {
    id: card

    property real barAreaHeight: 90

    ColumnLayout {
        anchors.fill: parent
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            Label {
                text: Strings.s.cellVoltage
                font.bold: true
            }
            Item { Layout.fillWidth: true }
            Label {
                objectName: "cellSpread"
                text: Strings.s.maxVDiff + " " + CellBars.spreadText
                font.pixelSize: 12
                color: StatusColors.grey
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 4

            ColumnLayout {
                Layout.fillHeight: true
                spacing: 0
                Label {
                    text: CellBars.scaleHighText
                    font.pixelSize: 9
                    color: StatusColors.grey
                }
                Item { Layout.fillHeight: true }
                Label {
                    text: CellBars.scaleLowText
                    font.pixelSize: 9
                    color: StatusColors.grey
                }
                Item { implicitHeight: 14 }
            }

            Row {
                id: bars

                objectName: "cellBars"
                Layout.fillWidth: true
                Layout.preferredHeight: card.barAreaHeight + 14
                spacing: 2

                Repeater {
                    model: CellBars

                    Item {
                        id: bar

                        required property int number
                        required property real fraction
                        required property bool lowest
                        required property bool highest

                        objectName: "cellBar_" + (number - 1)
                        width: Math.max(4, (bars.width - bars.spacing * (CellBars.count - 1)) / Math.max(1, CellBars.count))
                        height: bars.height

                        Rectangle {
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.top: parent.top
                            height: card.barAreaHeight
                            radius: 2
                            color: card.dark ? "#33ffffff" : "#14000000"
                        }
                        Rectangle {
                            objectName: "fill"
                            anchors.left: parent.left
                            anchors.right: parent.right
                            y: card.barAreaHeight - height
                            height: Math.max(2, bar.fraction * card.barAreaHeight)
                            radius: 2
                            color: bar.lowest ? "#1E88E5" : bar.highest ? "#E53935" : StatusColors.teal
                        }
                        Label {
                            anchors.horizontalCenter: parent.horizontalCenter
                            anchors.bottom: parent.bottom
                            text: bar.number
                            font.pixelSize: 9
                            font.bold: bar.lowest || bar.highest
                            color: bar.lowest ? "#1E88E5" : bar.highest ? "#E53935" : StatusColors.grey
                        }
                    }
                }
            }
        }

        Label {
            Layout.fillWidth: true
            visible: CellBars.lowestText !== ""
            text: "▼ " + CellBars.lowestText + "   ▲ " + CellBars.highestText
            font.pixelSize: 11
            color: StatusColors.grey
            elide: Text.ElideRight
        }
    }
}
