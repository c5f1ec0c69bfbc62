/*
 * Keeps the bound board as a name and an id under two fixed keys of the key-value store. Load
 * needs both keys, save writes both, and clear removes both.
 */
#include "device_binding.h"

#include "core/storage/key_value_store.h"

namespace {

const QString kNameKey = QStringLiteral("bound_device_name");
const QString kIdKey = QStringLiteral("bound_device_id");

} // namespace

std::optional<BoundDevice> DeviceBinding::load() const
{
    const auto name = m_store.value(kNameKey);
    const auto id = m_store.value(kIdKey);
    if (!name || !id)
        return std::nullopt;
    return BoundDevice{*name, *id};
}

void DeviceBinding::save(const QString &name, const QString &id)
{
    m_store.setValue(kNameKey, name);
    m_store.setValue(kIdKey, id);
}

void DeviceBinding::clear()
{
    m_store.remove(kNameKey);
    m_store.remove(kIdKey);
}
