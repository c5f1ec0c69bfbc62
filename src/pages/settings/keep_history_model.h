#pragma once

#include <QObject>

class AppState;
class KeyValueStore;

// The settings page's "Keep history" switch: whether the linked board's readings and events are
// recorded. Turning it saves the setting and the recorder follows at once.
class KeepHistoryModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool keep READ keep NOTIFY keepChanged)

public:
    KeepHistoryModel(AppState &state, KeyValueStore &store, QObject *parent = nullptr);

    bool keep() const;
    Q_INVOKABLE void setKeep(bool keep);

signals:
    void keepChanged();

private:
    AppState &m_state;
    KeyValueStore &m_store;
};
