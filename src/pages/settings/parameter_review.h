#pragma once

#include "parameter_changes_model.h"

#include <QObject>
#include <QStringList>
#include <cstdint>

struct S;

// What a write would change, shown before anything is sent: each parameter that differs from what the
// board holds (board value, new value), the release/threshold pairs the new block gets wrong, a changed
// MODBUS address, and a file saved from another board.
class ParameterReview : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ParameterChangesModel *changes READ changes CONSTANT)
    Q_PROPERTY(QStringList warnings READ warnings NOTIFY changed)
    Q_PROPERTY(QString addressWarning READ addressWarning NOTIFY changed)
    Q_PROPERTY(QString otherBoardWarning READ otherBoardWarning NOTIFY changed)

public:
    using QObject::QObject;

    void open(const QList<std::uint16_t> &held, QList<std::uint16_t> proposed, const S &texts,
              QString otherBoardWarning);

    ParameterChangesModel *changes() { return &m_changes; }
    // The changed address first (when it changes), then the release/threshold conflicts.
    const QStringList &warnings() const { return m_warnings; }
    const QString &addressWarning() const { return m_addressWarning; }
    const QString &otherBoardWarning() const { return m_otherBoardWarning; }
    const QList<std::uint16_t> &proposed() const { return m_proposed; }

signals:
    void changed();

private:
    ParameterChangesModel m_changes;
    QStringList m_warnings;
    QString m_addressWarning;
    QString m_otherBoardWarning;
    QList<std::uint16_t> m_proposed;
};
