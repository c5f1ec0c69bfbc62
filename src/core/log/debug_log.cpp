/*
 * Defines two debug logging categories, writes given lines to them unquoted, and recognises
 * category names starting with "ohmtrail.".
 */
#include "debug_log.h"

#include <cstring>

Q_LOGGING_CATEGORY(lcBle, "ohmtrail.ble")
Q_LOGGING_CATEGORY(lcSettings, "ohmtrail.settings")

void bleLog(const QString &line)
{
    qCDebug(lcBle).noquote() << line;
}

void settingsLog(const QString &line)
{
    qCDebug(lcSettings).noquote() << line;
}

bool isDebugLogCategory(const char *category)
{
    return category && std::strncmp(category, "ohmtrail.", 9) == 0;
}
