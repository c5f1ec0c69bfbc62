#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <utility>

// The gauge's standard canvas: size 120 gives a 144 x 144 square with the sphere's centre at (72, 72),
// radius 60, top edge at y = 12 and bottom edge at y = 132.
inline constexpr int kCanvas = 144;
inline constexpr qreal kCentre = 72;
inline constexpr qreal kRadius = 60;

// Paints into a transparent canvas, so every non-zero alpha in the result comes from the gauge.
template <typename Paint> QImage paintCanvas(Paint &&paint)
{
    QImage image(kCanvas, kCanvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    std::forward<Paint>(paint)(painter);
    painter.end();
    return image;
}

inline bool sameRgb(const QColor &a, const QColor &b, int tolerance = 2)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}
