#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

class BmsDetail;
class BmsOverview;
struct LinkFigures;

enum class StatusFormat { Text, Json, Csv };

// "text", "json" or "csv" from the command's flags; nullopt when more than one was asked for.
std::optional<StatusFormat> statusFormatFromFlags(bool json, bool csv);

// One status answer as the status command prints it, line end included. Labels and decoded texts come
// from S::current(); `time` is when the answer was taken, `link` the link's figures at that moment.
//
// text: the values the overview and detail screens show, one per line, formatted as there.
// json: {"time", "overview", "detail", "link"}: the records exactly as the decode command writes them,
//       and the figures by their plain names (state, uuidGroup, payloadSize, rssi, rssiAgeMs,
//       lastAnswerAgeMs, requests, answers, rejected, reconnects, longestOutageMs, joined,
//       piecesDropped; null where unknown).
// csv:  one row under statusCsvHeader(): the time, every field, each system-status flag as 1 or 0, the
//       temperatures and cell voltages in numbered columns (empty where the answer has fewer), then the
//       link's figures in columns named "link" and the JSON name (linkState, ..., linkLongestOutageMs;
//       empty where unknown).
QByteArray formatStatus(StatusFormat format, const BmsOverview &overview, const BmsDetail &detail,
                        const QDateTime &time, const LinkFigures &link);
QByteArray statusCsvHeader();
