/*
 * Links the Keep history switch to the provider and the store: keep reads the provider, and
 * setKeep saves to the store before setting the provider, whose change returns as keepChanged.
 */
#include "keep_history_model.h"

#include "core/storage/history_setting.h"
#include "providers/app_state.h"
#include "providers/state_registry.h"

KeepHistoryModel::KeepHistoryModel(AppState &state, KeyValueStore &store, QObject *parent)
    : QObject(parent), m_state(state), m_store(store)
{
    connect(&m_state.keepHistoryProvider(), &CellBase::changed, this, &KeepHistoryModel::keepChanged);
}

bool KeepHistoryModel::keep() const
{
    return m_state.keepHistoryProvider().value();
}

void KeepHistoryModel::setKeep(bool keep)
{
    saveKeepHistory(m_store, keep);
    m_state.keepHistoryProvider().set(keep);
}
