/*
 * Picks the gauge's colours and text from the raw percentage using strict greater-than thresholds:
 * exactly 60 is orange, exactly 20 is red, and text at exactly 50 keeps the band colour; NaN fails
 * every comparison and lands on red.
 */
#include "widgets/soc_band.h"

#include "core/l10n/number_format.h"
#include "core/models/status_colors.h"

namespace {

constexpr double kHighAbove = 60;
constexpr double kMiddleAbove = 20;
constexpr double kWhiteTextAbove = 50;

} // namespace

QColor socBandColor(double soc)
{
    if (soc > kHighAbove)
        return QColor::fromRgba(StatusColor::green);
    if (soc > kMiddleAbove)
        return QColor::fromRgba(StatusColor::orange);
    return QColor::fromRgba(StatusColor::red);
}

QString socText(double soc)
{
    return formatFixed(soc, 1) + QLatin1Char('%');
}

QColor socTextColor(double soc)
{
    return soc > kWhiteTextAbove ? QColor(Qt::white) : socBandColor(soc);
}

QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}
