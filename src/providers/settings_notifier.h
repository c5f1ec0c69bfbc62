#pragma once

#include "core/models/bms_parameters.h"

#include <QObject>
#include <optional>

// What the settings page shows of the parameter block: loading, an error, or the last read (if any).
struct ParameterState
{
    enum class Kind { Loading, Data, Error };

    Kind kind = Kind::Data;
    std::optional<BmsParameters> parameters;
    QString error;
};

// Holds the parameter block; takes any 77-register read answer from the data stream, whenever it comes.
class SettingsNotifier : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    const ParameterState &state() const { return m_state; }

    void setLoading();
    void setError(const QString &message);
    void updateFromRaw(const QByteArray &frame);

signals:
    void stateChanged();

private:
    ParameterState m_state;
};
