pragma ComponentBehavior: Bound

import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Layouts

// Every value of the newest detail record in four titled cards under the live cell bars; a spinner
// until the first block. From 900 px the cards stand in two columns (basic information and
// temperatures, protection and cells), so that no label sits a window's width away from its value.
Item {
    id: page

    readonly property int columns: width >= 900 ? 2 : 1

    BusyIndicator {
        anchors.centerIn: parent
        visible: !DetailModel.hasRecord
        running: visible
    }

    // Old values (no link, or no answer for a while) are dimmed under the time they were read.
    Label {
        id: lastReading

        objectName: "detailLastReading"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.topMargin: PageMetrics.margin
        visible: DetailModel.hasRecord && OverviewModel.valuesOld
        text: OverviewModel.lastReading
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: StatusColors.orange
    }

    Flickable {
        id: scroll

        anchors.fill: parent
        anchors.topMargin: lastReading.visible ? lastReading.height + PageMetrics.margin : 0
        opacity: OverviewModel.valuesOld ? 0.4 : 1
        visible: DetailModel.hasRecord
        contentWidth: width
        contentHeight: content.implicitHeight + 2 * PageMetrics.margin
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content

            objectName: "pageContent"
            x: PageMetrics.margin
            y: PageMetrics.margin
            width: scroll.width - 2 * PageMetrics.margin
            spacing: PageMetrics.gap

            CellBarsCard {
                objectName: "detailCellBars"
                Layout.fillWidth: true
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: PageMetrics.gap

                Repeater {
                    model: page.columns

                    ColumnLayout {
                        id: column

                        required property int index

                        Layout.fillWidth: true
                        Layout.preferredWidth: 1 // equal columns, whatever their texts
                        Layout.alignment: Qt.AlignTop
                        spacing: PageMetrics.gap

                        Repeater {
                            model: DetailModel

                            delegate: Card {
                                id: card

                                required property int index
                                required property string title
                                required property QtObject rows

                                objectName: visible ? "detailCard_" + index : ""
                                visible: index % page.columns === column.index
                                Layout.fillWidth: true

                                ColumnLayout {
                                    anchors.fill: parent
                                    spacing: 6
                                    Label {
                                        text: card.title
                                        font.bold: true
                                    }
                                    Rectangle {
                                        Layout.fillWidth: true
                                        implicitHeight: 1
                                        color: "#E0E0E0"
                                    }
                                    Repeater {
                                        model: card.rows
                                        RowLayout {
                                            id: detailRow

                                            required property int index
                                            required property string label
                                            required property string value

                                            Layout.fillWidth: true
                                            Label {
                                                objectName: "detailLabel_" + card.index + "_" + detailRow.index
                                                Layout.fillWidth: true
                                                text: detailRow.label
                                                font.pixelSize: 13
                                                color: StatusColors.grey
                                            }
                                            Label {
                                                objectName: "detailValue_" + card.index + "_" + detailRow.index
                                                text: detailRow.value
                                                font.pixelSize: 13
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
