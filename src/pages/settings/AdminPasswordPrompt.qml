import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Sets the administrator password: the one in force first (none when it was lost), then the new one
// twice. Stays open, saying why, until the model takes it.
AppDialog {
    id: prompt

    function ask() {
        currentField.text = ""
        newField.text = ""
        repeatField.text = ""
        AdminPassword.begin()
        open()
    }

    objectName: "adminPasswordPrompt"
    width: Math.min(360, parent.width - 32)
    title: Strings.s.setPassword
    initialFocus: AdminPassword.needsCurrent ? currentField : newField
    acceptButton: saveButton

    ColumnLayout {
        width: prompt.availableWidth

        Label {
            objectName: "adminPasswordLost"
            Layout.fillWidth: true
            visible: AdminPassword.lost
            text: AdminPassword.lostText
            wrapMode: Text.Wrap
            color: StatusColors.deepOrange
        }
        // Captions above the fields: a filled field shows nothing but dots.
        Label {
            Layout.fillWidth: true
            visible: AdminPassword.needsCurrent
            text: Strings.s.currentPassword
            font.pixelSize: 12
            color: StatusColors.grey
        }
        TextField {
            id: currentField

            objectName: "currentPasswordField"
            Layout.fillWidth: true
            visible: AdminPassword.needsCurrent
            echoMode: TextInput.Password
            passwordCharacter: "\u2022"
            inputMethodHints: Qt.ImhDigitsOnly
        }
        Label {
            Layout.fillWidth: true
            text: Strings.s.newPassword
            font.pixelSize: 12
            color: StatusColors.grey
        }
        TextField {
            id: newField

            objectName: "newPasswordField"
            Layout.fillWidth: true
            echoMode: TextInput.Password
            passwordCharacter: "\u2022"
            inputMethodHints: Qt.ImhDigitsOnly
        }
        Label {
            Layout.fillWidth: true
            text: Strings.s.repeatPassword
            font.pixelSize: 12
            color: StatusColors.grey
        }
        TextField {
            id: repeatField

            objectName: "repeatPasswordField"
            Layout.fillWidth: true
            echoMode: TextInput.Password
            passwordCharacter: "\u2022"
            inputMethodHints: Qt.ImhDigitsOnly
        }
        Label {
            objectName: "adminPasswordProblem"
            Layout.fillWidth: true
            visible: text !== ""
            text: AdminPassword.problem
            wrapMode: Text.Wrap
            color: StatusColors.red
            font.pixelSize: 12
        }
    }

    footer: DialogButtonBox {
        IconButton {
            flat: true
            text: Strings.s.cancel
            onClicked: prompt.close()
        }
        IconButton {
            id: saveButton

            objectName: "adminPasswordSave"
            flat: true
            text: Strings.s.ok
            onClicked: {
                const result = AdminPassword.change(currentField.text, newField.text, repeatField.text)
                if (result === AdminPassword.Saved || result === AdminPassword.SavedForThisRun)
                    prompt.close()
            }
        }
    }
}
