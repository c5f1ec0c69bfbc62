#pragma once

#include <QString>

// Fixed-point text: `decimals` (0..20) digits after ".", exact halves rounded away from zero, a leading "-"
// for any negative value (also when it rounds to zero, and for -0.0), "NaN" for not-a-number, no grouping.
QString formatFixed(double value, int decimals);
