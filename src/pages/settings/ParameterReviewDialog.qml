pragma ComponentBehavior: Bound
import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// A list of parameters with two values each: the review before a write (board value, new value, with
// its warnings and Write) and the report after one that the board did not take (value sent, value held).
AppDialog {
    id: dialog

    property ParameterChangesModel changes
    property var warnings: []
    property string note
    property bool confirmable: false

    signal confirmed

    width: Math.min(520, parent.width - 32)
    acceptButton: confirmable ? writeButton : cancelButton
    height: Math.min(implicitHeight, parent.height - 32)

    Flickable {
        id: body

        objectName: "reviewBody"
        anchors.fill: parent
        implicitWidth: column.implicitWidth
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column

            width: body.width
            spacing: 6
            Label {
                objectName: "reviewNote"
                Layout.fillWidth: true
                visible: text !== ""
                text: dialog.note
                wrapMode: Text.Wrap
                color: StatusColors.deepOrange
            }
            RowLayout {
                Layout.fillWidth: true
                visible: !!dialog.changes && dialog.changes.count > 0
                Item {
                    Layout.fillWidth: true
                }
                Label {
                    Layout.preferredWidth: column.width * 0.28
                    horizontalAlignment: Text.AlignRight
                    text: dialog.changes ? dialog.changes.fromTitle : ""
                    font.bold: true
                    color: StatusColors.grey
                }
                Label {
                    Layout.preferredWidth: column.width * 0.28
                    horizontalAlignment: Text.AlignRight
                    text: dialog.changes ? dialog.changes.toTitle : ""
                    font.bold: true
                }
            }
            Repeater {
                model: dialog.changes
                delegate: RowLayout {
                    id: change

                    required property int index
                    required property string name
                    required property string fromText
                    required property string toText
                    objectName: "reviewRow_" + index
                    Layout.fillWidth: true
                    Label {
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        text: change.name
                    }
                    Label {
                        Layout.preferredWidth: column.width * 0.28
                        horizontalAlignment: Text.AlignRight
                        text: change.fromText
                        color: StatusColors.grey
                    }
                    Label {
                        objectName: "reviewNew_" + change.index
                        Layout.preferredWidth: column.width * 0.28
                        horizontalAlignment: Text.AlignRight
                        text: change.toText
                        font.bold: true
                    }
                }
            }
            Repeater {
                model: dialog.warnings
                delegate: Label {
                    required property string modelData
                    Layout.fillWidth: true
                    text: "\u26A0 " + modelData
                    wrapMode: Text.Wrap
                    color: StatusColors.orange
                }
            }
        }
    }

    footer: DialogButtonBox {
        id: buttons

        // The report has no Write: left in the row, hidden, it still took its place and pushed Close
        // towards the middle.
        Component.onCompleted: {
            if (!dialog.confirmable)
                buttons.removeItem(writeButton)
        }

        IconButton {
            id: cancelButton

            objectName: "reviewCancel"
            flat: true
            text: dialog.confirmable ? Strings.s.cancel : Strings.s.close
            onClicked: dialog.close()
        }
        IconButton {
            id: writeButton

            objectName: "reviewWrite"
            flat: true
            text: Strings.s.reviewWrite
            onClicked: {
                dialog.close()
                dialog.confirmed()
            }
        }
    }
}
