import QtQuick

// How a surface's colour follows a switch between light and dark: `Behavior on color { ThemeFade {} }`.
ColorAnimation {
    duration: 200
}
