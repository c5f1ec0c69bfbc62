#pragma once

#include "core/history/history_types.h"
#include "core/parser/bms_parser.h"

#include <QByteArrayView>

// Decodes the readings the history keeps from status-block register data, for recorder tests that run
// before the real decoder is wired: the values of the detail record, the protection and status words raw.
inline HistorySample testSampleFrom(qint64 timeMs, QByteArrayView data)
{
    const BmsDetail detail = BmsParser::parseDetail(data);
    const auto word = [&data](qsizetype offset) {
        return std::uint16_t(std::uint8_t(data[offset]) << 8 | std::uint8_t(data[offset + 1]));
    };
    HistorySample sample;
    sample.timeMs = timeMs;
    sample.packVoltage = detail.totalVoltage();
    sample.current = detail.totalCurrent();
    sample.soc = detail.soc();
    sample.remainingAh = detail.capacity();
    sample.cellVoltages = detail.cellVoltages();
    sample.temperatures = detail.temperatures().first(std::min<qsizetype>(detail.tempCount(), 8));
    sample.protection1 = word(92);
    sample.protection2 = word(94);
    sample.protection3 = word(96);
    sample.statusBits = word(98);
    return sample;
}
