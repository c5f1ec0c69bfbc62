#pragma once

#include "core/alarms/alarm_types.h"

#include <QAbstractListModel>
#include <QColor>
#include <QObject>

class AlarmLog;
class ScreenLanguage;

// The alarm list: the active alarms (newest first), then every recent event (newest first), each with
// its time, text and state, in sections the list shows as headings.
class AlarmListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { TimeRole = Qt::UserRole + 1, TextRole, StateRole, ColorRole, SectionRole };

    AlarmListModel(const AlarmLog &log, const ScreenLanguage &language, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Local "MM-dd HH:mm:ss".
    static QString formatTime(qint64 timeMs);

private:
    const AlarmEvent &eventAt(int row, bool *active) const;

    const AlarmLog &m_log;
    const ScreenLanguage &m_language;
};

// The banner under the device bar while any alarm is active: the newest active alarm's text, how many
// are active, and a colour by the most severe of them; and the list it opens.
class AlarmsModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool bannerShown READ bannerShown NOTIFY changed)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(QColor bannerColor READ bannerColor NOTIFY changed)
    Q_PROPERTY(AlarmListModel *list READ list CONSTANT)
    // The device bar's button to the list, there at all times.
    Q_PROPERTY(int activeCount READ activeCount NOTIFY changed)
    Q_PROPERTY(bool listEmpty READ listEmpty NOTIFY changed)

public:
    AlarmsModel(const AlarmLog &log, const ScreenLanguage &language, QObject *parent = nullptr);

    bool bannerShown() const;
    QString bannerText() const;
    QString countText() const;
    QColor bannerColor() const;
    AlarmListModel *list() { return &m_list; }
    int activeCount() const;
    bool listEmpty() const;

    // Red for a raised protection or lost link, orange for any other raised alarm, green once cleared.
    static QColor colorOf(const AlarmEvent &event);

signals:
    void changed();

private:
    const AlarmLog &m_log;
    const ScreenLanguage &m_language;
    AlarmListModel m_list;
};
