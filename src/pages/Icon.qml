import QtQuick
import QtQuick.Controls
import Ohmtrail.App

// One icon by its name in the icon table (IconFont): a Material Icons glyph, or a Unicode stand-in
// where that font is missing.
Label {
    property string name
    property real size: 18

    font.family: Icons.available ? Icons.family : Application.font.family
    font.pixelSize: size
    text: Icons.glyph(name)
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
