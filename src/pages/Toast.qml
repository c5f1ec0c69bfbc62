import QtQuick
import Ohmtrail.App
import QtQuick.Controls

// A transient message floating above the bottom edge for two seconds. A plain item rather than a
// popup: it must not take the clicks meant for the buttons it happens to cover.
Rectangle {
    id: toast

    function show(text) {
        showFor(text, 2000)
    }

    // Longer texts (a file path) need longer than the usual two seconds to be read.
    function showFor(text, milliseconds) {
        label.text = text
        timer.interval = milliseconds
        visible = true
        timer.restart()
    }

    objectName: "toast"
    visible: false
    z: 1000
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: 72
    width: label.width + 24
    height: label.height + 24
    radius: 8
    color: "#323232"

    Label {
        id: label

        anchors.centerIn: parent
        color: "white"
        wrapMode: Text.Wrap
        width: Math.min(implicitWidth, toast.parent ? toast.parent.width - 48 : 320)
    }

    Timer {
        id: timer

        onTriggered: toast.visible = false
    }
}
