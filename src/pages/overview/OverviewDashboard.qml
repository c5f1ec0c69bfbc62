pragma ComponentBehavior: Bound

import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ohmtrail.Widgets

// The overview's cards: the state-of-charge row, the cell figures, the pack figures, the protection
// levels and the system-status chips. Its own file, so that its delegates may see its ids (bound
// components) while the page still makes it through a Loader, which Qt 6.4 refuses for a bound
// component of the Loader's own file.
Flickable {
    id: view

    // Old values (no link, or no answer for a while) are dimmed under the time they were read.
    readonly property real liveOpacity: OverviewModel.valuesOld ? 0.4 : 1

    contentHeight: blocks.implicitHeight + 2 * PageMetrics.margin
    clip: true
    ScrollBar.vertical: ScrollBar {}

    ColumnLayout {
        id: blocks

        objectName: "pageContent"
        x: PageMetrics.margin
        y: PageMetrics.margin
        width: view.width - 2 * PageMetrics.margin
        spacing: PageMetrics.gap

        Label {
            objectName: "lastReading"
            Layout.fillWidth: true
            visible: OverviewModel.valuesOld
            text: OverviewModel.lastReading
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: StatusColors.orange
        }

        // From a desktop's width the live cell bars stand beside the state-of-charge card; below it
        // the card fills the row alone, as it always did.
        RowLayout {
            opacity: view.liveOpacity
            Layout.fillWidth: true
            spacing: PageMetrics.gap

            Card {
                objectName: "socCard"
                Layout.fillWidth: true
                Layout.preferredWidth: 1

                // Two tiles of equal width on either side of the centred gauge, at every width. Anchored:
                // in a RowLayout a tile (a ColumnLayout) grows no wider than its widest figure, so the
                // row's spare width went into the gaps and the gauge left the centre.
                Item {
                    objectName: "socRow"
                    anchors.fill: parent
                    implicitHeight: Math.max(gaugeBox.height, voltageTile.implicitHeight, currentTile.implicitHeight)

                    MetricTile {
                        id: voltageTile

                        objectName: "voltageTile"
                        anchors.left: parent.left
                        anchors.right: gaugeBox.left
                        anchors.rightMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                        icon: "bolt"
                        accent: StatusColors.amber
                        label: Strings.s.totalVoltage
                        value: OverviewModel.totalVoltage
                        unit: "V"
                    }
                    // The box holds the gauge's square; its halo fades out in the margin around it.
                    // 24 px is two sigmas of the widest blur, where under 1/255 of the halo is left;
                    // every pixel of margin is repainted on every frame.
                    Item {
                        id: gaugeBox

                        anchors.centerIn: parent
                        width: 144
                        height: 144
                        SocWave {
                            objectName: "gauge"
                            anchors.centerIn: parent
                            soc: OverviewModel.soc
                            still: OverviewModel.valuesOld
                            size: 120
                            glowMargin: 24
                        }
                    }
                    MetricTile {
                        id: currentTile

                        objectName: "currentTile"
                        anchors.left: gaugeBox.right
                        anchors.leftMargin: 4
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        icon: "meter"
                        accent: view.Material.primary
                        label: Strings.s.totalCurrent
                        value: OverviewModel.totalCurrent
                        unit: "A"
                    }
                }
            }
            CellBarsCard {
                objectName: "overviewCellBars"
                visible: view.width >= 900
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
            }
        }

        Card {
            opacity: view.liveOpacity
            Layout.fillWidth: true

            GridLayout {
                id: cellFigures

                // Label and value of each cell. The repeaters of this page count their rows, so a
                // new reading rebinds the texts instead of rebuilding the delegates every second.
                readonly property var rows: [
                    [Strings.s.maxCellV, OverviewModel.maxCellVoltage],
                    [Strings.s.minCellV, OverviewModel.minCellVoltage],
                    [Strings.s.maxVDiff, OverviewModel.maxVoltageDiff],
                    [Strings.s.mosTemp, OverviewModel.mosTemp],
                    [Strings.s.maxCellTemp, OverviewModel.maxCellTemp],
                    [Strings.s.minCellTemp, OverviewModel.minCellTemp]
                ]

                anchors.fill: parent
                columns: 3
                rowSpacing: 10
                Repeater {
                    model: 6
                    ColumnLayout {
                        id: cellFigure

                        required property int index
                        readonly property var modelData: cellFigures.rows[index]

                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        spacing: 2
                        Label {
                            text: cellFigure.modelData[0]
                            font.pixelSize: 11
                            color: StatusColors.grey
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Label {
                            text: cellFigure.modelData[1]
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                        }
                    }
                }
            }
        }

        RowLayout {
            opacity: view.liveOpacity
            id: packFigures

            readonly property var rows: [
                ["shield", StatusColors.teal, "SOH", OverviewModel.soh],
                ["battery", StatusColors.indigo, Strings.s.capacity, OverviewModel.capacity],
                ["loop", StatusColors.deepOrange, Strings.s.cycle, OverviewModel.cycles]
            ]

            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: 3
                Card {
                    id: packFigure

                    required property int index
                    readonly property var modelData: packFigures.rows[index]

                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    ColumnLayout {
                        anchors.fill: parent
                        spacing: 2
                        Icon {
                            Layout.alignment: Qt.AlignHCenter
                            name: packFigure.modelData[0]
                            size: 20
                            color: packFigure.modelData[1]
                        }
                        Label {
                            Layout.alignment: Qt.AlignHCenter
                            text: packFigure.modelData[2]
                            font.pixelSize: 11
                            color: StatusColors.grey
                        }
                        Label {
                            Layout.alignment: Qt.AlignHCenter
                            text: packFigure.modelData[3]
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                        }
                    }
                }
            }
        }

        Card {
            opacity: view.liveOpacity
            Layout.fillWidth: true

            ColumnLayout {
                id: protection

                readonly property var rows: [
                    [Strings.s.level1, OverviewModel.protLevel1, OverviewModel.protLevel1Healthy],
                    [Strings.s.level2, OverviewModel.protLevel2, OverviewModel.protLevel2Healthy]
                ]

                anchors.fill: parent
                spacing: 8
                Label {
                    text: Strings.s.protectionStatus
                    font.bold: true
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: "#E0E0E0"
                }
                Repeater {
                    model: 2
                    RowLayout {
                        id: protectionRow

                        required property int index
                        readonly property var modelData: protection.rows[index]

                        Layout.fillWidth: true
                        Label {
                            text: protectionRow.modelData[0]
                            color: StatusColors.grey
                        }
                        Icon {
                            name: protectionRow.modelData[2] ? "checkCircle" : "warning"
                            color: protectionRow.modelData[2] ? StatusColors.green : StatusColors.orange
                        }
                        Label {
                            Layout.fillWidth: true
                            text: protectionRow.modelData[1]
                            color: protectionRow.modelData[2] ? StatusColors.green : StatusColors.orange
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }

        Card {
            opacity: view.liveOpacity
            Layout.fillWidth: true

            ColumnLayout {
                anchors.fill: parent
                spacing: 8
                Label {
                    text: Strings.s.systemStatus
                    font.bold: true
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: "#E0E0E0"
                }
                GridLayout {
                    id: grid

                    Layout.fillWidth: true
                    columns: OverviewModel.statusGrid.columns
                    rowSpacing: 6
                    columnSpacing: 6
                    Repeater {
                        model: OverviewModel.statusGrid
                        StatusChip {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                        }
                    }
                }
                Binding {
                    // qmllint disable type
                    // The model is a QObject, but Qt 6.4's type descriptions stop at
                    // QAbstractListModel: qmllint cannot follow it to QObject.
                    target: OverviewModel.statusGrid
                    // qmllint enable type
                    property: "width"
                    value: grid.width
                }
            }
        }
    }
}
