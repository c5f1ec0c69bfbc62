#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <optional>

// What one notification gave: the frames for the data stream, in order, and the figures of the join.
struct JoinedPieces
{
    QList<QByteArray> frames;
    int joined = 0;        // frames among them that were gathered from more than one notification
    int piecesDropped = 0; // notifications whose bytes were gathered and then given up
};

// Joins consecutive notifications into Modbus answers from the BMS, for bridges that pass an answer on in
// pieces of their MTU. Pure: the caller passes each notification with the time it arrived.
//
// A piece that begins an answer (0xFE and a read answer, write echo or exception) opens a frame whose
// length its header gives; later pieces fill it, and it is handed on only when its CRC holds. Bytes before
// a start are skipped; a notification without any start is handed on as it is, so that the link figures
// count it as rejected as before. A notification that holds whole answers hands each on by itself. A gap
// longer than kGapMs, or a piece that completes the frame with a wrong CRC (an overrun: a new answer's
// bytes after a lost piece), drops what was gathered, and that piece is looked at afresh; pieces
// without a start that follow a wrong CRC closely are that answer's rest and are dropped as well.
class AnswerJoiner
{
public:
    static constexpr qint64 kGapMs = 300;

    JoinedPieces feed(QByteArrayView piece, qint64 nowMs);
    // Forgets a partly gathered answer without counting it (a new link, a disconnect).
    void reset();
    bool isGathering() const { return !m_gathered.isEmpty(); }

private:
    void scanFresh(QByteArrayView bytes, bool wholeNotification, qint64 nowMs, JoinedPieces &out);
    void dropGathered(JoinedPieces &out);

    QByteArray m_gathered;
    int m_pieces = 0;
    qint64 m_lastPieceMs = 0;
    // When the latest piece of an answer given up for a wrong CRC came: pieces without a start right
    // behind it are its rest, and are given up too rather than handed on as stray notifications.
    std::optional<qint64> m_tornSinceMs;
};
