/*
 * Checks ScanModel, the model behind the device scan sheet, over a PageRig with a simulated
 * central. Opening the sheet marks a user scan as active and drops any existing link. The scan
 * lists the board and ends after a ten-second window. connectTo and bind then try the device in a
 * given list row. Sheet derives from PageRig, so the model is built from the rig's state, store
 * and language. The rig's clock moves forward through run, and faults on the simulated central (no
 * advertising, a failed scan start, the adapter off, a refused connect) reach each body and
 * message.
 */
#include "core/ble/device_binding.h"
#include "page_rig.h"
#include "pages/scan/scan_model.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using Body = ScanModel::Body;

class TstScanModel : public QObject
{
    Q_OBJECT

    struct Sheet : PageRig
    {
        // The PageRig base is built before this member, so state(), store and language already
        // exist when the model takes them.
        Sheet() : model(state(), store, language) {}
        ScanModel model;
    };

private slots:
    // Each test starts with the global locale set to Chinese. The rig's language still decides the
    // texts the model shows, which is why the expected texts here are English.
    void init() { S::setLocale(QStringLiteral("zh")); }

    // A bound board with automatic connection, connected, and the manual-disconnect flag set.
    // Opening the sheet then has a link to drop and a flag to clear.
    void openingDropsTheLinkWithoutReconnecting()
    {
        Sheet sheet;
        sheet.state().boundDeviceProvider().set(BoundDevice{AppRig::kBoardName, AppRig::kBoardId});
        sheet.state().start(AppRig::kAutomaticConnection);
        QVERIFY(sheet.app.connect());
        sheet.state().manualDisconnectProvider().set(true);

        // open marks the user scan active and clears the manual-disconnect flag. The body reads
        // Connecting while the existing link is being dropped.
        sheet.model.open();
        QVERIFY(sheet.state().userScanActiveProvider().value());
        QVERIFY(!sheet.state().manualDisconnectProvider().value());
        QCOMPARE(sheet.model.body(), Body::Connecting);
        // After one second the link is down. Fifteen more seconds show that the automatic
        // connection does not come back while the sheet's scan is active.
        sheet.run(1s);
        QVERIFY(!sheet.state().isConnectedProvider().value());
        sheet.run(15s);
        QVERIFY(!sheet.state().isConnectedProvider().value()); // no automatic reconnection

        sheet.model.close();
        QVERIFY(!sheet.state().userScanActiveProvider().value());
    }

    // The scan window is ten seconds. At 2 s the board is listed; at 11 s the scan has ended, but
    // the list and the Devices body stay.
    void scanListsTheBoardThenEndsAfterTenSeconds()
    {
        Sheet sheet;
        sheet.model.open();
        QVERIFY(sheet.model.scanInProgress());
        sheet.run(2s);
        QCOMPARE(sheet.model.body(), Body::Devices);
        DeviceListModel &devices = *sheet.model.devices();
        QCOMPARE(devices.data(devices.index(0), DeviceListModel::NameRole).toString(), AppRig::kBoardName);
        // The subtitle is the device id, two blanks and a negative RSSI in dBm. The RSSI can vary,
        // so only its form is matched.
        const QString subtitle = devices.data(devices.index(0), DeviceListModel::SubtitleRole).toString();
        QVERIFY2(
            QRegularExpression(QStringLiteral("^C0:FF:EE:00:00:01  -\\d+ dBm$")).match(subtitle).hasMatch(),
            qPrintable(subtitle));
        sheet.run(9s);
        QVERIFY(!sheet.model.scanInProgress());
        QCOMPARE(sheet.model.body(), Body::Devices); // the list stays
    }

    // With the board not advertising, the body is Empty from the start. The empty text changes
    // from the scanning text to the nothing-found text only once the window has run out, here by
    // 11 s.
    void emptyScanSaysScanningThenNothingFound()
    {
        Sheet sheet;
        sheet.app.central.setBoardAdvertising(false);
        sheet.model.open();
        sheet.run(1s);
        QCOMPARE(sheet.model.body(), Body::Empty);
        QCOMPARE(sheet.model.emptyText(), QStringLiteral("Scanning..."));
        sheet.run(10s);
        QCOMPARE(sheet.model.emptyText(), QStringLiteral("No device found, please retry"));
    }

    // A scan that cannot start ends at once and sends exactly one message. That message is the
    // Bluetooth-off text followed by more text after a colon, so only the prefix is compared.
    void failedScanStartIsReported()
    {
        Sheet sheet;
        sheet.app.central.setScanStartFails(true);
        QSignalSpy messages(&sheet.model, &ScanModel::message);
        sheet.model.open();
        sheet.run(500ms);
        QVERIFY(!sheet.model.scanInProgress());
        QCOMPARE(messages.count(), 1);
        QVERIFY(messages.at(0).at(0).toString().startsWith(
            QStringLiteral("Bluetooth is off, please enable in system settings: ")));
    }

    // The adapter switched off mid-scan ends the scan at once and says so; the list found so far stays.
    void adapterOffEndsTheScan()
    {
        // The adapter is switched off 1.5 s into the scan, when the board is already listed.
        // Within 100 ms the scan has stopped, with one message and no colon suffix this time.
        Sheet sheet;
        QSignalSpy messages(&sheet.model, &ScanModel::message);
        sheet.model.open();
        sheet.run(1500ms);
        QCOMPARE(sheet.model.body(), Body::Devices);
        sheet.app.central.setAdapterPowered(false);
        sheet.run(100ms);
        QVERIFY(!sheet.model.scanInProgress());
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(0).toString(),
                 QStringLiteral("Bluetooth is off, please enable in system settings"));

        // A rescan once it is back on runs its full window, not cut short by the scan that ended.
        sheet.app.central.setAdapterPowered(true);
        // The rescan starts about 5 s after power returns, when the first scan's ten-second window
        // would end during the following 9 s wait. The rescan is still running after 9 s and stops
        // 1.5 s later, so it keeps its own full window. No second Bluetooth-off message is sent.
        sheet.run(5s);
        sheet.model.rescan();
        sheet.run(9s);
        QVERIFY(sheet.model.scanInProgress());
        sheet.run(1500ms);
        QVERIFY(!sheet.model.scanInProgress());
        QCOMPARE(messages.count(), 1);
    }

    // A refused connect is given 12 s to fail. The sheet stays open and shows the failure message.
    // The retry succeeds within 3 s, asks once to close and connects only for this run, so no
    // device becomes bound.
    void connectClosesOnSuccessAndStaysOnFailure()
    {
        Sheet sheet;
        QSignalSpy closing(&sheet.model, &ScanModel::closeRequested);
        QSignalSpy messages(&sheet.model, &ScanModel::message);
        sheet.model.open();
        sheet.run(2s);
        sheet.app.central.setConnectFault(SimulatedBleCentral::ConnectFault::Refused);
        sheet.model.connectTo(0);
        sheet.run(12s);
        QCOMPARE(closing.count(), 0);
        QCOMPARE(messages.last().at(0).toString(), QStringLiteral("Connection failed, please retry"));

        sheet.app.central.setConnectFault(SimulatedBleCentral::ConnectFault::None);
        sheet.model.connectTo(0);
        sheet.run(3s);
        QCOMPARE(closing.count(), 1);
        QVERIFY(sheet.state().isConnectedProvider().value());
        QVERIFY(!sheet.state().boundDeviceProvider().value()); // this run only
    }

    // bind saves the device only after its connect succeeds. After a refusal, neither the store
    // (read back through DeviceBinding) nor the bound-device provider holds anything. After a
    // success, both hold the board's name and id, and the sheet asks to close.
    void bindSavesOnlyAfterAConnect()
    {
        Sheet sheet;
        QSignalSpy closing(&sheet.model, &ScanModel::closeRequested);
        QSignalSpy messages(&sheet.model, &ScanModel::message);
        sheet.model.open();
        sheet.run(2s);
        sheet.app.central.setConnectFault(SimulatedBleCentral::ConnectFault::Refused);
        sheet.model.bind(0);
        sheet.run(12s);
        QCOMPARE(messages.last().at(0).toString(), QStringLiteral("Connection failed, binding incomplete"));
        QVERIFY(!DeviceBinding(sheet.store).load());
        QVERIFY(!sheet.state().boundDeviceProvider().value());

        sheet.app.central.setConnectFault(SimulatedBleCentral::ConnectFault::None);
        sheet.model.bind(0);
        sheet.run(3s);
        const BoundDevice expected{AppRig::kBoardName, AppRig::kBoardId};
        QCOMPARE(DeviceBinding(sheet.store).load(), std::optional(expected));
        QCOMPARE(sheet.state().boundDeviceProvider().value(), std::optional(expected));
        QCOMPARE(closing.count(), 1);
    }

    // A connect is started and the sheet is closed before the connect finishes. Its later success
    // does not ask the closed sheet to close, and the user-scan flag stays cleared.
    void closedSheetIgnoresLateResults()
    {
        Sheet sheet;
        QSignalSpy closing(&sheet.model, &ScanModel::closeRequested);
        sheet.model.open();
        sheet.run(2s);
        sheet.model.connectTo(0);
        sheet.model.close();
        sheet.run(3s);
        QCOMPARE(closing.count(), 0);
        QVERIFY(!sheet.state().userScanActiveProvider().value());
    }
};

QTEST_GUILESS_MAIN(TstScanModel)
#include "tst_scan_model.moc"
