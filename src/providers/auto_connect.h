#pragma once

#include "core/ble/device_binding.h"

#include <QFuture>
#include <QObject>

class AppState;

// Connects the bound board when the adapter is seen on and no link is up: at most two attempts,
// then nothing until the adapter has been off and on again.
class AutoConnect : public QObject
{
    Q_OBJECT

public:
    explicit AutoConnect(AppState &state);

private:
    void recompute();
    QFuture<void> attempt(BoundDevice device);
    bool stillWanted(const BoundDevice &device) const;

    AppState &m_state;
};
