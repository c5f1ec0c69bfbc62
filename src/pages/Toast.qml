import QtQuick
import Ohmtrail.App
import QtQuick.Controls

// A transient message floating above the bottom edge for two seconds.
Popup {
    id: toast

    function show(text) {
        label.text = text
        open()
        timer.restart()
    }

    parent: Overlay.overlay
    x: (parent.width - width) / 2
    y: parent.height - height - 72
    padding: 12
    closePolicy: Popup.NoAutoClose
    modal: false

    background: Rectangle {
        radius: 8
        color: "#323232"
    }

    Label {
        id: label
        color: "white"
        wrapMode: Text.Wrap
        width: Math.min(implicitWidth, toast.parent ? toast.parent.width - 48 : 320)
    }

    Timer {
        id: timer
        interval: 2000
        onTriggered: toast.close()
    }
}
