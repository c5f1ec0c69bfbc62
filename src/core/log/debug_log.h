#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcBle)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)

// One line of the debug log; callers give the whole text, area tag included ("[BLE] ...",
// "[Settings] ..."), so the line is written as it is, without the category's name in front.
void bleLog(const QString &line);
void settingsLog(const QString &line);

// Whether a message of this category is one of those lines.
bool isDebugLogCategory(const char *category);
