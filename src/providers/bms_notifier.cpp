/*
 * Decodes the register data of each received frame. A status-sized block replaces the live detail
 * and overview together, notifies, and stamps the time. A parameter-sized block only stamps the
 * time, and any other frame is ignored.
 */
#include "bms_notifier.h"

#include "core/modbus/modbus_cmd.h"
#include "core/parser/bms_parser.h"
#include "core/time/clock.h"
#include "state_registry.h"

BmsNotifier::BmsNotifier(ValueCell<std::optional<QDateTime>> &lastUpdateTime, Clock &clock, QObject *parent)
    : QObject(parent), m_lastUpdateTime(lastUpdateTime), m_clock(clock)
{}

void BmsNotifier::updateFromRaw(const QByteArray &frame)
{
    const auto data = BmsParser::extractRegisterData(frame);
    if (!data)
        return;
    if (data->size() == kStatusBlockBytes) {
        BmsOverview overview = BmsParser::parseOverview(*data);
        BmsDetail detail = BmsParser::parseDetail(*data);
        m_state = BmsLiveData{std::move(detail), std::move(overview)};
        emit stateChanged();
        m_lastUpdateTime.set(m_clock.now());
    } else if (data->size() == kParamBlockBytes) {
        m_lastUpdateTime.set(m_clock.now());
    }
}
