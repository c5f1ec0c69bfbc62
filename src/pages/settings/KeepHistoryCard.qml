import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// "Keep history": whether the linked board's readings and events go into the history.
Card {
    id: card

    RowLayout {
        anchors.fill: parent
        spacing: 8

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                objectName: "keepHistoryTitle"
                text: Strings.s.keepHistory
                font.bold: true
            }
            Label {
                Layout.fillWidth: true
                text: Strings.s.keepHistoryHint
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: StatusColors.grey
            }
        }
        AppSwitch {
            objectName: "keepHistorySwitch"
            checked: KeepHistory.keep
            onToggled: {
                KeepHistory.setKeep(checked)
                checked = Qt.binding(() => KeepHistory.keep)
            }
        }
    }
}
