#pragma once

#include <QRgb>

// The colours that carry the same meaning on every screen: health and charge bands, link states, accents.
namespace StatusColor {
inline constexpr QRgb green = 0xFF4CAF50;
inline constexpr QRgb orange = 0xFFFF9800;
inline constexpr QRgb red = 0xFFF44336;
inline constexpr QRgb blue = 0xFF2196F3;
inline constexpr QRgb grey = 0xFF9E9E9E;
inline constexpr QRgb amber = 0xFFFFC107;
inline constexpr QRgb teal = 0xFF009688;
inline constexpr QRgb indigo = 0xFF3F51B5;
inline constexpr QRgb deepOrange = 0xFFFF5722;
} // namespace StatusColor
