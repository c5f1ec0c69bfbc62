import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A Material switch whose handle stays visible under the software renderer: the handle's shadow layer
// cannot be drawn there and took the handle with it.
Switch {
    Component.onCompleted: {
        if (GraphicsInfo.api === GraphicsInfo.Software)
            indicator.Material.elevation = 0
    }
}
