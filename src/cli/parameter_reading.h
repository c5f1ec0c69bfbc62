#pragma once

#include "core/models/bms_parameters.h"

#include <QFuture>
#include <QString>
#include <optional>

struct LiveContext;

// The parameter block, or why there is none.
struct ParameterRead
{
    std::optional<BmsParameters> parameters;
    QString error;
};

// Reads the parameter block the way the settings page does: the settings page is in front (so the
// status polling stands still), then the parameter reader with its three attempts.
QFuture<ParameterRead> readParameterBlock(LiveContext &context);

// The parameter holder's error message (localized for the page) as this program reports it.
QString readErrorInEnglish(const QString &error);
