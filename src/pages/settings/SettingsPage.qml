import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Parameters (read, unlock, edit, write), the remote-control card and the language choice.
// Each visit starts locked and without an edit buffer.
Item {
    id: page

    Component.onCompleted: SettingsModel.enter()
    Component.onDestruction: SettingsModel.leave()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        RemoteControlCard {
            Layout.fillWidth: true
        }

        RowLayout {
            Layout.fillWidth: true
            IconButton {
                objectName: "readParams"
                flat: true
                iconName: "download"
                text: Strings.s.readParams
                onClicked: SettingsModel.readParams()
            }
            Item { Layout.fillWidth: true }
            IconButton {
                objectName: "lockButton"
                flat: true
                iconName: SettingsModel.unlocked ? "lockOpen" : "lock"
                text: SettingsModel.unlocked ? Strings.s.unlocked : Strings.s.unlockEdit
                onClicked: SettingsModel.unlocked ? SettingsModel.toggleLock() : passwordPrompt.open()
            }
            ToolButton {
                objectName: "languageButton"
                font.family: Icons.family
                font.capitalization: Font.MixedCase // ligature names are lower case
                font.pixelSize: 22
                text: Icons.glyph("globe")
                ToolTip.visible: hovered
                ToolTip.text: Strings.s.language
                onClicked: languagePrompt.open()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Label {
                anchors.centerIn: parent
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                visible: SettingsModel.body === SettingsModel.Hint
                text: Strings.s.readParamsHint
            }
            BusyIndicator {
                anchors.centerIn: parent
                visible: SettingsModel.body === SettingsModel.Loading
                running: visible
            }
            ColumnLayout {
                anchors.centerIn: parent
                visible: SettingsModel.body === SettingsModel.Error
                Icon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "error"
                    size: 40
                    color: "#F44336"
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: SettingsModel.errorText
                }
                IconButton {
                    Layout.alignment: Qt.AlignHCenter
                    flat: true
                    iconName: "refresh"
                    text: Strings.s.retry
                    onClicked: SettingsModel.readParams()
                }
            }
            ListView {
                anchors.fill: parent
                visible: SettingsModel.body === SettingsModel.Parameters
                model: SettingsModel.categories
                spacing: 8
                clip: true
                ScrollBar.vertical: ScrollBar {}

                delegate: Card {
                    id: category

                    required property string name
                    required property var rows

                    width: ListView.view.width

                    ColumnLayout {
                        anchors.fill: parent
                        spacing: 2
                        Label {
                            text: category.name
                            font.bold: true
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            implicitHeight: 1
                            color: "#E0E0E0"
                        }
                        Repeater {
                            model: category.rows
                            RowLayout {
                                id: row

                                required property var modelData
                                readonly property bool editable: SettingsModel.unlocked && !modelData.isSwitch

                                Layout.fillWidth: true
                                Layout.minimumHeight: 32
                                visible: !modelData.empty
                                Label {
                                    Layout.fillWidth: true
                                    text: row.modelData.name || ""
                                    elide: Text.ElideRight
                                }
                                AppSwitch {
                                    visible: SettingsModel.unlocked && row.modelData.isSwitch
                                    checked: row.modelData.on || false
                                    onToggled: SettingsModel.flipSwitch(row.modelData.index)
                                }
                                Label {
                                    visible: !(SettingsModel.unlocked && row.modelData.isSwitch)
                                    text: row.modelData.valueText || ""
                                    color: row.modelData.isSwitch ? (row.modelData.on ? "#4CAF50" : "#9E9E9E")
                                                                  : page.Material.foreground
                                    MouseArea {
                                        anchors.fill: parent
                                        enabled: row.editable
                                        onClicked: editPrompt.edit(row.modelData.index, row.modelData.name,
                                                                   row.modelData.unit)
                                    }
                                }
                                Label {
                                    visible: !(SettingsModel.unlocked && row.modelData.isSwitch) && !!row.modelData.unit
                                    text: row.modelData.unit || ""
                                    font.pixelSize: 11
                                    color: "#9E9E9E"
                                }
                                Icon {
                                    objectName: "edit_" + row.modelData.index
                                    visible: row.editable
                                    name: "edit"
                                    size: 16
                                    color: "#9E9E9E"
                                    MouseArea {
                                        anchors.fill: parent
                                        onClicked: editPrompt.edit(row.modelData.index, row.modelData.name,
                                                                   row.modelData.unit)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        IconButton {
            objectName: "writeParams"
            Layout.fillWidth: true
            visible: SettingsModel.showWriteButton
            highlighted: true
            iconName: "upload"
            text: Strings.s.writeParams
            onClicked: SettingsModel.writeParams()
            // Drawn here: Material's raised background is a shadow layer the software renderer drops.
            background: Rectangle {
                implicitHeight: 40
                radius: 4
                color: page.Material.accent
                opacity: parent.down ? 0.8 : 1
            }
        }
    }

    ParamEditPrompt {
        id: editPrompt
    }

    AppDialog {
        id: passwordPrompt
        width: Math.min(360, parent.width - 32)
        title: Strings.s.enterPassword
        onAboutToShow: password.text = ""

        TextField {
            id: password

            objectName: "passwordField"
            width: passwordPrompt.availableWidth
            echoMode: TextInput.Password
            passwordCharacter: "\u2022"
            placeholderText: Strings.s.enterAdminPassword
            inputMethodHints: Qt.ImhDigitsOnly
        }
        footer: DialogButtonBox {
            Button {
                flat: true
                text: Strings.s.cancel
                onClicked: passwordPrompt.close()
            }
            Button {
                objectName: "passwordOk"
                flat: true
                text: Strings.s.ok
                onClicked: {
                    passwordPrompt.close()
                    SettingsModel.unlock(password.text)
                }
            }
        }
    }

    AppDialog {
        id: languagePrompt
        width: Math.min(300, parent.width - 32)
        title: Strings.s.language

        ColumnLayout {
            width: languagePrompt.availableWidth
            Repeater {
                model: [[Strings.s.chinese, "zh"], [Strings.s.english, "en"]]
                ItemDelegate {
                    required property var modelData

                    objectName: "language_" + modelData[1]
                    Layout.fillWidth: true
                    text: modelData[0]
                    onClicked: {
                        languagePrompt.close()
                        SettingsModel.switchLanguage(modelData[1])
                    }
                }
            }
        }
    }
}
