pragma Singleton

import QtQuick

// The window's spacing: one margin between the window's edge and every page's content, the same around
// the device bar, and one gap between the blocks of a page.
QtObject {
    readonly property int margin: 12
    readonly property int gap: 8
}
