import QtQuick
import Ohmtrail.App

// Asks for a parameter file to save to or to load from, starting in the Documents folder; the model
// does the rest and says what came of it.
FileChooser {
    id: prompt

    function ask(save) {
        saving = save
        title = save ? Strings.s.saveToFile : Strings.s.loadFromFile
        folder = ParameterEditor.fileFolder()
        fileName = save ? ParameterEditor.suggestedFileName() : ""
        nameFilters = [Strings.s.parameterFiles]
        prompt.askForFile()
    }

    onChosen: (path) => {
        if (prompt.saving)
            ParameterEditor.saveToFile(path)
        else
            ParameterEditor.loadFromFile(path)
    }
}
