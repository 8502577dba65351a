/*
 * Passes on udev's hidraw events as signals. start() opens a context and a netlink monitor,
 * filters it and attaches a socket notifier, whose activation calls receive() for one event at a
 * time. The notifier works only in a thread that runs events, so start() must be called in the
 * thread the object lives in.
 */
#include "hidudevmonitor.h"

#include <QSocketNotifier>

#include <libudev.h>

#include <cstring>

HidUdevMonitor::HidUdevMonitor(QObject *parent)
    : QObject(parent)
{ }

HidUdevMonitor::~HidUdevMonitor()
{
    stop();
}

bool HidUdevMonitor::isUdevActive()
{
    udev *context = udev_new();
    if (!context)
        return false;
    udev_queue *queue = udev_queue_new(context);
    const bool active = queue && udev_queue_get_udev_is_active(queue) == 1;
    udev_queue_unref(queue);
    udev_unref(context);
    return active;
}

bool HidUdevMonitor::start()
{
    if (m_monitor)
        return true;
    m_udev = udev_new();
    if (m_udev)
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    // The filter is set before receiving is enabled, so no event of another subsystem gets queued.
    if (!m_monitor
        || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) < 0
        || udev_monitor_enable_receiving(m_monitor) < 0) {
        // Releases whatever was created, so a later start() begins afresh.
        stop();
        return false;
    }
    m_notifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &HidUdevMonitor::receive);
    return true;
}

void HidUdevMonitor::stop()
{
    // The notifier goes first because it watches the monitor's descriptor.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    m_monitor = nullptr;
    if (m_udev)
        udev_unref(m_udev);
    m_udev = nullptr;
}

bool HidUdevMonitor::isRunning() const
{
    return m_monitor != nullptr;
}

void HidUdevMonitor::receive()
{
    udev_device *device = udev_monitor_receive_device(m_monitor);
    if (!device)
        return;
    const char *action = udev_device_get_action(device);
    const char *node = udev_device_get_devnode(device);
    if (action && node) {
        const QString path = QString::fromUtf8(node);
        if (std::strcmp(action, "add") == 0)
            emit deviceArrived(path);
        else if (std::strcmp(action, "remove") == 0)
            emit deviceRemoved(path);
    }
    udev_device_unref(device);
}
