import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Controls.Material

// Asks where to write the shown board and span as CSV; the model writes it and says how it went.
AppDialog {
    id: prompt

    function ask() {
        path.text = HistoryModel.suggestedCsvName()
        open()
        path.forceActiveFocus()
    }
    title: Strings.s.exportCsv
    width: Math.min(520, parent.width - 32)

    TextField {
        id: path

        objectName: "csvPath"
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

            objectName: "csvOk"
            flat: true
            text: Strings.s.ok
            onClicked: {
                prompt.close()
                HistoryModel.exportCsv(path.text)
            }
        }
    }
}
