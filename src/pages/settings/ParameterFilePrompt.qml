import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Controls.Material

// Asks for the path of a parameter file to save to or to load from; the model does the rest and says
// what came of it.
AppDialog {
    id: prompt

    property bool saving: true

    function ask(save) {
        saving = save
        title = save ? Strings.s.saveToFile : Strings.s.loadFromFile
        path.text = ParameterEditor.suggestedFileName()
        open()
        path.forceActiveFocus()
    }
    width: Math.min(520, parent.width - 32)

    TextField {
        id: path

        objectName: "filePath"
        width: prompt.availableWidth
        selectByMouse: true
        onAccepted: okButton.clicked()
    }

    footer: DialogButtonBox {
        IconButton {
            flat: true
            text: Strings.s.cancel
            onClicked: prompt.close()
        }
        IconButton {
            id: okButton

            objectName: "fileOk"
            flat: true
            text: Strings.s.ok
            onClicked: {
                prompt.close()
                if (prompt.saving)
                    ParameterEditor.saveToFile(path.text)
                else
                    ParameterEditor.loadFromFile(path.text)
            }
        }
    }
}
