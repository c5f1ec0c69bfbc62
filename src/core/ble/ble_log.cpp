/*
 * Writes the link's debug lines to the ohmtrail.ble logging category.
 */
#include "ble_log.h"

Q_LOGGING_CATEGORY(lcBle, "ohmtrail.ble")

void bleLog(const QString &line)
{
    // noquote writes the line as given, without added quotes.
    qCDebug(lcBle).noquote() << line;
}
