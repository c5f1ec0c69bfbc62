import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Controls.Material

// The dashboard of the newest overview record; a spinner until the first status block.
Item {
    id: page

    BusyIndicator {
        anchors.centerIn: parent
        visible: !OverviewModel.hasRecord
        running: visible
    }

    // The dashboard is made with the first record: until then only the spinner shows, and the window's
    // first frame does not wait for cards nobody sees yet. Once made it stays.
    Loader {
        id: dashboard

        anchors.fill: parent
        visible: OverviewModel.hasRecord
        active: false
        sourceComponent: dashboardComponent
        Component.onCompleted: active = OverviewModel.hasRecord
    }

    Connections {
        target: OverviewModel
        // Only until the dashboard exists.
        enabled: !dashboard.active
        function onPresenceChanged() {
            if (OverviewModel.hasRecord)
                dashboard.active = true
        }
    }

    Component {
        id: dashboardComponent

        OverviewDashboard {}
    }
}
