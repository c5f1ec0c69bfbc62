#pragma once

#include <QObject>
#include <QString>

class KeyValueStore;
class ScreenLanguage;
struct S;

// Why nothing unlocks while the password is lost, naming the settings file (escaped).
QString lostPasswordText(const S &texts, const KeyValueStore &store);

// The administrator password as the settings page sees it: whether it was lost (a damaged or unreadable
// settings file) and why, whether the current one must be given to change it, and setting a new one.
class AdminPasswordModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool lost READ lost NOTIFY stateChanged)
    Q_PROPERTY(bool needsCurrent READ needsCurrent NOTIFY stateChanged)
    Q_PROPERTY(QString lostText READ lostText NOTIFY stateChanged)
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)

public:
    enum class Result { Saved, SavedForThisRun, WrongCurrent, Differ, Invalid };
    Q_ENUM(Result)

    AdminPasswordModel(KeyValueStore &store, ScreenLanguage &language, QObject *parent = nullptr);

    bool lost() const;
    // The password in force must be given to change it (the factory default too); a lost one cannot be.
    bool needsCurrent() const;
    // Why nothing unlocks, naming the settings file; empty unless lost.
    QString lostText() const;
    // Why the last change() was refused, in the screen's language; empty after a success or begin().
    QString problem() const { return m_problem; }

    // The prompt opens afresh.
    Q_INVOKABLE void begin();
    // Saves `next` when `current` unlocks (or none is needed) and `repeat` matches. A store that cannot
    // keep it in its file keeps it for this run, and says so.
    Q_INVOKABLE AdminPasswordModel::Result change(const QString &current, const QString &next,
                                                  const QString &repeat);

signals:
    void stateChanged();
    void problemChanged();
    // A transient message for the user: where the password went.
    void message(const QString &text);

private:
    Result refuse(Result result, const QString &problem);

    KeyValueStore &m_store;
    ScreenLanguage &m_language;
    QString m_problem;
};
