import QtQuick
import QtQuick.Controls

// A dialog's plain body. It also closes the window's shared tool tip, which would otherwise stay up
// under the dialog that the pointed control opened.
Rectangle {
    function closeToolTip() {
        ToolTip.toolTip.close()
    }

    radius: 4

    Behavior on color {
        ThemeFade {}
    }
}
