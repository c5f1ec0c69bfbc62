#pragma once

#include "core/models/bms_detail.h"
#include "core/models/bms_overview.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringList>
#include <cstdint>
#include <optional>

// Stateless decoding of BMS answers. Texts come from S::current() at the moment of decoding.
// The decoders accept any byte sequence: a field whose bytes lie outside the data keeps its default.
class BmsParser
{
public:
    BmsParser() = delete;

    // The register data of a function-0x03 answer, or nullopt. Address and CRC are not checked: the
    // link is trusted and an answer is recognised by function code and length alone.
    static std::optional<QByteArray> extractRegisterData(QByteArrayView frame);

    static BmsOverview parseOverview(QByteArrayView data);
    static BmsDetail parseDetail(QByteArrayView data);

    // Every text a protection field can hold on its own: the "none" text, then each single protection
    // name of levels 1, 2 and 3 (both meanings of bit 9), from S::current(), without repeats. A field with
    // several protections joins some of these with " | ".
    static QStringList protectionTexts();

    static QString _parseSn(QByteArrayView bytes);
    static double _i32(QByteArrayView data, qsizetype offset);
    static QString _protBits(std::uint16_t value, bool isLevel2);
    static QString _parseLv1(QByteArrayView data, qsizetype offset);
    static QString _parseLv2(QByteArrayView data, qsizetype offset);
    static QString _parseLv3(QByteArrayView data, qsizetype offset);
    static QList<SysStatusBit> _parseSysStatus(std::uint16_t value);
    static QString _parseSysStr(std::uint16_t value);
};
