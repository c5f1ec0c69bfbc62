pragma ComponentBehavior: Bound

import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// "MQTT": whether the linked board is published to a broker, what the publishing does now, and a dialog
// with the broker's settings. The model saves them and restarts the publishing.
Card {
    id: card

    RowLayout {
        anchors.fill: parent
        spacing: 8

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                text: Strings.s.mqttTitle
                font.bold: true
            }
            Label {
                objectName: "mqttStatus"
                Layout.fillWidth: true
                text: Mqtt.statusText
                elide: Text.ElideRight
                font.pixelSize: 12
                color: Mqtt.statusTone === "ok" ? StatusColors.green
                     : Mqtt.statusTone === "busy" ? StatusColors.orange
                     : Mqtt.statusTone === "error" ? StatusColors.red : StatusColors.grey
            }
        }
        IconButton {
            objectName: "mqttEdit"
            flat: true
            iconName: "edit"
            text: ""
            onClicked: settingsDialog.open()
        }
        AppSwitch {
            objectName: "mqttEnabled"
            checked: Mqtt.enabled
            onToggled: {
                Mqtt.apply(checked, Mqtt.url, Mqtt.userName, Mqtt.passwordFile, Mqtt.caFile,
                               Mqtt.bridgeId, Mqtt.allowCommands)
                checked = Qt.binding(() => Mqtt.enabled)
                if (checked && Mqtt.url === "")
                    settingsDialog.open()
            }
        }
    }

    AppDialog {
        id: settingsDialog

        objectName: "mqttDialog"
        title: Strings.s.mqttPublish
        width: Math.min(420, card.Window.width - 32)
        initialFocus: urlField
        acceptButton: mqttOk
        onAboutToShow: {
            urlField.text = Mqtt.url
            userField.text = Mqtt.userName
            passwordFileField.text = Mqtt.passwordFile
            caField.text = Mqtt.caFile
            bridgeField.text = Mqtt.bridgeId
            commandsSwitch.checked = Mqtt.allowCommands
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 4
            TextField {
                id: urlField

                objectName: "mqttUrl"
                Layout.fillWidth: true
                placeholderText: Strings.s.mqttBroker
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            }
            TextField {
                id: userField
                Layout.fillWidth: true
                placeholderText: Strings.s.mqttUser
                inputMethodHints: Qt.ImhNoAutoUppercase
            }
            TextField {
                id: passwordFileField
                Layout.fillWidth: true
                placeholderText: Strings.s.mqttPasswordFile
                inputMethodHints: Qt.ImhNoAutoUppercase
            }
            TextField {
                id: caField
                Layout.fillWidth: true
                placeholderText: Strings.s.mqttCaFile
                inputMethodHints: Qt.ImhNoAutoUppercase
            }
            TextField {
                id: bridgeField
                Layout.fillWidth: true
                placeholderText: Strings.s.mqttBridgeId
                inputMethodHints: Qt.ImhNoAutoUppercase
            }
            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: Strings.s.mqttAllowCommands
                    wrapMode: Text.Wrap
                }
                AppSwitch {
                    id: commandsSwitch

                    objectName: "mqttAllowCommands"
                }
            }
        }

        footer: DialogButtonBox {
            IconButton {
                flat: true
                text: Strings.s.cancel
                onClicked: settingsDialog.close()
            }
            IconButton {
                id: mqttOk

                objectName: "mqttOk"
                flat: true
                text: Strings.s.ok
                onClicked: {
                    settingsDialog.close()
                    Mqtt.apply(true, urlField.text, userField.text, passwordFileField.text, caField.text,
                               bridgeField.text, commandsSwitch.checked)
                }
            }
        }
    }
}
