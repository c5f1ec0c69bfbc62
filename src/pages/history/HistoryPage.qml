import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The kept readings of one board over a chosen span as charts, one column on a narrow window and two
// side by side from 900 px. Pointing at a chart shows the values of that time.
Item {
    id: page

    readonly property bool wide: width >= 900
    readonly property bool narrow: width < 600
    property real pointedTime: NaN
    property real pointedReach: 0
    readonly property var readout: isNaN(pointedTime) ? [] : HistoryModel.valuesAt(pointedTime, pointedReach)

    function point(time, reach) {
        pointedReach = reach
        pointedTime = time
    }

    ColumnLayout {
        objectName: "pageContent"
        anchors.fill: parent
        anchors.margins: PageMetrics.margin
        spacing: PageMetrics.gap

        Flow {
            Layout.fillWidth: true
            spacing: 6

            Repeater {
                model: HistoryModel.spanLabels.length

                AbstractButton {
                    id: chip

                    required property int index
                    readonly property bool chosen: HistoryModel.spanIndex === index

                    objectName: "span_" + index
                    text: HistoryModel.spanLabels[index]
                    implicitWidth: implicitContentWidth + 28
                    implicitHeight: 32
                    onClicked: HistoryModel.spanIndex = index
                    background: Rectangle {
                        radius: height / 2
                        color: chip.chosen ? chip.Material.accentColor : "transparent"
                        border.width: chip.chosen ? 0 : 1
                        border.color: chip.Material.dividerColor

                        PressTint {
                            anchors.fill: parent
                            radius: parent.radius
                            control: chip
                        }
                    }
                    contentItem: Label {
                        text: chip.text
                        font.pixelSize: 13
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: chip.chosen ? "#ffffff" : chip.Material.foreground
                    }
                }
            }
        }

        // The board chooser takes a row of its own on a narrow window, so its label is never cut.
        GridLayout {
            Layout.fillWidth: true
            columns: page.narrow ? 1 : 2
            columnSpacing: 8
            rowSpacing: 4

            ComboBox {
                id: boardChoice

                objectName: "boardChoice"
                Layout.fillWidth: true
                visible: HistoryModel.boardLabels.length > 0
                model: HistoryModel.boardLabels
                currentIndex: HistoryModel.boardIndex
                onActivated: (index) => HistoryModel.boardIndex = index
                // A plain outline, tinted while pointed at: Material's own background draws its ripple
                // through a layer that the software scene graph puts at the window's corner, over the
                // device bar.
                background: Rectangle {
                    implicitWidth: 120
                    implicitHeight: 40
                    radius: 4
                    color: boardChoice.down || boardChoice.hovered ? boardChoice.Material.rippleColor
                                                                   : "transparent"
                    border.color: page.Material.dividerColor
                }
                // The list opens below the chooser instead of over it, on a plain background (Material's
                // lives in such a layer too, which left the list see-through over the page).
                popup.y: height
                popup.width: width
                popup.background: Rectangle {
                    radius: 4
                    color: page.Material.dialogColor
                    border.color: page.Material.dividerColor
                }
            }
            Item {
                Layout.fillWidth: true
                visible: HistoryModel.boardLabels.length === 0
            }
            IconButton {
                objectName: "exportCsv"
                Layout.alignment: Qt.AlignRight
                iconName: "save"
                outlined: true
                enabled: HistoryModel.hasRows
                text: Strings.s.exportCsv
                onClicked: exportPrompt.ask()
            }
        }

        Label {
            objectName: "historyNotice"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !HistoryModel.hasRows
            text: HistoryModel.notice
            color: StatusColors.grey
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: HistoryModel.hasRows

            Flickable {
                id: view

                objectName: "historyCharts"
                anchors.fill: parent
                contentHeight: charts.implicitHeight
                clip: true
                ScrollBar.vertical: ScrollBar {}

                GridLayout {
                    id: charts

                    width: view.width
                    columns: page.wide ? 2 : 1
                    columnSpacing: 8
                    rowSpacing: 8

                    HistoryChartCard {
                        objectName: "packChart"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        title: Strings.s.totalVoltage + " (V)"
                        chart: HistoryModel.packVoltageChart
                        lowerTitle: Strings.s.totalCurrent + " (A)"
                        lowerChart: HistoryModel.currentChart
                        pointedTime: page.pointedTime
                        onPointed: (time, reach) => page.point(time, reach)
                    }
                    HistoryChartCard {
                        objectName: "socChart"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        title: "SOC (%)"
                        chart: HistoryModel.socChart
                        pointedTime: page.pointedTime
                        onPointed: (time, reach) => page.point(time, reach)
                    }
                    HistoryChartCard {
                        objectName: "cellsChart"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        title: Strings.s.cellVoltage + " (V)"
                        chart: HistoryModel.cellsChart
                        lowerTitle: Strings.s.cellSpread + " (mV)"
                        lowerChart: HistoryModel.spreadChart
                        pointedTime: page.pointedTime
                        onPointed: (time, reach) => page.point(time, reach)
                    }
                    HistoryChartCard {
                        objectName: "temperatureChart"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        title: Strings.s.temperature + " (°C)"
                        chart: HistoryModel.temperatureChart
                        pointedTime: page.pointedTime
                        onPointed: (time, reach) => page.point(time, reach)
                    }
                }
            }

            // The values at the pointed time, floating at the top right of the charts.
            Rectangle {
                objectName: "readout"
                visible: page.readout.length > 0
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 8
                width: readoutText.implicitWidth + 16
                height: readoutText.implicitHeight + 12
                radius: 6
                color: page.Material.theme === Material.Dark ? "#e02a2b2f" : "#e0ffffff"
                border.color: page.Material.dividerColor

                Label {
                    id: readoutText

                    objectName: "readoutText"
                    anchors.centerIn: parent
                    text: page.readout.join("\n")
                    font.pixelSize: 11
                }
            }
        }
    }

    CsvExportPrompt {
        id: exportPrompt
    }
}
