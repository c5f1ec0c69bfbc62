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
    property string legend
    property ChartData chart
    property ChartData lowerChart
    property string lowerTitle
    property real pointedTime: NaN

    signal pointed(real time)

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
            Label {
                text: card.legend
                font.pixelSize: 11
                color: StatusColors.grey
                elide: Text.ElideRight
            }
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
                        anchors.fill: parent
                        hoverEnabled: true
                        acceptedButtons: Qt.LeftButton
                        onPositionChanged: (mouse) => card.pointed(plot.timeAt(mouse.x))
                        onPressed: (mouse) => card.pointed(plot.timeAt(mouse.x))
                        onExited: card.pointed(NaN)
                    }
                }
            }
        }
    }
}
