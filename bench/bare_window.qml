import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The reference window of bench/window_compare.sh: Material style and the size of the app's window, one
// item that never stops animating (driven like the gauge's clock, from the GUI thread), nothing else.
// It opens to the right of the app's window, which takes the screen's left edge.
ApplicationWindow {
    width: 440
    height: 900
    x: 460
    visible: true
    title: "bare window"

    Rectangle {
        anchors.centerIn: parent
        width: 120
        height: 120
        radius: 16
        color: Material.accent

        NumberAnimation on rotation {
            from: 0
            to: 360
            duration: 4000
            loops: Animation.Infinite
        }
    }
}
