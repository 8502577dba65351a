#pragma once

#include "hidportlibrary_global.h"

#include <QObject>

struct udev;
struct udev_monitor;
class QSocketNotifier;

// Hidraw nodes added and removed, as udev announces them, read in the thread this object
// lives in. The paths are the device nodes ("/dev/hidrawN"), the same ones enumeration gives.
class HID_PORT_LIBRARY_EXPORT HidUdevMonitor : public QObject
{
    Q_OBJECT

public:
    explicit HidUdevMonitor(QObject *parent = nullptr);
    ~HidUdevMonitor() override;

    bool start();
    void stop();
    bool isRunning() const;

    // True when the udev daemon runs; without it a monitor starts but never hears anything.
    static bool isUdevActive();

signals:
    void deviceArrived(const QString &path);
    void deviceRemoved(const QString &path);

private:
    void receive();

    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    QSocketNotifier *m_notifier = nullptr;
};
