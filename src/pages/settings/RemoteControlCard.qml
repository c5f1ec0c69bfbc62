pragma ComponentBehavior: Bound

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

        // Disabled controls take no pointer: the card says why they are off.
        HoverHandler {
            id: cardHover
        }
        ToolTip {
            objectName: "remoteControlNoLink"
            visible: cardHover.hovered && !RemoteControl.linkUp
            delay: 300
            text: RemoteControl.noLinkReason
        }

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
                id: mosRow

                required property var modelData

                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: mosRow.modelData[0]
                }
                AppSwitch {
                    readonly property bool shown: mosRow.modelData[1] ? RemoteControl.chargeMosOn
                                                                       : RemoteControl.dischargeMosOn

                    checked: shown
                    objectName: mosRow.modelData[1] ? "chargeMosSwitch" : "dischargeMosSwitch"
                    enabled: !RemoteControl.busy && RemoteControl.linkUp
                    // The switch follows the flag the BMS reports, not the click.
                    onToggled: {
                        checked = Qt.binding(() => shown)
                        RemoteControl.toggleMos(mosRow.modelData[1])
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
                model: RemoteControl.commands
                IconButton {
                    id: commandButton

                    enabled: !RemoteControl.busy && RemoteControl.linkUp

                    required property int index
                    required property string key
                    required property string label
                    required property string glyph
                    required property color tint
                    required property string title
                    required property string question

                    objectName: "command_" + key
                    iconName: glyph
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    flat: true
                    text: label
                    font.pixelSize: 12
                    Material.foreground: commandButton.tint
                    background: Rectangle {
                        radius: 8
                        color: "transparent"
                        border.color: Qt.rgba(commandButton.tint.r, commandButton.tint.g, commandButton.tint.b, 0.5)
                    }
                    onClicked: confirm.ask(index, title, question)
                }
            }
        }
    }

    AppDialog {
        id: confirm

        property int row: -1
        property string question

        function ask(commandRow, commandTitle, commandQuestion) {
            row = commandRow
            title = commandTitle
            question = commandQuestion
            open()
        }
        width: Math.min(360, parent.width - 32)
        acceptButton: confirmButton

        Label {
            width: confirm.availableWidth
            text: confirm.question
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
            IconButton {
                flat: true
                text: Strings.s.cancel
                onClicked: confirm.close()
            }
            IconButton {
                id: confirmButton

                objectName: "confirmCommand"
                flat: true
                text: Strings.s.ok
                Material.foreground: StatusColors.red
                onClicked: {
                    confirm.close()
                    RemoteControl.send(confirm.row)
                }
            }
        }
    }
}
