import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The strip above every page: link state, signal, the one connection button, the serials and the time
// of the last update. ShellModel decides every text, colour and which action exists.
Rectangle {
    id: bar

    objectName: "deviceBar"
    // The alarm button was pressed: the shell opens the list.
    signal alarmsRequested()
    readonly property bool dark: Material.theme === Material.Dark
    readonly property color secondaryText: dark ? "#B0B0B0" : "#616161"

    radius: 12
    color: dark ? "#33353a" : "#e3e7ef"
    implicitHeight: content.implicitHeight + 16

    Behavior on color {
        ThemeFade {}
    }

    ColumnLayout {
        id: content

        anchors.fill: parent
        anchors.margins: 8
        spacing: 4

        // Two lines of the state's height at all times: a longer state wraps instead of being cut, and
        // the bar does not change height with it.
        FontMetrics {
            id: titleMetrics
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(28, Math.ceil(titleMetrics.lineSpacing * 2))
            spacing: 6

            // The link state and the signal: a tap opens the link panel.
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                implicitWidth: linkState.implicitWidth
                implicitHeight: linkState.implicitHeight

                RowLayout {
                    id: linkState

                    anchors.fill: parent
                    spacing: 6

                    Icon {
                        name: "link"
                        size: 14
                        color: ShellModel.linkColor
                    }
                    Label {
                        objectName: "barTitle"
                        Layout.fillWidth: true
                        text: ShellModel.title
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                    }
                    SignalBars {
                        visible: ShellModel.showSignal
                        bars: ShellModel.signalBars
                        color: ShellModel.signalColor
                        height: 13
                    }
                    Label {
                        visible: ShellModel.showSignal
                        objectName: "rssiText"
                        text: ShellModel.rssiText
                        font.pixelSize: 10
                        color: ShellModel.signalColor
                    }
                }
                MouseArea {
                    objectName: "linkStateButton"
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: LinkPanelModel.request()
                }
            }
            IconButton {
                objectName: "alarmsButton"
                flat: true
                topInset: 0
                bottomInset: 0
                topPadding: 0
                bottomPadding: 0
                leftPadding: 6
                rightPadding: 6
                implicitHeight: 28
                iconName: "warning"
                font.pixelSize: 12
                text: AlarmsModel.activeCount > 0 ? String(AlarmsModel.activeCount) : ""
                Material.foreground: AlarmsModel.activeCount > 0 ? AlarmsModel.bannerColor : bar.secondaryText
                ToolTip.visible: hovered
                ToolTip.delay: 500
                ToolTip.text: AlarmsModel.activeCount > 0 ? Strings.s.alarms + " · " + AlarmsModel.countText
                                                          : Strings.s.alarms
                onClicked: bar.alarmsRequested()
            }

            Item {
                implicitWidth: 110
                implicitHeight: 28

                IconButton {
                    objectName: "disconnectButton"
                    anchors.fill: parent
                    visible: ShellModel.button === ShellModel.Disconnect
                    flat: true
                    topInset: 0
                    bottomInset: 0
                    topPadding: 0
                    bottomPadding: 0
                    iconName: "linkOff"
                    text: Strings.s.disconnect
                    font.pixelSize: 12
                    Material.foreground: StatusColors.red
                    onClicked: ShellModel.disconnect()
                    background: Rectangle {
                        radius: 14
                        color: "transparent"
                        border.color: StatusColors.red
                    }
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: ShellModel.button === ShellModel.Spinner
                    running: visible
                    implicitWidth: 20
                    implicitHeight: 20
                    padding: 0
                }
                IconButton {
                    objectName: "connectOrScanButton"
                    anchors.fill: parent
                    visible: ShellModel.button === ShellModel.Scan || ShellModel.button === ShellModel.Connect
                    enabled: ShellModel.button === ShellModel.Connect || ShellModel.scanEnabled
                    flat: true
                    topInset: 0
                    bottomInset: 0
                    topPadding: 0
                    bottomPadding: 0
                    font.pixelSize: 12
                    iconName: ShellModel.button === ShellModel.Connect ? "bluetooth" : "bluetoothSearching"
                    text: ShellModel.button === ShellModel.Connect ? Strings.s.connect : Strings.s.scan
                    onClicked: ShellModel.button === ShellModel.Connect ? ShellModel.connect() : ShellModel.scan()
                    background: Rectangle {
                        radius: 14
                        color: "transparent"
                        border.color: parent.enabled ? bar.Material.accent : "#BDBDBD"
                    }
                }
            }
        }

        // The unbind action sits here, not beside the state, so that the state has the row's width to
        // itself; the row keeps its height with or without it.
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 22
            spacing: 6

            Label {
                text: ShellModel.macLine
                font.pixelSize: 11
                color: bar.secondaryText
            }
            Item { Layout.fillWidth: true }
            RowLayout {
                id: unbindRow

                visible: ShellModel.canUnbind
                spacing: 0
                Icon {
                    name: "link"
                    size: 12
                    color: StatusColors.blue
                }
                IconButton {
                    objectName: "unbindButton"
                    flat: true
                    text: Strings.s.unbind
                    font.pixelSize: 11
                    topInset: 0
                    bottomInset: 0
                    topPadding: 0
                    bottomPadding: 0
                    implicitHeight: 22
                    onClicked: {
                        unbindDialog.active = true
                        const dialog = unbindDialog.item as Dialog
                        dialog.open()
                    }
                }
            }
        }
        RowLayout {
            spacing: 16
            Label {
                text: ShellModel.bmsLine
                font.pixelSize: 11
                color: bar.secondaryText
            }
            Label {
                text: ShellModel.packLine
                font.pixelSize: 11
                color: bar.secondaryText
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            Label {
                objectName: "updatedLine"
                text: ShellModel.updatedLine
                font.pixelSize: 11
                color: bar.secondaryText
            }
            Item { Layout.fillWidth: true }
            Label {
                text: ShellModel.versionText
                font.pixelSize: 11
                color: bar.secondaryText
            }
        }
    }

    // Made when first asked for, like the scan sheet.
    Loader {
        id: unbindDialog
        active: false
        sourceComponent: AppDialog {
            id: dialog

            // The overlay's width, not the parent's: the dialog is made before it moves to the window's
            // overlay, and a width taken from the Loader it was made in changed its body's wrapping while
            // its height was being computed (a binding loop).
            readonly property real widthInWindow: Math.min(360, (Overlay.overlay ? Overlay.overlay.width : 392) - 32)

            width: widthInWindow
            title: Strings.s.confirmUnbind
            acceptButton: confirmUnbindButton

            Label {
                width: dialog.widthInWindow - dialog.leftPadding - dialog.rightPadding
                text: Strings.s.unbindHint
                wrapMode: Text.Wrap
            }

            footer: DialogButtonBox {
                IconButton {
                    flat: true
                    text: Strings.s.cancel
                    onClicked: dialog.close()
                }
                IconButton {
                    id: confirmUnbindButton

                    objectName: "confirmUnbind"
                    flat: true
                    text: Strings.s.confirmUnbind
                    Material.foreground: StatusColors.red
                    onClicked: {
                        dialog.close()
                        ShellModel.unbind()
                    }
                }
            }
        }
    }
}
