import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Edits one parameter's value; stays open on text that is not a number or does not fit the register.
// A new MODBUS address is taken only after the warning was shown and OK pressed once more.
AppDialog {
    id: prompt

    property int paramIndex: -1
    property string unit
    property bool confirmingAddress: false

    function edit(index, name, unitText) {
        paramIndex = index
        title = name
        unit = unitText
        field.text = ParameterEditor.editText(index)
        problem.text = ""
        confirmingAddress = false
        open()
    }
    initialFocus: field
    acceptButton: okButton
    width: Math.min(360, parent.width - 32)
    // Never taller than the window: in a low one the body scrolls between the title and the buttons.
    height: Math.min(implicitHeight, parent.height - 32)

    Flickable {
        id: body

        objectName: "editBody"
        anchors.fill: parent
        implicitWidth: column.implicitWidth
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column

            width: body.width
            TextField {
                id: field

                objectName: "editField"
                Layout.fillWidth: true
                rightPadding: suffix.visible ? suffix.implicitWidth + 8 : 0
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                onTextEdited: prompt.confirmingAddress = false

                Label {
                    id: suffix

                    objectName: "editUnit"
                    anchors.right: parent.right
                    y: field.topPadding
                    height: field.height - field.topPadding - field.bottomPadding
                    verticalAlignment: Text.AlignVCenter
                    visible: text !== ""
                    text: prompt.unit
                    font: field.font
                    color: StatusColors.grey
                }
            }
            Label {
                id: problem

                objectName: "editProblem"

                Layout.fillWidth: true
                visible: text !== ""
                wrapMode: Text.Wrap
                color: StatusColors.red
                font.pixelSize: 12
            }
        }
    }

    footer: DialogButtonBox {
        IconButton {
            objectName: "editCancel"
            flat: true
            text: Strings.s.cancel
            onClicked: prompt.close()
        }
        IconButton {
            id: okButton

            objectName: "editOk"
            flat: true
            text: prompt.confirmingAddress ? Strings.s.changeAnyway : Strings.s.ok
            onClicked: {
                const result = ParameterEditor.commitEdit(prompt.paramIndex, field.text, prompt.confirmingAddress)
                if (result === ParameterEditor.Accepted) {
                    prompt.close()
                } else if (result === ParameterEditor.NeedsConfirmation) {
                    prompt.confirmingAddress = true
                    problem.text = ParameterEditor.addressWarning(field.text)
                } else {
                    prompt.confirmingAddress = false
                    problem.text = result === ParameterEditor.OutOfRange ? ParameterEditor.outOfRangeText : ""
                }
            }
        }
    }
}
