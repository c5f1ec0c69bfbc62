#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

// One board as a scan offered it, or as built for a connect by identifier. The identifier is also the
// handle the client connects with.
struct BleDevice
{
    QString id;
    QString name; // the platform's name for the device; empty when it has none
    int rssi = 0; // dBm at the last advertisement; 0 when built from an identifier

    bool operator==(const BleDevice &) const = default;
};

// The application's one user of the BLE central: scan, link one board, move opaque frames.
//
// The signals are the manager's event streams. They are delivered in a later turn of the event
// loop than the one that caused them, to any number of listeners, without history.
// Note: connect()/disconnect() hide QObject's statics inside subclasses; call QObject::connect there.
class BleManager : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Whether the board answers over the link. A link whose notifications could not be enabled stays up
    // (a bridge may send without being asked) but does not count as working until a valid answer from
    // the BMS arrives on it; without one within 10 s of the first frame sent, the manager drops it.
    enum class LinkHealth {
        Working,          // notifications enabled, or an answer came; also with no link at all
        WaitingForAnswer, // notifications refused and no valid answer yet
        NotAnswering,     // dropped for want of an answer; until the next connect or disconnect
    };
    Q_ENUM(LinkHealth)

    // Completes once the scan has begun; fails with the client's error when it cannot.
    virtual QFuture<void> startScan() = 0;
    virtual QFuture<void> stopScan() = 0;
    // True when the link is up and the serial service was found; never fails.
    virtual QFuture<bool> connect(BleDevice device) = 0;
    virtual QFuture<bool> connectById(QString id) = 0;
    // Completes once the link is torn down; a user disconnect gives no false on connectionStateStream.
    virtual QFuture<void> disconnect() = 0;
    // Writes in chunks of the payload size, one frame after the other in call order; completes once this
    // frame is written. Without a link nothing is written and nothing fails.
    virtual QFuture<void> sendData(QByteArray bytes) = 0;
    // dBm, or 0 when not linked or on failure.
    virtual QFuture<int> readRssi() = 0;

    virtual QString connectedDeviceName() const = 0;
    virtual QString connectedDeviceId() const = 0;
    // The adapter state a new listener of adapterStateStream starts from.
    virtual bool isAdapterOn() const = 0;
    virtual LinkHealth linkHealth() const = 0;
    // The serial bridge of the link set up last: its UUID group (1-based, as uuidGroups numbers them; 0
    // before a link was set up and after a disconnect) and the bytes one written chunk may hold.
    virtual int uuidGroup() const = 0;
    virtual int payloadSize() const = 0;

    // Ends every subscription and closes the streams; the manager is not used afterwards.
    virtual void dispose() = 0;

signals:
    void scanResults(const QList<BleDevice> &devices);
    void dataStream(const QByteArray &frame);
    void connectionStateStream(bool connected);
    void adapterStateStream(bool on);
    // A link dropped for want of an answer also gives false on connectionStateStream, as a drop does.
    void linkHealthStream(BleManager::LinkHealth health);
    // A frame handed to sendData went out whole over the link.
    void requestSent();
    // Of the notifications just taken: answers joined from several pieces, and pieces given up (a gap,
    // a lost piece, a wrong CRC). Comes before the frames it describes.
    void piecesJoined(int answersJoined, int piecesDropped);
};
