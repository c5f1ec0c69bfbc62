#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcBle)

// One line of the link's debug log; callers give the whole text, "[BLE] " prefix included.
void bleLog(const QString &line);
