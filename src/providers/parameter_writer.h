#pragma once

#include "core/models/parameter_changes.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <cstdint>
#include <optional>

class AppState;

// How a write of the parameter block ended, told truthfully: only a read-back that matches what was sent
// register by register counts as verified.
struct ParameterWriteResult
{
    enum class Outcome {
        Verified,
        NotConnected, // nothing was sent
        SendFailed,   // the link failed while the frame went out; `error` says how
        Refused,      // the board answered with a Modbus exception (`exceptionCode`)
        NotTaken, // the read-back differs: `notTaken` holds, per parameter, the value sent and the one held
        ReadBackFailed, // the write went out but the block could not be read again; `error` says why
    };

    Outcome outcome = Outcome::NotConnected;
    std::uint8_t exceptionCode = 0;
    QList<ParameterChange> notTaken; // from: the value sent, to: the value the board holds
    QString error;
    // The block the board holds after the write, when the read-back got it.
    std::optional<QList<std::uint16_t>> held;
};

// What a later read found of a verified write: the parameters the board changed back (from: the value
// written, to: the value held now), or why the read failed.
struct ParameterRecheck
{
    bool readOk = false;
    QList<ParameterChange> changedBack;
    QString error;
};

// Writes the whole parameter block in one frame and verifies it: waits briefly for the board's answer to
// the write (echo or Modbus exception), then reads the block back with the usual read (3 attempts, 2 s
// apart) and compares. One write at a time; the application's write-in-flight count covers it.
class ParameterWriter : public QObject
{
    Q_OBJECT

public:
    explicit ParameterWriter(AppState &state, QObject *parent = nullptr);

    QFuture<ParameterWriteResult> write(QList<std::uint16_t> values);
    // Reads the block once more and compares it with what was written.
    QFuture<ParameterRecheck> recheck(QList<std::uint16_t> written);

signals:
    // A write that went out (or failed going out) has ended: the block held before it (empty when none
    // had been read), the values sent, and how it ended.
    void writeFinished(const QString &board, const QList<std::uint16_t> &before,
                       const QList<std::uint16_t> &sent, const ParameterWriteResult &result);

private:
    struct BlockRead
    {
        std::optional<QList<std::uint16_t>> registers;
        QString error;
    };
    QFuture<BlockRead> readBlock();
    QFuture<ParameterWriteResult> runWrite(QList<std::uint16_t> values);

    AppState &m_state;
    std::optional<std::uint8_t> m_refusal;
    bool m_acknowledged = false;
};
