pragma ComponentBehavior: Bound

import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Finds boards nearby, connects to one for this run or binds it. Closes only through its own button
// or after a successful connect or bind.
AppDialog {
    id: sheet

    objectName: "scanSheet"
    width: Math.min(420, parent.width - 24)
    height: Math.min(520, parent.height - 48)
    closePolicy: Popup.NoAutoClose
    padding: 12

    onOpened: ScanModel.open()
    onClosed: ScanModel.close()

    Connections {
        target: ScanModel
        function onCloseRequested() { sheet.close() }
    }

    header: RowLayout {
        spacing: 8
        Label {
            Layout.leftMargin: 16
            Layout.topMargin: 12
            text: Strings.s.scanDevices
            font.bold: true
            font.pixelSize: 16
        }
        BusyIndicator {
            Layout.topMargin: 12
            visible: ScanModel.scanInProgress
            running: visible
            implicitWidth: 20
            implicitHeight: 20
            padding: 0
        }
        Item { Layout.fillWidth: true }
        ToolButton {
            id: rescanButton

            Layout.topMargin: 4
            visible: !ScanModel.scanInProgress
            font.family: Icons.family
            font.capitalization: Font.MixedCase // ligature names are lower case
            font.pixelSize: 20
            text: Icons.glyph("refresh")
            ToolTip.visible: hovered
            ToolTip.text: Strings.s.rescan
            onClicked: ScanModel.rescan()
            background: PressTint {
                control: rescanButton
                radius: Math.min(width, height) / 2
            }
        }
        ToolButton {
            id: closeButton

            objectName: "scanClose"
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

    Item {
        anchors.fill: parent

        ColumnLayout {
            anchors.centerIn: parent
            visible: ScanModel.body === ScanModel.Connecting
            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                running: parent.visible
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: Strings.s.connectingEllipsis
            }
        }
        Label {
            anchors.centerIn: parent
            visible: ScanModel.body === ScanModel.Empty
            text: ScanModel.emptyText
        }
        ListView {
            anchors.fill: parent
            visible: ScanModel.body === ScanModel.Devices
            model: ScanModel.devices
            clip: true

            delegate: RowLayout {
                id: tile

                required property int index
                required property string name
                required property string subtitle

                width: ListView.view.width
                spacing: 8
                Icon {
                    name: "bluetooth"
                    color: StatusColors.blue
                    size: 22
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        text: tile.name
                        font.weight: Font.DemiBold
                    }
                    Label {
                        text: tile.subtitle
                        font.pixelSize: 11
                        color: StatusColors.grey
                    }
                }
                IconButton {
                    objectName: "connect_" + tile.index
                    flat: true
                    text: Strings.s.connect
                    onClicked: ScanModel.connectTo(tile.index)
                }
                ToolButton {
                    id: bindButton

                    objectName: "bind_" + tile.index
                    font.family: Icons.family
                    font.capitalization: Font.MixedCase // ligature names are lower case
                    font.pixelSize: 20
                    text: Icons.glyph("link")
                    onClicked: bindConfirm.ask(tile.index)
                    background: PressTint {
                        control: bindButton
                        radius: Math.min(width, height) / 2
                    }

                    // Below the button: above it, on the first row, it covered the sheet's close button.
                    ToolTip {
                        objectName: "bindToolTip"
                        y: bindButton.height + 3
                        visible: bindButton.hovered && !bindConfirm.visible
                        text: Strings.s.bindDevice
                    }
                }
            }
        }
    }

    AppDialog {
        id: bindConfirm

        property int row: -1

        // The window's width, not the parent's: as the unbind dialog of the device bar, made before it
        // moves to the window's overlay (its body's wrapping went round in a binding loop).
        readonly property real widthInWindow: Math.min(360, sheet.Window.width - 32)

        function ask(r) {
            row = r
            open()
        }
        width: widthInWindow
        title: Strings.s.bindDevice
        acceptButton: confirmBindButton

        Label {
            width: bindConfirm.widthInWindow - bindConfirm.leftPadding - bindConfirm.rightPadding
            text: Strings.s.bindHint
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
            IconButton {
                flat: true
                text: Strings.s.cancel
                onClicked: bindConfirm.close()
            }
            IconButton {
                id: confirmBindButton

                objectName: "confirmBind"
                flat: true
                text: Strings.s.confirmBind
                onClicked: {
                    bindConfirm.close()
                    ScanModel.bind(bindConfirm.row)
                }
            }
        }
    }
}
