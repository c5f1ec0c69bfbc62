#pragma once

#include <QColor>
#include <QString>

// Band colour of a state of charge in percent: green above 60, orange above 20, red otherwise (also for
// a not-a-number). Takes the raw value, so 120 is green and -5 is red.
QColor socBandColor(double soc);

// The gauge's centre text: the raw value with one decimal and "%".
QString socText(double soc);

// White once the water covers the centre (above 50 %), where the band colour would vanish into it.
QColor socTextColor(double soc);

// `color` with its alpha replaced by `opacity` (0..1).
QColor withOpacity(QColor color, qreal opacity);
