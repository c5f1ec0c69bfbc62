/*
 * Checks how an adapter is picked by the name or address a user gave, and how an unknown choice is
 * reported. Each data row searches the same two fixed adapters; the message tests pass their
 * adapter lists directly.
 */
#include "core/ble/adapter_choice.h"

#include <QTest>

namespace {

// The two addresses differ only in their last byte, so an unknown address one step away matches
// neither.
const BluetoothAdapter hci0{QStringLiteral("hci0"), QStringLiteral("00:1A:7D:DA:71:10")};
const BluetoothAdapter hci1{QStringLiteral("hci1"), QStringLiteral("00:1A:7D:DA:71:11")};

} // namespace

class TstAdapterChoice : public QObject
{
    Q_OBJECT

private slots:
    void findsByNameOrAddress_data()
    {
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QString>("found"); // empty: none

        QTest::newRow("name") << "hci1"
                              << "hci1";
        QTest::newRow("first name") << "hci0"
                                    << "hci0";
        QTest::newRow("address") << "00:1A:7D:DA:71:11"
                                 << "hci1";
        QTest::newRow("address in lower case") << "00:1a:7d:da:71:10"
                                               << "hci0";
        // Names must match exactly, while the lower-case address row above still finds hci0: only
        // addresses ignore case.
        QTest::newRow("name is not case-folded") << "HCI1"
                                                 << "";
        QTest::newRow("unknown name") << "hci2"
                                      << "";
        QTest::newRow("unknown address") << "00:1A:7D:DA:71:12"
                                         << "";
        // Only a whole address matches. A leading part finds nothing, and so does an empty string.
        QTest::newRow("part of an address") << "00:1A:7D"
                                            << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void findsByNameOrAddress()
    {
        QFETCH(QString, wanted);
        QFETCH(QString, found);
        const std::optional<BluetoothAdapter> adapter = findAdapter({hci0, hci1}, wanted);
        // A missing adapter becomes an empty name, which every miss in the data table expects.
        QCOMPARE(adapter ? adapter->name : QString(), found);
    }

    void unknownAdapterNamesThoseThatArePresent()
    {
        const QString message = unknownAdapterMessage(QStringLiteral("hci7"), {hci0, hci1});
        QVERIFY2(message.contains(QLatin1String("hci7")), qPrintable(message));
        // The present adapters are listed in the order given, each as its name with the address in
        // parentheses, separated by a comma and a space.
        QVERIFY2(message.contains(QLatin1String("hci0 (00:1A:7D:DA:71:10), hci1 (00:1A:7D:DA:71:11)")),
                 qPrintable(message));

        // With no adapter at all, the message says so instead of giving an empty list.
        const QString none = unknownAdapterMessage(QStringLiteral("hci0"), {});
        QVERIFY2(none.contains(QLatin1String("no adapter present")), qPrintable(none));
    }

    // A name from the command line reaches the terminal only in printable form.
    void unknownAdapterTextIsPrintable()
    {
        const QString message = unknownAdapterMessage(QStringLiteral("hci\x1b[2J"), {hci0});
        // Only the escape character's absence is checked; what replaces it is left open.
        QVERIFY2(!message.contains(QChar(0x1b)), qPrintable(message));
    }
};

QTEST_GUILESS_MAIN(TstAdapterChoice)
#include "tst_adapter_choice.moc"
