#include "hiddevicenotificationsource.h"

#include "hidenumerationpoller.h"
#include "usbhiddevicewatcher.h"

#ifdef Q_OS_LINUX
#include "hidudevmonitor.h"
#endif

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <functional>

namespace {

QMutex sourceMutex;
HidDeviceNotificationSource::Kind preferredKind = HidDeviceNotificationSource::Kind::Automatic;
HidDeviceNotificationSource::Kind runningKind = HidDeviceNotificationSource::Kind::None;
bool started = false;

// The source objects are never deleted: like the device-change window elsewhere, the source
// serves the process to its end.
#ifdef Q_OS_LINUX
HidUdevMonitor *udevMonitor = nullptr;
#endif
HidEnumerationPoller *enumerationPoller = nullptr;

void postArrival(const QString &path)
{
    UsbHidDeviceWatcher::postDeviceEvent(path, true);
}

void postRemoval(const QString &path)
{
    UsbHidDeviceWatcher::postDeviceEvent(path, false);
}

template<typename Source> void connectSource(Source *source)
{
    QObject::connect(source, &Source::deviceArrived, &postArrival);
    QObject::connect(source, &Source::deviceRemoved, &postRemoval);
}

// Runs the thread's events straight from its event dispatcher, without an event loop object:
// in a host program without an application object Qt refuses such an object with a warning on
// standard error (the dispatcher serves the thread all the same).
class SourceThread : public QThread
{
protected:
    void run() override
    {
        QAbstractEventDispatcher *dispatcher = eventDispatcher();
        for (;;)
            dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
    }
};

// The source's timer or socket notifier needs a thread that runs its events. The first
// watcher's thread may run none (a host program without an application object, a worker thread
// that ends with its job), so the source has a thread of its own, which serves the process to
// its end like the source.
QThread *sourceThread()
{
    static QThread *const thread = [] {
        auto *own = new SourceThread;
        own->setObjectName(QStringLiteral("hid-notifications"));
        own->start();
        return own;
    }();
    return thread;
}

// Moves `source` to the source thread and runs `start` there, waiting for it.
void startInSourceThread(QObject *source, const std::function<void()> &start)
{
    source->moveToThread(sourceThread());
    QMetaObject::invokeMethod(source, start, Qt::BlockingQueuedConnection);
}

#ifdef Q_OS_LINUX
bool startUdev(bool requireDaemon)
{
    if (requireDaemon && !HidUdevMonitor::isUdevActive())
        return false;
    auto *monitor = new HidUdevMonitor;
    bool started = false;
    startInSourceThread(monitor, [monitor, &started] { started = monitor->start(); });
    if (!started) {
        monitor->deleteLater();
        return false;
    }
    connectSource(monitor);
    udevMonitor = monitor;
    return true;
}
#endif

bool startPolling()
{
    enumerationPoller = new HidEnumerationPoller(HidEnumerationPoller::kDefaultIntervalMs);
    connectSource(enumerationPoller);
    HidEnumerationPoller *poller = enumerationPoller;
    startInSourceThread(poller, [poller] { poller->start(); });
    return true;
}

} // namespace

void HidDeviceNotificationSource::setPreferredKind(Kind kind)
{
    QMutexLocker locker(&sourceMutex);
    preferredKind = kind;
}

HidDeviceNotificationSource::Kind HidDeviceNotificationSource::start()
{
    QMutexLocker locker(&sourceMutex);
    if (started)
        return runningKind;
    started = true;

    switch (preferredKind) {
    case Kind::None:
        break;
    case Kind::Udev:
#ifdef Q_OS_LINUX
        if (startUdev(false))
            runningKind = Kind::Udev;
#endif
        break;
    case Kind::EnumerationPoll:
        if (startPolling())
            runningKind = Kind::EnumerationPoll;
        break;
    case Kind::Automatic:
#ifdef Q_OS_LINUX
        if (startUdev(true)) {
            runningKind = Kind::Udev;
            break;
        }
#endif
        if (startPolling())
            runningKind = Kind::EnumerationPoll;
        break;
    }
    return runningKind;
}

HidDeviceNotificationSource::Kind HidDeviceNotificationSource::activeKind()
{
    QMutexLocker locker(&sourceMutex);
    return runningKind;
}
