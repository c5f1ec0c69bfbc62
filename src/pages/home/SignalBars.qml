pragma ComponentBehavior: Bound

import QtQuick
import Ohmtrail.App

// Signal strength as one to four rising bars in the bucket's colour.
Row {
    id: signalBars

    property int bars: 0
    property color color: StatusColors.grey

    spacing: 1
    Repeater {
        model: 4

        Rectangle {
            required property int index

            anchors.bottom: parent.bottom
            width: 3
            height: 4 + index * 3
            radius: 1
            color: signalBars.color
            opacity: index < signalBars.bars ? 1 : 0.25
        }
    }
}
