// One received notification, as the BMS (or a confused bridge) might send it, through everything that
// takes it apart: the register extraction, both status decoders, the parameter block conversion, and
// the two holders that listen to the data stream.
#include "core/l10n/strings.h"
#include "core/modbus/modbus_cmd.h"
#include "core/models/bms_parameters.h"
#include "core/parser/bms_parser.h"
#include "fuzz_check.h"
#include "providers/bms_notifier.h"
#include "providers/settings_notifier.h"
#include "providers/state_registry.h"
#include "sim/virtual_clock.h"

#include <cstdint>

namespace {

constexpr qsizetype kStatusBytes = kStatusBlockBytes;
constexpr qsizetype kParameterBytes = kParamBlockBytes;

void checkOverview(const BmsOverview &o)
{
    FUZZ_CHECK(!o.bmsSn().isEmpty() && !o.packSn().isEmpty());
    FUZZ_CHECK(!o.protLevel1().isEmpty() && !o.protLevel2().isEmpty());
    FUZZ_CHECK(o.sysStatus().isEmpty() || o.sysStatus().size() == 15);
    FUZZ_CHECK(o.minCellVoltage() <= o.maxCellVoltage());
    FUZZ_CHECK(o.maxVoltageDiff() >= 0);
}

void checkDetail(const BmsDetail &d)
{
    FUZZ_CHECK(!d.protLevel1().isEmpty() && !d.protLevel2().isEmpty() && !d.protLevel3().isEmpty());
    // sysStatusText may be empty: only bit 15 set names no flag.
    FUZZ_CHECK(d.temperatures().size() <= 8);
    FUZZ_CHECK(d.cellVoltages().size() <= 32 && d.cellVoltages().size() <= d.cellCount());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const QByteArray frame(reinterpret_cast<const char *>(bytes), static_cast<qsizetype>(size));
    // Decoded texts come from the current language; let the input pick it.
    S::setLocale(size % 2 ? QStringLiteral("en") : QStringLiteral("zh"));

    // Extraction: function 0x03 and at least the announced byte count after the 3-byte header.
    const std::optional<QByteArray> data = BmsParser::extractRegisterData(frame);
    const bool isReadAnswer = size >= 5 && bytes[1] == 0x03 && frame.size() >= bytes[2] + 3;
    FUZZ_CHECK(data.has_value() == isReadAnswer);
    if (data)
        FUZZ_CHECK(*data == frame.mid(3, bytes[2]));

    // The decoders take any bytes: the extracted data, and the raw frame as if it were data.
    for (const QByteArray &block : {data.value_or(QByteArray()), frame}) {
        checkOverview(BmsParser::parseOverview(block));
        checkDetail(BmsParser::parseDetail(block));
        const std::optional<BmsParameters> parameters = BmsParameters::fromRegisterData(block);
        FUZZ_CHECK(parameters.has_value() == (block.size() == kParameterBytes));
        if (parameters) {
            const QList<std::uint16_t> &registers = parameters->registers();
            FUZZ_CHECK(registers.size() == BmsParameters::kCount);
            for (int i = 0; i < BmsParameters::kCount; ++i) {
                FUZZ_CHECK(registers[i] ==
                           (std::uint8_t(block[2 * i]) << 8 | std::uint8_t(block[2 * i + 1])));
            }
        }
    }

    // The parameter holder takes exactly the 77-register answers.
    SettingsNotifier settings;
    int settingsChanges = 0;
    QObject::connect(&settings, &SettingsNotifier::stateChanged, [&] { ++settingsChanges; });
    settings.updateFromRaw(frame);
    const bool isParameterAnswer = data && data->size() == kParameterBytes;
    FUZZ_CHECK(settingsChanges == (isParameterAnswer ? 1 : 0));
    FUZZ_CHECK(settings.state().kind == ParameterState::Kind::Data);
    FUZZ_CHECK(settings.state().parameters.has_value() == isParameterAnswer);

    // The live-data holder decodes the 92-register answers and stamps the time of both kinds.
    StateRegistry registry;
    VirtualClock clock;
    ValueCell<std::optional<QDateTime>> lastUpdate(registry, std::nullopt);
    BmsNotifier live(lastUpdate, clock);
    int liveChanges = 0;
    QObject::connect(&live, &BmsNotifier::stateChanged, [&] { ++liveChanges; });
    live.updateFromRaw(frame);
    const bool isStatusAnswer = data && data->size() == kStatusBytes;
    FUZZ_CHECK(liveChanges == (isStatusAnswer ? 1 : 0));
    FUZZ_CHECK(live.state().overview.has_value() == isStatusAnswer);
    FUZZ_CHECK(live.state().detail.has_value() == isStatusAnswer);
    FUZZ_CHECK(lastUpdate.value().has_value() == (isStatusAnswer || isParameterAnswer));
    return 0;
}
