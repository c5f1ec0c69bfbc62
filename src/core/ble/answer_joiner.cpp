#include "answer_joiner.h"

#include "core/modbus/modbus_answer.h"

#include <utility>

namespace {

// Address, function, a byte count of up to 255, CRC.
constexpr qsizetype kLongestAnswer = 3 + 255 + 2;

} // namespace

void AnswerJoiner::reset()
{
    m_tornSinceMs.reset();
    m_gathered.clear();
    m_pieces = 0;
}

void AnswerJoiner::dropGathered(JoinedPieces &out)
{
    out.piecesDropped += m_pieces;
    reset();
}

JoinedPieces AnswerJoiner::feed(QByteArrayView piece, qint64 nowMs)
{
    JoinedPieces out;
    if (isGathering() && nowMs - m_lastPieceMs > kGapMs)
        dropGathered(out);
    if (!isGathering()) {
        scanFresh(piece, true, nowMs, out);
        return out;
    }

    const qsizetype before = m_gathered.size();
    m_gathered.append(piece.data(), piece.size());
    const qsizetype length = bmsAnswerLength(m_gathered);
    if (length < 0) {
        // Not an answer after all (a lone 0xFE at the end of a piece, then another function).
        m_gathered.truncate(before);
        dropGathered(out);
        scanFresh(piece, true, nowMs, out);
        return out;
    }
    if (length == 0 || m_gathered.size() < length) {
        ++m_pieces;
        m_lastPieceMs = nowMs;
        return out;
    }
    // Most often the last piece ends the frame: the gathered bytes are the frame, with nothing to copy.
    QByteArray frame =
        m_gathered.size() == length ? std::exchange(m_gathered, QByteArray()) : m_gathered.first(length);
    if (!bmsAnswerCrcHolds(frame)) {
        dropGathered(out);
        // The piece that made the frame full is looked at afresh; without a start in it, it is given up
        // with the others.
        const qsizetype framesBefore = out.frames.size();
        scanFresh(piece, false, nowMs, out);
        if (out.frames.size() == framesBefore && !isGathering()) {
            ++out.piecesDropped;
            m_tornSinceMs = nowMs;
        }
        return out;
    }
    out.frames.append(std::move(frame));
    ++out.joined;
    reset();
    scanFresh(piece.sliced(length - before), false, nowMs, out);
    return out;
}

void AnswerJoiner::scanFresh(QByteArrayView bytes, bool wholeNotification, qint64 nowMs, JoinedPieces &out)
{
    const std::optional<qint64> tornSinceMs = std::exchange(m_tornSinceMs, std::nullopt);
    const qsizetype framesBefore = out.frames.size();
    qsizetype at = 0;
    while (at < bytes.size()) {
        const QByteArrayView rest = bytes.sliced(at);
        const qsizetype length = bmsAnswerLength(rest);
        if (length < 0) {
            ++at;
            continue;
        }
        if (length == 0 || rest.size() < length) {
            m_gathered.reserve(length > 0 ? length : kLongestAnswer);
            m_gathered.append(rest.data(), rest.size());
            m_pieces = 1;
            m_lastPieceMs = nowMs;
            return;
        }
        // A notification that is exactly one frame goes on as it always has; a frame cut out of a longer
        // notification counts only with its CRC right.
        const bool wholeFrame = wholeNotification && at == 0 && length == bytes.size();
        if (!wholeFrame && !bmsAnswerCrcHolds(rest.first(length))) {
            ++at;
            continue;
        }
        out.frames.append(rest.first(length).toByteArray());
        at += length;
    }
    if (out.frames.size() > framesBefore || !wholeNotification || bytes.isEmpty())
        return;
    // The rest of a torn answer, right behind it, is given up with it.
    if (tornSinceMs && nowMs - *tornSinceMs <= kGapMs) {
        ++out.piecesDropped;
        m_tornSinceMs = nowMs;
        return;
    }
    out.frames.append(bytes.toByteArray());
}
