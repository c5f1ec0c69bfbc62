pragma ComponentBehavior: Bound

import QtQuick
import Ohmtrail.App
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The link's figures, opened from the device bar. LinkPanelModel gives every text; they refresh every
// second while the panel is open.
AppDialog {
    id: panel

    objectName: "linkPanel"
    width: Math.min(420, parent.width - 24)
    padding: 16
    title: Strings.s.linkPanel
    acceptButton: closeButton

    onOpened: LinkPanelModel.open()
    onClosed: LinkPanelModel.close()

    ColumnLayout {
        width: panel.availableWidth
        spacing: 10

        Repeater {
            model: LinkPanelModel.rows

            delegate: RowLayout {
                id: row

                required property string key
                required property string label
                required property string value

                Layout.fillWidth: true
                spacing: 12

                Label {
                    Layout.fillWidth: true
                    text: row.label
                    wrapMode: Text.Wrap
                    color: StatusColors.grey
                }
                Label {
                    objectName: "linkValue_" + row.key
                    Layout.maximumWidth: panel.availableWidth * 0.6
                    text: row.value
                    horizontalAlignment: Text.AlignRight
                    wrapMode: Text.WrapAnywhere
                    font.weight: Font.DemiBold
                }
            }
        }
    }

    footer: DialogButtonBox {
        IconButton {
            id: closeButton

            objectName: "closeLinkPanel"
            flat: true
            text: Strings.s.close
            onClicked: panel.close()
        }
    }
}
