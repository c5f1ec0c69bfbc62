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

    ColumnLayout {
        width: prompt.availableWidth
        RowLayout {
            Layout.fillWidth: true
            TextField {
                id: field

                objectName: "editField"
                Layout.fillWidth: true
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                onAccepted: okButton.clicked()
            }
            Label {
                text: prompt.unit
                color: StatusColors.grey
            }
        }
        Label {
            id: problem

            visible: text !== ""
            color: StatusColors.red
            font.pixelSize: 12
        }
    }

    footer: DialogButtonBox {
        Button {
            flat: true
            text: Strings.s.cancel
            onClicked: prompt.close()
        }
        Button {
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
