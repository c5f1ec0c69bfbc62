#include "number_format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Extra digits past the rounding position. printf expands a double exactly, so with these the digit
// after the last kept one tells ties and near-ties apart without binary rounding noise.
constexpr int kGuardDigits = 40;
constexpr int kMaxDecimals = 20;

void incrementDecimal(std::string &digits)
{
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it == '.')
            continue;
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

} // namespace

QString formatFixed(double value, int decimals)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    const bool negative = std::signbit(value);
    if (std::isinf(value))
        return negative ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    decimals = std::max(0, decimals);

    decimals = std::min(decimals, kMaxDecimals);
    // Enough room for the integer part of the largest double, the point, and every requested digit.
    std::array<char, 320 + kMaxDecimals + kGuardDigits> buffer{};
    const int size =
        std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals + kGuardDigits, std::fabs(value));
    const std::string expanded(buffer.data(), static_cast<std::size_t>(size));

    const std::size_t point = expanded.find('.');
    const char roundingDigit = expanded[point + 1 + static_cast<std::size_t>(decimals)];
    std::string kept =
        expanded.substr(0, decimals > 0 ? point + 1 + static_cast<std::size_t>(decimals) : point);
    if (roundingDigit >= '5')
        incrementDecimal(kept);

    QString text = QString::fromLatin1(kept.data(), static_cast<qsizetype>(kept.size()));
    return negative ? QLatin1Char('-') + text : text;
}
