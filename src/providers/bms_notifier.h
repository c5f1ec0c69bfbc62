#pragma once

#include "core/models/bms_detail.h"
#include "core/models/bms_overview.h"
#include "state_cell.h"

#include <QDateTime>
#include <optional>

class Clock;

// The newest pair of records from one status answer; both are replaced together.
struct BmsLiveData
{
    std::optional<BmsDetail> detail;
    std::optional<BmsOverview> overview;
};

// Turns received frames into the live records and stamps the time of each accepted answer.
class BmsNotifier : public QObject
{
    Q_OBJECT

public:
    BmsNotifier(ValueCell<std::optional<QDateTime>> &lastUpdateTime, Clock &clock, QObject *parent = nullptr);

    const BmsLiveData &state() const { return m_state; }
    void updateFromRaw(const QByteArray &frame);

signals:
    void stateChanged();

private:
    ValueCell<std::optional<QDateTime>> &m_lastUpdateTime;
    Clock &m_clock;
    BmsLiveData m_state;
};
