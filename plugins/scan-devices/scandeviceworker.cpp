/*
 * Scans for probes on a separate thread and merges the answers into a list owned by the caller.
 * The starting call moves the worker to a new thread, whose started signal triggers the first
 * pass; each pass goes through the link types in order and ends with finished. That signal drives
 * what follows: the thread's end in one-shot mode, the next interval in periodic mode. The setters
 * must be called before the start, since their fields are read in the thread without a lock.
 */
#include "scandeviceworker.h"

#include "halvaneinterface.h"
#include "remotescanaddresses.h"

#include <QMutexLocker>
#include <QThread>
#include <QTimer>

ScanDeviceWorker::ScanDeviceWorker(HalvaneInterface *engine_, QList<ScanListItem> *targetList_,
                                   QMutex *listLock_, QObject *parent)
    : QObject(parent)
    , engine(engine_)
    , targetList(targetList_)
    , listLock(listLock_)
{
    qRegisterMetaType<ScanListItem>("ScanListItem");
}

ScanDeviceWorker::~ScanDeviceWorker()
{
    // The timer lives in the thread that started the scan; it stops when it is deleted there.
    if (passTimer)
        passTimer->deleteLater();
    // quit may be called from any thread. This direct call ends the thread even while its creator
    // is blocked waiting for it.
    if (ownThread)
        ownThread->quit();
}

QThread *ScanDeviceWorker::startThread()
{
    auto *thread = new QThread;
    ownThread = thread;
    // Has to come before the connections fire: slotScanDevicesProcess runs in whichever thread the
    // worker belongs to.
    moveToThread(thread);
    connect(thread, &QThread::started, this, &ScanDeviceWorker::slotScanDevicesProcess);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    return thread;
}

QThread *ScanDeviceWorker::startOneShot()
{
    if (!engine || !targetList || !listLock)
        return nullptr;
    QThread *thread = startThread();
    // The thread object belongs to its creator's thread, so this quit is queued there and needs
    // that event loop to run.
    connect(this, &ScanDeviceWorker::finished, thread, &QThread::quit);
    thread->start(QThread::InheritPriority);
    return thread;
}

QThread *ScanDeviceWorker::startPeriodic()
{
    if (!engine || !targetList || !listLock)
        return nullptr;
    // The timer stays in the caller's thread and is not started here: the first pass comes from
    // the thread's start, and its finished signal sets the timer going.
    auto *timer = new QTimer;
    timer->setInterval(kPeriodMs);
    timer->setSingleShot(false);
    passTimer = timer;
    QThread *thread = startThread();
    // Each pass restarts the interval when it ends; a timeout queues one pass into the thread.
    connect(this, &ScanDeviceWorker::finished, timer, qOverload<>(&QTimer::start));
    connect(timer, &QTimer::timeout, this, &ScanDeviceWorker::slotScanDevicesProcess);
    thread->start(QThread::InheritPriority);
    return thread;
}

void ScanDeviceWorker::slotScanDevicesProcess()
{
    const QList<COMMUNICATION_TYPE> types = linkTypes;
    for (COMMUNICATION_TYPE type : types) {
        QStringList addresses;
        {
            // The lock covers only the copy, so the page is not held up while the engine scans.
            // Addresses are read anew for each link type.
            QMutexLocker lock(listLock);
            if (remoteAddresses)
                addresses = remoteAddresses->addressList();
        }
        engine->ConfigureCommunication(COMMUNICATION_NETWORK, 0, addresses);
        process(type);
    }
    // Emitted even when there are no link types, so whoever waits for the pass is told.
    emit finished();
}

int ScanDeviceWorker::process(COMMUNICATION_TYPE type)
{
    QList<ProgDeviceListItem> found;
    engine->ScanDevices(found, type, scanProductId);
    QMutexLocker lock(listLock);
    for (const ProgDeviceListItem &probe : std::as_const(found)) {
        const ScanListItem item(probe, type);
        // A probe that answers over network and then USB ends as one entry with both types. Two
        // network answers with one serial but different addresses stay two entries, and a later
        // USB answer joins the first of them.
        auto known
                = std::find_if(targetList->begin(), targetList->end(),
                               [&](const ScanListItem &entry) { return entry.takesAnswer(item); });
        if (known != targetList->end())
            known->addAnswer(item);
        else
            targetList->append(item);
    }
    return 0;
}
