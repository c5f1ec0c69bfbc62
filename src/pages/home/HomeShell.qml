import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The frame around every page: the device bar, the page of the current path (or the adapter-off
// notice) and the tabs.
Item {
    id: shell

    function openAlarmList() {
        alarmList.active = true
        const list = alarmList.item as AlarmListSheet
        list.open()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The page's own top margin follows below the bar and the banner.
        DeviceInfoBar {
            Layout.fillWidth: true
            Layout.leftMargin: PageMetrics.margin
            Layout.rightMargin: PageMetrics.margin
            Layout.topMargin: PageMetrics.margin
            onAlarmsRequested: shell.openAlarmList()
        }

        AlarmBanner {
            Layout.fillWidth: true
            Layout.leftMargin: PageMetrics.margin
            Layout.rightMargin: PageMetrics.margin
            Layout.topMargin: PageMetrics.gap
            visible: AlarmsModel.bannerShown
            onClicked: shell.openAlarmList()
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Loader {
                anchors.fill: parent
                active: !ShellModel.bluetoothNoticeShown
                sourceComponent: [overviewPage, detailPage, historyPage, settingsPage][Router.index]
            }

            // The live pages without an adapter: what is missing, and how to go on.
            ColumnLayout {
                objectName: "bluetoothNotice"
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 480)
                visible: ShellModel.bluetoothNoticeShown
                spacing: 0

                Icon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "bluetoothDisabled"
                    size: 64
                    color: "#BDBDBD"
                }
                Item { implicitHeight: 16 }
                Label {
                    objectName: "bluetoothNoticeTitle"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: ShellModel.bluetoothNoticeTitle
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                }
                Item { implicitHeight: 8 }
                Label {
                    objectName: "bluetoothNoticeHint"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: ShellModel.bluetoothNoticeHint
                    color: StatusColors.grey
                }
                Item { implicitHeight: 16 }
                Label {
                    objectName: "bluetoothNoticeSimulation"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: ShellModel.bluetoothNoticeSimulation
                    color: StatusColors.grey
                }
            }
        }

        TabBar {
            id: tabs

            objectName: "tabs"
            Layout.fillWidth: true
            currentIndex: Router.index
            position: TabBar.Footer
            background: Rectangle {
                color: tabs.Material.backgroundColor

                Behavior on color {
                    ThemeFade {}
                }
            }

            // A fixed count, so a language switch renames the buttons instead of rebuilding them (which
            // would put the bar back on its first tab).
            Repeater {
                model: 4

                TabButton {
                    id: tab

                    required property int index

                    objectName: "tab_" + index
                    text: [Strings.s.overview, Strings.s.detail, Strings.s.history, Strings.s.settings][index]
                    onClicked: ShellModel.selectTab(index)
                    background: PressTint {
                        control: tab
                        implicitHeight: tab.Material.touchTarget
                    }
                    contentItem: ColumnLayout {
                        spacing: 0

                        readonly property color tint: tab.checked ? tab.Material.accentColor : tab.Material.foreground

                        Icon {
                            Layout.alignment: Qt.AlignHCenter
                            name: ["dashboard", "list", "chart", "gear"][tab.index]
                            size: 22
                            color: parent.tint
                        }
                        Label {
                            Layout.alignment: Qt.AlignHCenter
                            text: tab.text
                            font.pixelSize: 12
                            color: parent.tint
                        }
                    }
                }
            }
        }
    }

    Connections {
        target: Router
        function onPathChanged() { tabs.currentIndex = Router.index }
    }

    Connections {
        target: ShellModel
        function onScanRequested() {
            scanSheet.active = true
            const sheet = scanSheet.item as ScanSheet
            sheet.open()
        }
    }

    // Made when first asked for: most runs never open it, and the window's first frame would wait
    // for it.
    Loader {
        id: scanSheet
        active: false
        sourceComponent: ScanSheet {}
    }

    Loader {
        id: alarmList
        active: false
        sourceComponent: AlarmListSheet {}
    }

    Connections {
        target: LinkPanelModel
        function onOpenRequested() {
            linkPanel.active = true
            const panel = linkPanel.item as LinkPanel
            panel.open()
        }
    }

    // Made when first asked for, like the scan sheet.
    Loader {
        id: linkPanel
        active: false
        sourceComponent: LinkPanel {}
    }

    Component {
        id: overviewPage
        OverviewPage {}
    }
    Component {
        id: detailPage
        DetailPage {}
    }
    Component {
        id: historyPage
        HistoryPage {}
    }
    Component {
        id: settingsPage
        SettingsPage {}
    }
}
