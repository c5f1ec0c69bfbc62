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
    property real pointedTime: NaN
    readonly property var readout: isNaN(pointedTime) ? [] : HistoryModel.valuesAt(pointedTime)

    function point(time) {
        pointedTime = time
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        Flow {
            Layout.fillWidth: true
            spacing: 6

            Repeater {
                model: HistoryModel.spanLabels.length

                Button {
                    id: chip

                    required property int index

                    objectName: "span_" + index
                    text: HistoryModel.spanLabels[index]
                    checkable: true
                    checked: HistoryModel.spanIndex === index
                    flat: !checked
                    highlighted: checked
                    font.pixelSize: 12
                    implicitHeight: 34
                    onClicked: HistoryModel.spanIndex = index
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            ComboBox {
                objectName: "boardChoice"
                Layout.fillWidth: true
                visible: HistoryModel.boardLabels.length > 0
                model: HistoryModel.boardLabels
                currentIndex: HistoryModel.boardIndex
                onActivated: (index) => HistoryModel.boardIndex = index
            }
            Item {
                Layout.fillWidth: true
                visible: HistoryModel.boardLabels.length === 0
            }
            IconButton {
                objectName: "exportCsv"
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
            visible: !HistoryModel.hasRows
            text: HistoryModel.notice
            color: StatusColors.grey
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }

        Flickable {
            id: view

            objectName: "historyCharts"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: HistoryModel.hasRows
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
                    title: Strings.s.totalVoltage + " (V)"
                    chart: HistoryModel.packVoltageChart
                    lowerTitle: Strings.s.totalCurrent + " (A)"
                    lowerChart: HistoryModel.currentChart
                    pointedTime: page.pointedTime
                    onPointed: (time) => page.point(time)
                }
                HistoryChartCard {
                    objectName: "socChart"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    title: "SOC (%)"
                    chart: HistoryModel.socChart
                    pointedTime: page.pointedTime
                    onPointed: (time) => page.point(time)
                }
                HistoryChartCard {
                    objectName: "cellsChart"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    title: Strings.s.cellVoltage + " (V)"
                    legend: HistoryModel.cellsLegend
                    chart: HistoryModel.cellsChart
                    lowerTitle: Strings.s.cellSpread + " (mV)"
                    lowerChart: HistoryModel.spreadChart
                    pointedTime: page.pointedTime
                    onPointed: (time) => page.point(time)
                }
                HistoryChartCard {
                    objectName: "temperatureChart"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    title: Strings.s.temperature + " (°C)"
                    chart: HistoryModel.temperatureChart
                    pointedTime: page.pointedTime
                    onPointed: (time) => page.point(time)
                }
            }
        }
    }

    // The values at the pointed time, floating at the top right of the charts.
    Rectangle {
        objectName: "readout"
        visible: page.readout.length > 0
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        width: readoutText.implicitWidth + 16
        height: readoutText.implicitHeight + 12
        radius: 6
        color: page.Material.theme === Material.Dark ? "#e02a2b2f" : "#e0ffffff"
        border.color: page.Material.dividerColor

        Label {
            id: readoutText

            anchors.centerIn: parent
            text: page.readout.join("\n")
            font.pixelSize: 11
        }
    }

    CsvExportPrompt {
        id: exportPrompt
    }
}
