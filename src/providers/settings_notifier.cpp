/*
 * Keeps the single ParameterState the settings page shows, and emits stateChanged after each
 * replacement.
 */
#include "settings_notifier.h"

#include "core/parser/bms_parser.h"

void SettingsNotifier::setLoading()
{
    m_state = ParameterState{ParameterState::Kind::Loading, std::nullopt, {}};
    emit stateChanged();
}

void SettingsNotifier::setError(const QString &message)
{
    m_state = ParameterState{ParameterState::Kind::Error, std::nullopt, message};
    emit stateChanged();
}

void SettingsNotifier::updateFromRaw(const QByteArray &frame)
{
    // A frame that holds no register data, or whose data does not make a parameter block, leaves
    // the state as it was, so a loading state stays loading.
    const auto data = BmsParser::extractRegisterData(frame);
    if (!data)
        return;
    auto parameters = BmsParameters::fromRegisterData(*data);
    if (!parameters)
        return;
    m_state = ParameterState{ParameterState::Kind::Data, std::move(parameters), {}};
    emit stateChanged();
}

void SettingsNotifier::markStale()
{
    // Kind stays Data, but with no parameters, so readers do not count it as a block taken.
    m_state = ParameterState{ParameterState::Kind::Data, std::nullopt, {}, true};
    emit stateChanged();
}
