#pragma once

#include "cli/parsed.h"
#include "core/output/json_value.h"

#include <QByteArrayView>
#include <QString>
#include <optional>

enum class FrameKind { Status, Parameters, Unknown };

// "status" or "parameters", the kinds a caller may ask for; nullopt for anything else.
std::optional<FrameKind> frameKindFromName(const QString &name);
QString frameKindName(FrameKind kind);

// The kind the app infers from the length of the register data of an answer.
FrameKind frameKindOfRegisterData(qsizetype length);

// Why BmsParser::extractRegisterData refuses the frame; empty when it accepts it.
QString frameRejectionReason(QByteArrayView frame);

// One received frame as the decode command's JSON object. The register data is taken exactly as the app takes
// it; `requestedKind` overrides the kind inferred from its length. Texts come from S::current().
Parsed<JsonValue> decodeFrame(QByteArrayView frame, std::optional<FrameKind> requestedKind);
