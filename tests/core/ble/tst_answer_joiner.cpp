#include "core/ble/answer_joiner.h"
#include "core/modbus/crc16.h"
#include "support/status_block.h"

#include <QTest>

namespace {

QByteArray withCrc(QByteArray frame)
{
    const std::uint16_t crc = crc16(frame);
    return frame.append(char(crc & 0xFF)).append(char(crc >> 8));
}

// A status answer whose data is not all zeros, so that a piece of it is no look-alike of another.
QByteArray statusAnswer(std::uint16_t seed)
{
    StatusBlock block;
    for (qsizetype offset = 0; offset + 1 < block.data().size(); offset += 2)
        block.u16(offset, std::uint16_t(seed + offset * 7));
    return block.answer();
}

QList<QByteArray> piecesOf(const QByteArray &bytes, qsizetype size = 20)
{
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < bytes.size(); at += size)
        pieces.append(bytes.mid(at, size));
    return pieces;
}

// One notification and the time it arrived.
struct Piece
{
    QByteArray bytes;
    qint64 atMs;
};
using Pieces = QList<Piece>;

Pieces spaced(const QList<QByteArray> &pieces, qint64 firstMs = 0, qint64 stepMs = 40)
{
    Pieces timed;
    for (qsizetype i = 0; i < pieces.size(); ++i)
        timed.append({pieces[i], firstMs + i * stepMs});
    return timed;
}

const QByteArray kStatus = statusAnswer(1);
const QByteArray kNextStatus = statusAnswer(2);
const QByteArray kEcho = withCrc(QByteArray::fromHex("FE1011000004"));
const QByteArray kReadException = withCrc(QByteArray::fromHex("FE8302"));
const QByteArray kWriteException = withCrc(QByteArray::fromHex("FE9004"));

} // namespace

Q_DECLARE_METATYPE(Pieces)

class TestAnswerJoiner : public QObject
{
    Q_OBJECT

private slots:
    void joinsPieces_data()
    {
        QTest::addColumn<Pieces>("pieces");
        QTest::addColumn<QList<QByteArray>>("frames");
        QTest::addColumn<int>("joined");
        QTest::addColumn<int>("dropped");

        QByteArray badCrc = kStatus;
        badCrc.back() = char(badCrc.back() ^ 0xFF);
        const QByteArray garbage = QByteArray::fromHex("00FF55AA1337");

        // Whole notifications go on exactly as they came, a wrong CRC included: the parsers judge them.
        QTest::newRow("whole status answer") << spaced({kStatus}) << QList{kStatus} << 0 << 0;
        QTest::newRow("whole answer with a wrong CRC") << spaced({badCrc}) << QList{badCrc} << 0 << 0;
        QTest::newRow("garbage without a start") << spaced({garbage}) << QList{garbage} << 0 << 0;

        QTest::newRow("status in 20-byte pieces") << spaced(piecesOf(kStatus)) << QList{kStatus} << 1 << 0;
        QTest::newRow("write echo in two pieces")
            << spaced({kEcho.first(3), kEcho.sliced(3)}) << QList{kEcho} << 1 << 0;
        QTest::newRow("read exception cut after the address")
            << spaced({kReadException.first(1), kReadException.sliced(1)}) << QList{kReadException} << 1 << 0;
        QTest::newRow("write exception cut after the function")
            << spaced({kWriteException.first(2), kWriteException.sliced(2)}) << QList{kWriteException} << 1
            << 0;
        QTest::newRow("read answer cut before its byte count")
            << spaced({kStatus.first(2), kStatus.sliced(2)}) << QList{kStatus} << 1 << 0;
        QTest::newRow("stray bytes before a start are skipped")
            << spaced(piecesOf(QByteArray::fromHex("0013") + kStatus)) << QList{kStatus} << 1 << 0;
        QTest::newRow("stray byte before a whole answer")
            << spaced({QByteArray::fromHex("00") + kEcho}) << QList{kEcho} << 0 << 0;
        QTest::newRow("two answers in one notification")
            << spaced({kEcho + kWriteException}) << QList{kEcho, kWriteException} << 0 << 0;
        QTest::newRow("one answer's tail and the next one's head in one piece")
            << spaced(piecesOf(kEcho + kStatus)) << QList{kEcho, kStatus} << 1 << 0;
        QTest::newRow("joined answer followed by a whole one in its last piece")
            << spaced({kStatus.first(180), kStatus.sliced(180) + kEcho}) << QList{kStatus, kEcho} << 1 << 0;

        // A lost middle piece: the next answer's first piece makes the frame full with a wrong CRC; the
        // nine pieces gathered are dropped and the next answer starts afresh from that piece.
        QList<QByteArray> lost = piecesOf(kStatus);
        lost.removeAt(5);
        QTest::newRow("lost piece, next answer overruns")
            << spaced(lost + piecesOf(kNextStatus)) << QList{kNextStatus} << 1 << 9;
        // The piece lost held the end of one answer and the start of the next, which came in the same
        // notifications: both are gone, and the rest of the second is dropped, not handed on.
        QList<QByteArray> lostAcross = piecesOf(kStatus + kNextStatus);
        lostAcross.removeAt(9);
        QTest::newRow("lost piece across two answers")
            << spaced(lostAcross) << QList<QByteArray>{} << 0 << 18;
        // A changed byte: the frame fills up, its CRC fails, and nothing comes of it.
        QList<QByteArray> corrupted = piecesOf(kStatus);
        corrupted[3][4] = char(corrupted[3][4] ^ 0x01);
        QTest::newRow("corrupted piece never yields a frame")
            << spaced(corrupted) << QList<QByteArray>{} << 0 << 10;

        // A gap over 300 ms gives up what was gathered; the rest, with no start in it, goes on to be
        // rejected as any stray notification is.
        Pieces gap = spaced(piecesOf(kStatus));
        for (qsizetype i = 2; i < gap.size(); ++i)
            gap[i].atMs += 261; // 301 ms after the piece before
        QList<QByteArray> rest;
        for (qsizetype i = 2; i < gap.size(); ++i)
            rest.append(gap[i].bytes);
        QTest::newRow("gap over 300 ms drops the gathered pieces") << gap << rest << 0 << 2;
        Pieces longPause = spaced(piecesOf(kStatus));
        for (qsizetype i = 2; i < longPause.size(); ++i)
            longPause[i].atMs += 260; // 300 ms after the piece before
        QTest::newRow("a pause of 300 ms is no gap") << longPause << QList{kStatus} << 1 << 0;
        QTest::newRow("gap then a new answer")
            << (spaced(piecesOf(kStatus).first(4)) + spaced(piecesOf(kNextStatus), 1000))
            << QList{kNextStatus} << 1 << 4;
        QTest::newRow("lone address then another function is looked at afresh")
            << spaced({QByteArray::fromHex("00FE"), kEcho}) << QList{kEcho} << 0 << 1;
    }

    void joinsPieces()
    {
        QFETCH(Pieces, pieces);
        QFETCH(QList<QByteArray>, frames);
        QFETCH(int, joined);
        QFETCH(int, dropped);

        AnswerJoiner joiner;
        JoinedPieces total;
        for (const Piece &piece : pieces) {
            const JoinedPieces out = joiner.feed(piece.bytes, piece.atMs);
            total.frames += out.frames;
            total.joined += out.joined;
            total.piecesDropped += out.piecesDropped;
        }
        QCOMPARE(total.frames, frames);
        QCOMPARE(total.joined, joined);
        QCOMPARE(total.piecesDropped, dropped);
    }

    // A new link forgets half an answer of the old one without counting it.
    void resetForgetsGatheredPieces()
    {
        AnswerJoiner joiner;
        joiner.feed(kStatus.first(20), 0);
        QVERIFY(joiner.isGathering());
        joiner.reset();
        const JoinedPieces out = joiner.feed(kEcho, 10);
        QCOMPARE(out.frames, QList{kEcho});
        QCOMPARE(out.piecesDropped, 0);
    }
};

QTEST_APPLESS_MAIN(TestAnswerJoiner)
#include "tst_answer_joiner.moc"
