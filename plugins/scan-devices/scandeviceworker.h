#pragma once

#include "halvanetypes.h"
#include "scanlistitem.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

class HalvaneInterface;
class QMutex;
class RemoteScanAddresses;

// Asks the engine for the probes that answer on each chosen link type and merges them, by serial
// number, into the page's list: each probe once, with every link type it answered over. It runs
// on a thread of its own, one pass (startOneShot) or passes 900 ms apart until it is destroyed
// (startPeriodic). The list and the remote address store belong to the page; every access to
// them holds the page's lock.
class ScanDeviceWorker : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPeriodMs = 900;

    ScanDeviceWorker(HalvaneInterface *engine, QList<ScanListItem> *targetList, QMutex *listLock,
                     QObject *parent = nullptr);
    // In periodic mode the pass timer is released in its own thread and the thread told to quit;
    // the thread then deletes itself.
    ~ScanDeviceWorker() override;

    void setRemoteScanAddresses(RemoteScanAddresses *addresses) { remoteAddresses = addresses; }
    void setInterfaces(QList<COMMUNICATION_TYPE> types) { linkTypes = std::move(types); }
    void setScanProductId(uint16_t productId) { scanProductId = productId; }

    // Each start returns the thread it made, or null when nothing started. A one-shot worker may
    // be gone by the time the call returns (it deletes itself once its pass is over), so the
    // caller keeps the returned thread rather than asking the worker for it afterwards.
    QThread *startOneShot();
    QThread *startPeriodic();
    int process(COMMUNICATION_TYPE type);

signals:
    void finished();

public slots:
    void slotScanDevicesProcess();

private:
    QThread *startThread();

    HalvaneInterface *engine;
    QList<ScanListItem> *targetList;
    QMutex *listLock;
    RemoteScanAddresses *remoteAddresses = nullptr;
    QList<COMMUNICATION_TYPE> linkTypes;
    uint16_t scanProductId = 0;
    QPointer<QTimer> passTimer;
    QPointer<QThread> ownThread;
};
