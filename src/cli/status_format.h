#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

class BmsDetail;
class BmsOverview;

enum class StatusFormat { Text, Json, Csv };

// "text", "json" or "csv" from the command's flags; nullopt when more than one was asked for.
std::optional<StatusFormat> statusFormatFromFlags(bool json, bool csv);

// One status answer as the status command prints it, line end included. Labels and decoded texts come
// from S::current(); `time` is when the answer was taken.
//
// text: the values the overview and detail screens show, one per line, formatted as there.
// json: {"time", "overview", "detail"}, the records exactly as the decode command writes them.
// csv:  one row under statusCsvHeader(): the time, every field, each system-status flag as 1 or 0, then
//       the temperatures and cell voltages in numbered columns (empty where the answer has fewer).
QByteArray formatStatus(StatusFormat format, const BmsOverview &overview, const BmsDetail &detail,
                        const QDateTime &time);
QByteArray statusCsvHeader();
