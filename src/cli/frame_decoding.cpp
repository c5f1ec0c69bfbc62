/*
 * Turns one received BMS answer into the JSON object that the decode command prints.
 * BmsParser::extractRegisterData cuts out the register data. When it refuses a frame,
 * frameRejectionReason repeats the same tests to say why. The kind comes from the caller's
 * request, or else from the data length, and it decides whether status records or parameter values
 * are appended after the hex and the kind. The name functions convert between FrameKind and the
 * words used on the command line and in the output.
 */
#include "frame_decoding.h"

#include "cli/hex_text.h"
#include "core/modbus/modbus_cmd.h"
#include "core/models/bms_parameters.h"
#include "core/output/bms_json.h"
#include "core/parser/bms_parser.h"

namespace {

// Address, function code and byte count.
constexpr qsizetype kHeaderLength = 3;

} // namespace

std::optional<FrameKind> frameKindFromName(const QString &name)
{
    if (name == QLatin1String("status"))
        return FrameKind::Status;
    if (name == QLatin1String("parameters"))
        return FrameKind::Parameters;
    return std::nullopt;
}

QString frameKindName(FrameKind kind)
{
    switch (kind) {
    case FrameKind::Status:
        return QStringLiteral("status");
    case FrameKind::Parameters:
        return QStringLiteral("parameters");
    case FrameKind::Unknown:
        // Unknown falls through to the shared return at the end, so every value of the enum gets a
        // name.
        break;
    }
    return QStringLiteral("unknown");
}

FrameKind frameKindOfRegisterData(qsizetype length)
{
    // The lengths are matched exactly; per the command's help, that is 184 bytes for a status
    // answer and 154 for parameters. Any other length gives Unknown.
    if (length == kStatusBlockBytes)
        return FrameKind::Status;
    if (length == kParamBlockBytes)
        return FrameKind::Parameters;
    return FrameKind::Unknown;
}

QString frameRejectionReason(QByteArrayView frame)
{
    // The same tests, in the same order, as BmsParser::extractRegisterData.
    if (frame.size() < 5)
        return QStringLiteral("frame too short: %1 bytes, a read answer has at least 5").arg(frame.size());
    // The second byte is the function code. For example, 0x06 is reported as "function code 0x06"
    // through formatHex of that single byte.
    if (static_cast<std::uint8_t>(frame[1]) != 0x03) {
        return QStringLiteral("not a read answer: function code 0x%1, expected 0x03")
            .arg(formatHex(frame.sliced(1, 1)));
    }
    // The cast to an unsigned byte makes a count byte of 0xB8 read as 184 rather than a negative
    // number, so byteCount ranges from 0 to 255.
    const qsizetype byteCount = static_cast<std::uint8_t>(frame[2]);
    // With a count of 184 and a frame of 100 bytes, the message says that only 97 data bytes
    // follow the three header bytes.
    if (frame.size() < byteCount + kHeaderLength) {
        return QStringLiteral("byte count %1 is larger than the frame: only %2 data bytes follow the header")
            .arg(byteCount)
            .arg(frame.size() - kHeaderLength);
    }
    // An empty string means these tests found nothing wrong with the frame.
    return {};
}

Parsed<JsonValue> decodeFrame(QByteArrayView frame, std::optional<FrameKind> requestedKind)
{
    const std::optional<QByteArray> data = BmsParser::extractRegisterData(frame);
    // The reason is worked out only after a refusal, so an accepted frame never runs these tests
    // twice.
    if (!data)
        return ParseError{frameRejectionReason(frame)};
    // An explicit kind overrides the length. With --as status, 154 bytes of data still go through
    // parseOverview and parseDetail.
    const FrameKind kind = requestedKind.value_or(frameKindOfRegisterData(data->size()));

    // registerData and kind always come first. An Unknown frame carries only these two fields.
    JsonObject result{{"registerData", formatHex(*data)}, {"kind", frameKindName(kind)}};
    switch (kind) {
    case FrameKind::Status:
        result.emplace_back("overview", overviewToJson(BmsParser::parseOverview(*data)));
        result.emplace_back("detail", detailToJson(BmsParser::parseDetail(*data)));
        break;
    case FrameKind::Parameters: {
        const std::optional<BmsParameters> parameters = BmsParameters::fromRegisterData(*data);
        // A nullopt from fromRegisterData is reported as a length mismatch. For example, --as
        // parameters on 184 bytes of data gives "carries 154 bytes ..., this one 184".
        if (!parameters) {
            return ParseError{
                QStringLiteral("a parameter answer carries %1 bytes of register data, this one %2")
                    .arg(kParamBlockBytes)
                    .arg(data->size())};
        }
        result.emplace_back("registers", registersToJson(*parameters));
        result.emplace_back("parameters", parameterListToJson(*parameters));
        break;
    }
    // For Unknown, the hex of the data and the kind are all the output.
    case FrameKind::Unknown:
        break;
    }
    return JsonValue(std::move(result));
}
