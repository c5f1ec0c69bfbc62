import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Edits one parameter's value; stays open on text that is not a number or does not fit the register.
AppDialog {
    id: prompt

    property int paramIndex: -1
    property string unit

    function edit(index, name, unitText) {
        paramIndex = index
        title = name
        unit = unitText
        field.text = ParameterEditor.editText(index)
        problem.text = ""
        open()
        field.forceActiveFocus()
    }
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
                onAccepted: okButton.clicked()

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

                visible: text !== ""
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
            text: Strings.s.ok
            onClicked: {
                const result = ParameterEditor.commitEdit(prompt.paramIndex, field.text)
                if (result === ParameterEditor.Accepted)
                    prompt.close()
                else
                    problem.text = result === ParameterEditor.OutOfRange ? ParameterEditor.outOfRangeText : ""
            }
        }
    }
}
