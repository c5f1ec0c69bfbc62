#pragma once

#include "core/ble/ble_manager.h"

#include <QAbstractListModel>
#include <QFuture>
#include <QObject>

class AppState;
class KeyValueStore;
class ScreenLanguage;

// The devices of the latest scan result, as tiles.
class DeviceListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { NameRole = Qt::UserRole + 1, IdRole, SubtitleRole };

    using QAbstractListModel::QAbstractListModel;

    void setDevices(const QList<BleDevice> &devices);
    const QList<BleDevice> &devices() const { return m_devices; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<BleDevice> m_devices;
};

// The scan sheet for one opening: holds the automatic connection back while open, runs the scan with its
// 10-second window, and connects to or binds the chosen board. open() and close() bracket an opening;
// work that finishes after the sheet has gone does nothing further (a started binding still completes).
class ScanModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY changed)
    Q_PROPERTY(bool scanInProgress READ scanInProgress NOTIFY changed)
    Q_PROPERTY(Body body READ body NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(DeviceListModel *devices READ devices CONSTANT)

public:
    enum class Body { Connecting, Empty, Devices };
    Q_ENUM(Body)

    ScanModel(AppState &state, KeyValueStore &store, ScreenLanguage &language, QObject *parent = nullptr);

    bool isOpen() const { return m_open; }
    bool scanInProgress() const { return m_scanInProgress; }
    Body body() const;
    QString emptyText() const;
    DeviceListModel *devices() { return &m_devices; }

    Q_INVOKABLE void open();
    Q_INVOKABLE void close();
    Q_INVOKABLE void rescan();
    // Connect for this run only.
    Q_INVOKABLE void connectTo(int row);
    // Connect and, when that works, bind (the confirmation has been given).
    Q_INVOKABLE void bind(int row);

signals:
    void changed();
    void message(const QString &text);
    // The sheet should close (after a successful connect or bind).
    void closeRequested();

private:
    QFuture<void> runScan(int opening);
    QFuture<void> runConnect(BleDevice device, bool bindIt, int opening);
    void setScanInProgress(bool value);
    void onAdapterGone();

    AppState &m_state;
    KeyValueStore &m_store;
    ScreenLanguage &m_language;
    DeviceListModel m_devices;
    bool m_open = false;
    int m_opening = 0;
    bool m_scanInProgress = false;
    int m_scanRun = 0; // the latest scan started, or ended by the adapter going away
};
