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
                text: MqttCard.statusText
                elide: Text.ElideRight
                font.pixelSize: 12
                color: MqttCard.statusTone === "ok" ? StatusColors.green
                     : MqttCard.statusTone === "busy" ? StatusColors.orange
                     : MqttCard.statusTone === "error" ? StatusColors.red : StatusColors.grey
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
            checked: MqttCard.enabled
            onToggled: {
                MqttCard.apply(checked, MqttCard.url, MqttCard.userName, MqttCard.passwordFile, MqttCard.caFile,
                               MqttCard.bridgeId, MqttCard.allowCommands)
                checked = Qt.binding(() => MqttCard.enabled)
                if (checked && MqttCard.url === "")
                    settingsDialog.open()
            }
        }
    }

    AppDialog {
        id: settingsDialog

        objectName: "mqttDialog"
        title: Strings.s.mqttPublish
        width: Math.min(420, card.Window.width - 32)
        standardButtons: Dialog.Cancel | Dialog.Ok
        onAboutToShow: {
            urlField.text = MqttCard.url
            userField.text = MqttCard.userName
            passwordFileField.text = MqttCard.passwordFile
            caField.text = MqttCard.caFile
            bridgeField.text = MqttCard.bridgeId
            commandsSwitch.checked = MqttCard.allowCommands
        }
        onAccepted: MqttCard.apply(true, urlField.text, userField.text, passwordFileField.text, caField.text,
                                   bridgeField.text, commandsSwitch.checked)

        ColumnLayout {
            anchors.fill: parent
            spacing: 4
            TextField {
                id: urlField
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
                }
            }
        }
    }
}
