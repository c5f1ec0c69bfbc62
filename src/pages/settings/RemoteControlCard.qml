import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The MOS switches and the four confirmed one-shot commands.
Card {
    id: card

    ColumnLayout {
        anchors.fill: parent
        spacing: 4

        Label {
            text: Strings.s.remoteControl
            font.bold: true
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: "#E0E0E0"
        }
        Repeater {
            model: [[Strings.s.chargeMos, true], [Strings.s.dischargeMos, false]]
            RowLayout {
                required property var modelData

                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: modelData[0]
                }
                AppSwitch {
                    readonly property bool shown: modelData[1] ? SettingsModel.chargeMosOn : SettingsModel.dischargeMosOn

                    checked: shown
                    // The switch follows the flag the BMS reports, not the click.
                    onToggled: {
                        checked = Qt.binding(() => shown)
                        SettingsModel.toggleMos(modelData[1])
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: "#E0E0E0"
        }
        GridLayout {
            Layout.fillWidth: true
            columns: 2
            Repeater {
                model: SettingsModel.commands
                IconButton {
                    required property var modelData

                    objectName: "command_" + modelData.address
                    iconName: modelData.icon
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    flat: true
                    text: modelData.label
                    font.pixelSize: 12
                    Material.foreground: modelData.color
                    background: Rectangle {
                        radius: 8
                        color: "transparent"
                        border.color: Qt.rgba(modelData.color.r, modelData.color.g, modelData.color.b, 0.5)
                    }
                    onClicked: confirm.ask(modelData)
                }
            }
        }
    }

    AppDialog {
        id: confirm

        property var command: ({})

        function ask(c) {
            command = c
            open()
        }
        width: Math.min(360, parent.width - 32)
        title: command.title || ""

        Label {
            width: confirm.availableWidth
            text: confirm.command.text || ""
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
            Button {
                flat: true
                text: Strings.s.cancel
                onClicked: confirm.close()
            }
            Button {
                objectName: "confirmCommand"
                flat: true
                text: Strings.s.ok
                Material.foreground: "#F44336"
                onClicked: {
                    confirm.close()
                    SettingsModel.sendCommand(confirm.command.address, confirm.command.title)
                }
            }
        }
    }
}
