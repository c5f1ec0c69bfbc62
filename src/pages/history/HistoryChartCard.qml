pragma ComponentBehavior: Bound

import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ohmtrail.Widgets

// One titled chart of the History page (a second, lower chart below it when `lowerChart` is set).
// Pointing at it moves the page's pointed time.
Card {
    id: card

    property string title
    property ChartData chart
    property ChartData lowerChart
    property string lowerTitle
    property real pointedTime: NaN

    // `reach`: the time a few pixels span here, how near a reading or an event must be to count.
    signal pointed(real time, real reach)

    component Legend: Flow {
        id: legendFlow

        property ChartData of

        Layout.fillWidth: true
        visible: !!of && of.legend.length > 0
        spacing: 10

        Repeater {
            model: legendFlow.of ? legendFlow.of.legend : []

            Row {
                required property var modelData

                spacing: 4
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 12
                    height: 3
                    radius: 1
                    color: parent.modelData.color
                }
                Label {
                    text: parent.modelData.text
                    font.pixelSize: 11
                    color: StatusColors.grey
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            Label {
                text: card.title
                font.bold: true
                font.pixelSize: 13
            }
            Item { Layout.fillWidth: true }
        }
        Legend {
            objectName: "legend"
            of: card.chart
        }
        Repeater {
            model: card.lowerChart ? 2 : 1

            ColumnLayout {
                id: part

                required property int index

                Layout.fillWidth: true
                spacing: 2
                Label {
                    visible: part.index === 1
                    text: card.lowerTitle
                    font.pixelSize: 11
                    color: StatusColors.grey
                }
                Legend {
                    visible: part.index === 1 && !!of && of.legend.length > 0
                    of: card.lowerChart
                }
                HistoryChart {
                    id: plot

                    objectName: part.index === 0 ? "chart" : "lowerChart"
                    Layout.fillWidth: true
                    implicitHeight: part.index === 0 ? 150 : 90
                    chart: part.index === 0 ? card.chart : card.lowerChart
                    cursorTime: card.pointedTime
                    gridColor: card.dark ? "#33ffffff" : "#1f000000"
                    textColor: StatusColors.grey
                    cursorColor: card.dark ? "#aaffffff" : "#88000000"

                    MouseArea {
                        id: pointer

                        // Event marks stand on the time axis: pointing there names the events.
                        readonly property bool onMarks: containsMouse && mouseY > plot.height - 32
                        property string events

                        function point(mouse) {
                            const reach = Math.abs(plot.timeAt(mouse.x + 6) - plot.timeAt(mouse.x))
                            const time = plot.timeAt(mouse.x)
                            card.pointed(time, reach)
                            events = onMarks ? HistoryModel.eventsAt(time, reach) : ""
                        }

                        anchors.fill: parent
                        hoverEnabled: true
                        acceptedButtons: Qt.LeftButton
                        onPositionChanged: (mouse) => point(mouse)
                        onPressed: (mouse) => point(mouse)
                        onExited: {
                            card.pointed(NaN, 0)
                            events = ""
                        }

                        ToolTip {
                            visible: pointer.events.length > 0
                            x: Math.min(Math.max(0, pointer.mouseX - width / 2), pointer.width - width)
                            y: pointer.mouseY - height - 12
                            contentItem: Label {
                                objectName: "eventTip"
                                text: pointer.events
                                color: "#ffffff"
                                font.pixelSize: 12
                            }
                        }
                    }
                }
            }
        }
    }
}
