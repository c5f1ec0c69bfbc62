/*
 * Finds a status flag by key through a linear scan; the first match wins.
 */
#include "bms_overview.h"

const SysStatusBit *BmsOverview::statusFlag(QStringView key) const
{
    for (const auto &bit : m_sysStatus) {
        if (bit.key() == key)
            return &bit;
    }
    return nullptr;
}
