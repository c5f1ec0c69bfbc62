import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Controls.Material

// The one window: the home shell around the current page, Material light from the brand blue or the
// system's dark theme.
ApplicationWindow {
    id: window

    // Material.System follows the system; ohmtrail --theme light|dark overrides it.
    property int themeChoice: Material.System
    readonly property bool dark: Material.theme === Material.Dark

    width: 440
    height: 900
    visible: true
    title: "Ohmtrail"
    Material.theme: themeChoice
    Material.primary: dark ? Material.color(Material.Blue) : "#1565C0"
    Material.accent: dark ? Material.color(Material.LightBlue) : "#1565C0"
    color: Material.backgroundColor

    Behavior on color {
        ThemeFade {}
    }

    HomeShell {
        anchors.fill: parent
    }

    Toast {
        id: toast
    }

    Component.onCompleted: {
        const notice = ShellModel.takeStartupNotice()
        if (notice.length > 0)
            toast.showFor(notice, 10000)
    }

    Connections {
        target: ParameterEditor
        function onMessage(text) { toast.show(text) }
    }

    Connections {
        target: AdminPassword
        function onMessage(text) { toast.show(text) }
    }

    Connections {
        target: RemoteControl
        function onMessage(text) { toast.show(text) }
    }

    Connections {
        target: LanguageChoice
        function onMessage(text) { toast.show(text) }
    }

    Connections {
        target: ScanModel
        function onMessage(text) { toast.show(text) }
    }

    Connections {
        target: HistoryModel
        function onMessage(text) { toast.show(text) }
    }
}
