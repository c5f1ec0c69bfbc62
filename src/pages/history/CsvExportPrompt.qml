pragma ComponentBehavior: Bound

import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Export of the shown board and span: which rows to write (raw readings, or a row a minute with the
// minimum, mean and maximum), then where, starting in the Documents folder. The model writes the file
// and says how many rows of which kind went where.
Item {
    id: prompt

    property int kind: 1

    function ask() {
        choice.open()
    }

    AppDialog {
        id: choice

        objectName: "csvExportPrompt"
        title: Strings.s.exportCsv
        width: Math.min(420, parent.width - 32)

        ColumnLayout {
            width: choice.availableWidth
            spacing: 0

            Repeater {
                model: HistoryModel.exportKinds

                RadioButton {
                    required property int index
                    required property string modelData

                    objectName: "csvKind_" + index
                    Layout.fillWidth: true
                    text: modelData
                    checked: prompt.kind === index
                    onToggled: prompt.kind = index
                }
            }
        }

        footer: DialogButtonBox {
            IconButton {
                flat: true
                text: Strings.s.cancel
                onClicked: choice.close()
            }
            IconButton {
                objectName: "csvOk"
                flat: true
                text: Strings.s.ok
                onClicked: {
                    choice.close()
                    file.folder = HistoryModel.exportFolder()
                    file.fileName = HistoryModel.suggestedCsvName()
                    file.askForFile()
                }
            }
        }
    }

    FileChooser {
        id: file

        title: Strings.s.exportCsv
        saving: true
        nameFilters: [Strings.s.csvFiles]
        onChosen: (path) => HistoryModel.exportCsv(path, prompt.kind)
    }
}
