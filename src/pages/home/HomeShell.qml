import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The frame around every page: the device bar, the page of the current path (or the adapter-off
// notice) and the tabs.
Item {
    id: shell

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The page's own top margin follows below the bar and the banner.
        DeviceInfoBar {
            Layout.fillWidth: true
            Layout.leftMargin: PageMetrics.margin
            Layout.rightMargin: PageMetrics.margin
            Layout.topMargin: PageMetrics.margin
        }

        AlarmBanner {
            Layout.fillWidth: true
            Layout.leftMargin: PageMetrics.margin
            Layout.rightMargin: PageMetrics.margin
            Layout.topMargin: PageMetrics.gap
            visible: AlarmsModel.bannerShown
            onClicked: {
                alarmList.active = true
                const list = alarmList.item as AlarmListSheet
                list.open()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Loader {
                anchors.fill: parent
                active: ShellModel.adapterOn
                sourceComponent: [overviewPage, detailPage, historyPage, settingsPage][Router.index]
            }

            ColumnLayout {
                anchors.centerIn: parent
                visible: !ShellModel.adapterOn
                spacing: 0

                Icon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "bluetoothDisabled"
                    size: 64
                    color: "#BDBDBD"
                }
                Item { implicitHeight: 16 }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: Strings.s.bluetoothOff
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                }
                Item { implicitHeight: 8 }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: Strings.s.enableBluetoothHint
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
