#include <QTest>
class TestHistoryKill : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestHistoryKill)
#include "tst_history_kill.moc"
