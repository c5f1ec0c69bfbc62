import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Layouts

// Every value of the newest detail record in four titled cards under the live cell bars; a spinner
// until the first block.
Item {
    id: page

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
        anchors.topMargin: 8
        visible: DetailModel.hasRecord && OverviewModel.valuesOld
        text: OverviewModel.lastReading
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: StatusColors.orange
    }

    ListView {
        anchors.fill: parent
        anchors.margins: 16
        anchors.topMargin: lastReading.visible ? lastReading.height + 16 : 16
        opacity: OverviewModel.valuesOld ? 0.4 : 1
        visible: DetailModel.hasRecord
        model: DetailModel
        spacing: 10
        clip: true
        ScrollBar.vertical: ScrollBar {}

        header: Item {
            width: ListView.view.width
            implicitHeight: detailCellBars.implicitHeight + 10

            CellBarsCard {
                id: detailCellBars

                objectName: "detailCellBars"
                width: parent.width
            }
        }

        delegate: Card {
            id: card

            required property string title
            required property QtObject rows

            width: ListView.view.width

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

                        required property string label
                        required property string value

                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            text: detailRow.label
                            font.pixelSize: 13
                            color: StatusColors.grey
                        }
                        Label {
                            text: detailRow.value
                            font.pixelSize: 13
                        }
                    }
                }
            }
        }
    }
}
