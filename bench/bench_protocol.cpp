// Cost of handling one status answer: the BMS is polled every second, and each answer is decoded twice
// (overview and detail) on the user-interface thread.

#include "core/l10n/strings.h"
#include "core/modbus/crc16.h"
#include "core/parser/bms_parser.h"

#include <QByteArray>
#include <benchmark/benchmark.h>
#include <cstdint>

namespace {

void putU16(QByteArray &data, qsizetype offset, std::uint16_t value)
{
    data[offset] = static_cast<char>(value >> 8);
    data[offset + 1] = static_cast<char>(value & 0xFF);
}

// Serial text: two characters per register, the first in the low byte.
void putText(QByteArray &data, qsizetype offset, QByteArrayView text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        data[offset + (i ^ 1)] = text[i];
}

// A 16-cell pack discharging, with protections and several status flags set.
QByteArray statusAnswer()
{
    QByteArray data(184, '\0');
    putText(data, 0, "OT-BMS-24-00042");
    putText(data, 32, "PK16S280Ah");
    putU16(data, 64, 5321);   // 53.21 V
    putU16(data, 66, 0xFFFF); // -12.345 A
    putU16(data, 68, 0xCFC7);
    putU16(data, 70, 8765); // 87.65 %
    putU16(data, 72, 9800);
    putU16(data, 74, 2800);
    putU16(data, 76, 123);
    putU16(data, 78, 456);
    putU16(data, 82, 10000);
    putU16(data, 86, 9000);
    putU16(data, 92, 0x0204); // cell OV, temperature difference
    putU16(data, 94, 0x8201); // total OV, short circuit, discharge low temperature
    putU16(data, 96, 0x0005); // charge MOS fault, sensor disconnected
    putU16(data, 98, 0x0C33); // both MOS, charging, discharging, CC charge, low battery
    putU16(data, 100, 4);
    const int temps[8] = {315, -100, 265, -25, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        putU16(data, 102 + 2 * i, static_cast<std::uint16_t>(temps[i]));
    putU16(data, 118, 16);
    for (int i = 0; i < 16; ++i)
        putU16(data, 120 + 2 * i, static_cast<std::uint16_t>(32850 + 29 * i));

    QByteArray frame = QByteArray::fromHex("FE03B8") + data;
    const std::uint16_t crc = crc16(frame);
    frame.append(static_cast<char>(crc & 0xFF)).append(static_cast<char>(crc >> 8));
    return frame;
}

void BM_DecodeStatusAnswer(benchmark::State &state)
{
    S::setLocale(QStringLiteral("en"));
    const QByteArray frame = statusAnswer();
    for (auto _ : state) {
        const auto data = BmsParser::extractRegisterData(frame);
        BmsOverview overview = BmsParser::parseOverview(*data);
        BmsDetail detail = BmsParser::parseDetail(*data);
        benchmark::DoNotOptimize(overview);
        benchmark::DoNotOptimize(detail);
    }
}
BENCHMARK(BM_DecodeStatusAnswer);

void BM_Crc16StatusAnswer(benchmark::State &state)
{
    const QByteArray frame = statusAnswer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(frame.constData());
        benchmark::DoNotOptimize(crc16(frame));
    }
    state.SetBytesProcessed(state.iterations() * frame.size());
}
BENCHMARK(BM_Crc16StatusAnswer);

} // namespace

BENCHMARK_MAIN();
