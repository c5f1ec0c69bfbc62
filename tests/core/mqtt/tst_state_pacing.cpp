#include "core/mqtt/state_pacing.h"

#include <QTest>

class TstStatePacing : public QObject
{
    Q_OBJECT

private slots:
    // A changed state goes at once; the same state only once a minute; after reset() whatever comes.
    void changesAndHeartbeat()
    {
        StatePacing pacing(60'000);
        QVERIFY(pacing.take("a", 0));
        QVERIFY(!pacing.take("a", 1000));
        QVERIFY(pacing.take("b", 2000));
        QVERIFY(!pacing.take("b", 61'999));
        QVERIFY(pacing.take("b", 62'000));
        QVERIFY(!pacing.take("b", 63'000));
        pacing.reset();
        QVERIFY(pacing.take("b", 64'000));
    }
};

QTEST_GUILESS_MAIN(TstStatePacing)
#include "tst_state_pacing.moc"
