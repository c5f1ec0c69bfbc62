pragma ComponentBehavior: Bound

import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Parameters (read, unlock, edit, write), the remote-control card and the language choice.
// Each visit starts locked and without an edit buffer.
Item {
    id: page

    Component.onCompleted: SettingsVisit.enter()
    Component.onDestruction: SettingsVisit.leave()

    function askForFile(save) {
        filePrompt.ask(save)
    }

    // One scrolling column: the cards, the toolbar and every parameter scroll together, and the scroll
    // bar runs in the page's margin, clear of the units and pencils. Write Params stays below it.
    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Flickable {
            id: scroll

            objectName: "settingsScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: column.implicitHeight + 2 * PageMetrics.margin
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: column

                objectName: "pageContent"
                x: PageMetrics.margin
                y: PageMetrics.margin
                width: scroll.width - 2 * PageMetrics.margin
                spacing: PageMetrics.gap

                RemoteControlCard {
                    Layout.fillWidth: true
                }

                MqttCard {
                    Layout.fillWidth: true
                }

                KeepHistoryCard {
                    Layout.fillWidth: true
                }

                RowLayout {
                    Layout.fillWidth: true
                    // A disabled button takes no pointer: the box around it sees the pointer rest and says
                    // why.
                    Item {
                        implicitWidth: readButton.implicitWidth
                        implicitHeight: readButton.implicitHeight

                        IconButton {
                            id: readButton

                            objectName: "readParams"
                            anchors.fill: parent
                            flat: true
                            outlined: true
                            enabled: ParameterEditor.linkUp
                            iconName: "download"
                            text: Strings.s.readParams
                            onClicked: ParameterEditor.readParams()
                        }
                        HoverHandler {
                            id: readHover
                        }
                        ToolTip.visible: readHover.hovered && !ParameterEditor.linkUp
                        ToolTip.delay: 300
                        ToolTip.text: ParameterEditor.noLinkReason
                    }
                    Item { Layout.fillWidth: true }
                    IconButton {
                        objectName: "lockButton"
                        flat: true
                        iconName: ParameterEditor.unlocked ? "lockOpen" : "lock"
                        text: ParameterEditor.unlocked ? Strings.s.unlocked : Strings.s.unlockEdit
                        onClicked: ParameterEditor.unlocked ? ParameterEditor.toggleLock() : passwordPrompt.open()
                    }
                    ToolButton {
                        id: setPasswordButton

                        objectName: "setPasswordButton"
                        font.family: Icons.family
                        font.capitalization: Font.MixedCase // ligature names are lower case
                        font.pixelSize: 22
                        text: Icons.glyph("key")
                        ToolTip.visible: hovered
                        ToolTip.text: Strings.s.setPassword
                        onClicked: passwordSetter.ask()
                        background: PressTint {
                            control: setPasswordButton
                            radius: Math.min(width, height) / 2
                        }
                    }
                    ToolButton {
                        id: languageButton

                        objectName: "languageButton"
                        font.family: Icons.family
                        font.capitalization: Font.MixedCase // ligature names are lower case
                        font.pixelSize: 22
                        text: Icons.glyph("globe")
                        ToolTip.visible: hovered
                        ToolTip.text: Strings.s.language
                        onClicked: languagePrompt.open()
                        background: PressTint {
                            control: languageButton
                            radius: Math.min(width, height) / 2
                        }
                    }
                }

                // Parameter files, once a block is held: save it; load one into the review (writing it asks
                // for the password while locked).
                RowLayout {
                    Layout.fillWidth: true
                    visible: ParameterEditor.canSave
                    IconButton {
                        objectName: "saveParams"
                        flat: true
                        Layout.fillWidth: true
                        iconName: "save"
                        text: Strings.s.saveToFile
                        onClicked: page.askForFile(true)
                    }
                    IconButton {
                        objectName: "loadParams"
                        flat: true
                        Layout.fillWidth: true
                        iconName: "folderOpen"
                        text: Strings.s.loadFromFile
                        enabled: !ParameterEditor.writing
                        onClicked: page.askForFile(false)
                    }
                }

                // Hint, spinner and error in a box of their own; the parameters at their full height.
                Item {
                    Layout.fillWidth: true
                    implicitHeight: ParameterEditor.body === ParameterEditor.Parameters ? categories.implicitHeight
                                                                                         : 160

                    Label {
                        anchors.centerIn: parent
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        visible: ParameterEditor.body === ParameterEditor.Hint
                        text: ParameterEditor.hintText
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        visible: ParameterEditor.body === ParameterEditor.Loading
                        running: visible
                    }
                    ColumnLayout {
                        anchors.centerIn: parent
                        visible: ParameterEditor.body === ParameterEditor.Error
                        Icon {
                            Layout.alignment: Qt.AlignHCenter
                            name: "error"
                            size: 40
                            color: StatusColors.red
                        }
                        Label {
                            Layout.alignment: Qt.AlignHCenter
                            text: ParameterEditor.errorText
                        }
                        IconButton {
                            Layout.alignment: Qt.AlignHCenter
                            flat: true
                            outlined: true
                            iconName: "refresh"
                            text: Strings.s.retry
                            onClicked: ParameterEditor.readParams()
                        }
                    }
                    ColumnLayout {
                        id: categories

                        width: parent.width
                        visible: ParameterEditor.body === ParameterEditor.Parameters
                        spacing: PageMetrics.gap

                        Repeater {
                            model: ParameterEditor.categories

                            delegate: Card {
                                id: category

                                required property string name
                                required property QtObject rows

                                Layout.fillWidth: true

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

                                            required property int paramIndex
                                            required property string name
                                            required property bool isSwitch
                                            required property bool on
                                            required property string valueText
                                            required property string unit
                                            required property bool edited
                                            required property bool heldChanged
                                            required property string heldText
                                            readonly property bool editable: ParameterEditor.unlocked && !isSwitch

                                            Layout.fillWidth: true
                                            Layout.minimumHeight: 32
                                            Label {
                                                Layout.fillWidth: true
                                                text: row.name
                                                elide: Text.ElideRight
                                                font.italic: row.edited
                                            }
                                            Label {
                                                objectName: "held_" + row.paramIndex
                                                visible: row.edited
                                                text: "(" + Strings.s.heldChangedTo.arg(row.heldText) + ")"
                                                font.pixelSize: 11
                                                font.bold: row.heldChanged
                                                color: row.heldChanged ? StatusColors.deepOrange : StatusColors.grey
                                            }
                                            AppSwitch {
                                                visible: ParameterEditor.unlocked && row.isSwitch
                                                checked: row.on
                                                onToggled: ParameterEditor.flipSwitch(row.paramIndex)
                                            }
                                            Label {
                                                objectName: "value_" + row.paramIndex
                                                visible: !(ParameterEditor.unlocked && row.isSwitch)
                                                text: row.valueText
                                                font.bold: row.edited
                                                color: row.isSwitch ? (row.on ? StatusColors.green : StatusColors.grey)
                                                                              : page.Material.foreground
                                                MouseArea {
                                                    anchors.fill: parent
                                                    enabled: row.editable
                                                    onClicked: editPrompt.edit(row.paramIndex, row.name,
                                                                               row.unit)
                                                }
                                            }
                                            Label {
                                                objectName: "unit_" + row.paramIndex
                                                visible: !(ParameterEditor.unlocked && row.isSwitch) && !!row.unit
                                                text: row.unit
                                                font.pixelSize: 11
                                                color: StatusColors.grey
                                                MouseArea {
                                                    anchors.fill: parent
                                                    enabled: row.editable
                                                    onClicked: editPrompt.edit(row.paramIndex, row.name,
                                                                               row.unit)
                                                }
                                            }
                                            Icon {
                                                objectName: "edit_" + row.paramIndex
                                                visible: row.editable
                                                name: "edit"
                                                size: 16
                                                color: StatusColors.grey
                                                MouseArea {
                                                    anchors.fill: parent
                                                    onClicked: editPrompt.edit(row.paramIndex, row.name,
                                                                               row.unit)
                                                }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        // As the read button: the box says why the write is off.
        Item {
            Layout.fillWidth: true
            Layout.margins: PageMetrics.margin
            visible: ParameterEditor.showWriteButton
            implicitHeight: writeButton.implicitHeight

            IconButton {
                id: writeButton

                objectName: "writeParams"
                anchors.fill: parent
                enabled: !ParameterEditor.writing && ParameterEditor.linkUp
                highlighted: true
                iconName: "upload"
                text: ParameterEditor.writing ? Strings.s.writingParams : Strings.s.writeParams
                onClicked: ParameterEditor.writeParams()
                // Drawn here: Material's raised background is a shadow layer the software renderer drops.
                background: Rectangle {
                    implicitHeight: 40
                    radius: 4
                    color: page.Material.accent
                    opacity: writeButton.down ? 0.8 : writeButton.enabled ? 1 : 0.5
                }
            }
            HoverHandler {
                id: writeHover
            }
            ToolTip.visible: writeHover.hovered && !ParameterEditor.linkUp
            ToolTip.delay: 300
            ToolTip.text: ParameterEditor.noLinkReason
        }
    }

    ParamEditPrompt {
        id: editPrompt
    }

    AdminPasswordPrompt {
        id: passwordSetter
    }

    ParameterFilePrompt {
        id: filePrompt
    }

    ParameterReviewDialog {
        id: reviewDialog

        objectName: "reviewDialog"
        title: Strings.s.reviewTitle
        changes: ParameterEditor.review.changes
        warnings: ParameterEditor.review.warnings
        note: ParameterEditor.review.otherBoardWarning
        confirmable: true
        onConfirmed: ParameterEditor.confirmWrite()
    }

    ParameterReviewDialog {
        id: reportDialog

        objectName: "writeReportDialog"
        changes: ParameterEditor.writeReport
    }

    AppDialog {
        id: discardPrompt

        property string question

        objectName: "discardPrompt"
        width: Math.min(360, parent.width - 32)
        title: question
        acceptButton: discardButton

        Label {
            objectName: "discardHint"
            width: discardPrompt.availableWidth
            text: Strings.s.discardUnsavedHint
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
            IconButton {
                flat: true
                text: Strings.s.cancel
                onClicked: discardPrompt.close()
            }
            IconButton {
                id: discardButton

                objectName: "discardOk"
                flat: true
                text: Strings.s.discard
                onClicked: {
                    discardPrompt.close()
                    ParameterEditor.discardAndRead()
                }
            }
        }
    }

    Connections {
        function onDiscardRequested(question) {
            discardPrompt.question = question
            discardPrompt.open()
        }
        function onReviewRequested() {
            reviewDialog.open()
        }
        function onPasswordNeeded() {
            passwordPrompt.thenWrite = true
            passwordPrompt.open()
        }
        function onWriteReported(title) {
            reportDialog.title = title
            reportDialog.open()
        }

        target: ParameterEditor
    }

    AppDialog {
        id: passwordPrompt

        property bool thenWrite: false // opened by a write confirmed while locked

        objectName: "passwordPrompt"
        width: Math.min(360, parent.width - 32)
        title: Strings.s.enterPassword
        initialFocus: password
        acceptButton: passwordOkButton
        onAboutToShow: password.text = ""
        onClosed: thenWrite = false

        ColumnLayout {
            width: passwordPrompt.availableWidth

            // A lost password: nothing unlocks until a new one is set.
            Label {
                objectName: "passwordLostNote"
                Layout.fillWidth: true
                visible: AdminPassword.lost
                text: AdminPassword.lostText
                wrapMode: Text.Wrap
                color: StatusColors.deepOrange
            }
            TextField {
                id: password

                objectName: "passwordField"
                Layout.fillWidth: true
                visible: !AdminPassword.lost
                echoMode: TextInput.Password
                passwordCharacter: "\u2022"
                placeholderText: Strings.s.enterAdminPassword
                inputMethodHints: Qt.ImhDigitsOnly
            }
        }
        footer: DialogButtonBox {
            IconButton {
                objectName: "passwordSetNew"
                flat: true
                text: Strings.s.setPassword
                onClicked: {
                    passwordPrompt.close()
                    passwordSetter.ask()
                }
            }
            IconButton {
                flat: true
                text: Strings.s.cancel
                onClicked: passwordPrompt.close()
            }
            IconButton {
                id: passwordOkButton

                objectName: "passwordOk"
                flat: true
                text: Strings.s.ok
                onClicked: {
                    const write = passwordPrompt.thenWrite
                    passwordPrompt.close()
                    if (write)
                        ParameterEditor.unlockAndWrite(password.text)
                    else
                        ParameterEditor.unlock(password.text)
                }
            }
        }
    }

    AppDialog {
        id: languagePrompt

        objectName: "languagePrompt"
        width: Math.min(300, parent.width - 32)
        title: Strings.s.language

        ColumnLayout {
            width: languagePrompt.availableWidth
            Repeater {
                model: [[Strings.s.chinese, "zh"], [Strings.s.english, "en"]]
                ItemDelegate {
                    id: choice

                    required property var modelData

                    objectName: "language_" + modelData[1]
                    Layout.fillWidth: true
                    text: modelData[0]
                    background: PressTint {
                        control: choice
                        implicitHeight: choice.Material.delegateHeight
                    }
                    onClicked: {
                        languagePrompt.close()
                        LanguageChoice.switchLanguage(modelData[1])
                    }
                }
            }
        }
    }
}
