#include "crc16.h"

#include <array>

namespace {

using Table = std::array<std::uint16_t, 256>;

// tables[0] is the classic byte-wise table; tables[k] advances a byte by k further zero bytes, so eight
// input bytes fold into the CRC with independent lookups instead of a chain of eight.
constexpr std::array<Table, 8> makeTables()
{
    std::array<Table, 8> tables{};
    for (std::uint16_t i = 0; i < 256; ++i) {
        std::uint16_t crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        tables[0][i] = crc;
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (std::size_t i = 0; i < 256; ++i)
            tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF];
    }
    return tables;
}

constexpr auto kTables = makeTables();

} // namespace

std::uint16_t crc16(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(bytes.data());
    std::size_t n = static_cast<std::size_t>(bytes.size());
    std::uint32_t crc = 0xFFFF;
    for (; n >= 8; n -= 8, p += 8) {
        const std::uint32_t low = crc ^ (p[0] | std::uint32_t(p[1]) << 8);
        crc = kTables[7][low & 0xFF] ^ kTables[6][low >> 8] ^ kTables[5][p[2]] ^ kTables[4][p[3]] ^
              kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^ kTables[0][p[7]];
    }
    for (; n > 0; --n, ++p)
        crc = (crc >> 8) ^ kTables[0][(crc ^ *p) & 0xFF];
    return static_cast<std::uint16_t>(crc);
}
