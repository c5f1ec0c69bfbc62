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
    // The board's block changed behind the last read (a factory reset): nothing held may be written back
    // until a new read arrives.
    bool stale = false;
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
    // Drops the held block and says why; the next answer replaces the mark.
    void markStale();

signals:
    void stateChanged();

private:
    ParameterState m_state;
};
