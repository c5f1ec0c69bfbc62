#pragma once

#include <QColor>
#include <QPainterPath>
#include <array>

// One translucent water layer. Frequencies are in half-periods per sphere radius, `phOff` is in units of
// pi, `pm` is the speed of the cosine term relative to the main sine.
struct WaveLayer
{
    qreal alpha;
    qreal ampK;
    qreal f1;
    qreal f2;
    qreal phOff;
    qreal pm;
};

// Drawn in this order, back to front.
inline constexpr std::array<WaveLayer, 5> waveLayers{{
    {0.5, 1.0, 2.0, 3.0, 0.0, 1.0},
    {0.38, 0.8, 2.5, 3.8, 0.6, 1.3},
    {0.28, 0.6, 3.0, 4.5, 1.3, 0.8},
    {0.18, 0.45, 3.5, 5.2, 2.0, 1.6},
    {0.1, 0.3, 4.0, 6.0, 2.7, 2.1},
}};

// The band colour with the layer's alpha byte: round(alpha x 255), halves away from zero.
QColor waveLayerColor(const WaveLayer &layer, QColor band);

// One water surface inside the sphere's bounding square of `side` x `side`, origin top left.
struct WaveShape
{
    qreal side;
    qreal level;     // mean surface height from the top: 0 full, `side` empty
    qreal amplitude; // of the main sine; the other two terms are 0.5 and 0.15 of it
    qreal theta;     // radians
    qreal f1;
    qreal f2;
    qreal pm;
};

// Horizontal step between surface points, in logical pixels.
inline constexpr qreal waveStep = 4;

// Closed path of the water below the surface: the surface sampled every `waveStep` from x = 0 to `side`
// (the right edge included when `side` is a multiple of the step), then down the right edge, along the
// bottom and back up. Screen y grows downwards, so positive terms lower the surface.
QPainterPath wavePath(const WaveShape &shape);
