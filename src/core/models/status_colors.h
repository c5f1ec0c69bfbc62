#pragma once

#include <QtGlobal>

// The colours that carry the same meaning on every screen: health and charge bands, link states, accents.
// ARGB, as QColor::fromRgba takes them; the window's QML reads them through its Palette singleton.
namespace StatusColor {
inline constexpr quint32 green = 0xFF4CAF50;
inline constexpr quint32 orange = 0xFFFF9800;
inline constexpr quint32 red = 0xFFF44336;
inline constexpr quint32 blue = 0xFF2196F3;
inline constexpr quint32 grey = 0xFF9E9E9E;
inline constexpr quint32 amber = 0xFFFFC107;
inline constexpr quint32 teal = 0xFF009688;
inline constexpr quint32 indigo = 0xFF3F51B5;
inline constexpr quint32 deepOrange = 0xFFFF5722;
} // namespace StatusColor
