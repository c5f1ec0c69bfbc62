#pragma once

#include "core/time/clock.h"

#include <QElapsedTimer>

// Real time through QTimer (precise timers: the waits are short and their spacing matters).
class SystemClock : public Clock
{
public:
    SystemClock();

    QDateTime now() const override;
    qint64 elapsedMs() const override;
    ClockTimer *createTimer(QObject *parent) override;

private:
    QElapsedTimer m_elapsed;
};
