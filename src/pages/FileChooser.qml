import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Ohmtrail.App

// Asks for a file to save to or to load from: the system's file dialog, starting in `folder` with
// `fileName` proposed when saving and no name when loading. `chosen` gives the path.
Item {
    id: chooser

    property string title
    property bool saving: true
    property url folder
    property string fileName
    property var nameFilters: []

    signal chosen(string path)

    function askForFile() {
        if (FileChoice.pathPrompt()) {
            pathPrompt.ask(FileChoice.pathIn(chooser.folder, chooser.saving ? chooser.fileName : ""))
            return
        }
        dialog.currentFolder = chooser.folder
        dialog.selectedFile = chooser.saving ? FileChoice.urlIn(chooser.folder, chooser.fileName) : ""
        dialog.open()
        fit.tries = 0
        fit.start()
    }

    // Once Qt has put its own dialog into the window (where the desktop offers none).
    Timer {
        id: fit

        property int tries: 0

        interval: 20
        repeat: true
        onTriggered: {
            if (FileChoice.fitDialog(chooser.Overlay.overlay) || ++tries >= 25)
                stop()
        }
    }

    FileDialog {
        id: dialog

        title: chooser.title
        fileMode: chooser.saving ? FileDialog.SaveFile : FileDialog.OpenFile
        acceptLabel: chooser.saving ? Strings.s.fileSave : Strings.s.fileOpen
        rejectLabel: Strings.s.cancel
        nameFilters: chooser.nameFilters
        onAccepted: chooser.chosen(FileChoice.localPath(selectedFile))
    }

    AppDialog {
        id: pathPrompt

        function ask(text) {
            path.text = text
            open()
            path.forceActiveFocus()
        }

        objectName: "pathPrompt"
        title: chooser.title
        width: Math.min(520, parent.width - 32)

        TextField {
            id: path

            objectName: "filePath"
            width: pathPrompt.availableWidth
            selectByMouse: true
            onAccepted: pathOk.clicked()
        }

        footer: DialogButtonBox {
            IconButton {
                flat: true
                text: Strings.s.cancel
                onClicked: pathPrompt.close()
            }
            IconButton {
                id: pathOk

                objectName: "fileOk"
                flat: true
                text: Strings.s.ok
                onClicked: {
                    pathPrompt.close()
                    chooser.chosen(path.text)
                }
            }
        }
    }
}
