/*
 * Turns repeated enumeration into arrival and removal signals. start() records the paths present,
 * and each poll() while running compares a new list with the recorded one, then replaces it. The
 * timer calls poll() at the set interval; without one the owner calls it.
 */
#include "hidenumerationpoller.h"

#include "usbhiddeviceinfo.h"

#include <QSet>

HidEnumerationPoller::HidEnumerationPoller(int intervalMs, QObject *parent)
    : QObject(parent)
    , m_timer(this) // a child, so that moving the poller to its thread takes the timer along
{
    if (intervalMs > 0)
        m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &HidEnumerationPoller::poll);
}

HidEnumerationPoller::~HidEnumerationPoller() = default;

void HidEnumerationPoller::start()
{
    // A restart takes a new snapshot too, so changes made while stopped are not reported.
    m_known = enumeratePaths();
    m_running = true;
    if (m_timer.interval() > 0)
        m_timer.start();
}

void HidEnumerationPoller::stop()
{
    m_timer.stop();
    m_running = false;
}

bool HidEnumerationPoller::isRunning() const
{
    return m_running;
}

void HidEnumerationPoller::poll()
{
    if (!m_running)
        return;
    const QStringList current = enumeratePaths();
    const QSet<QString> currentSet(current.cbegin(), current.cend());
    const QSet<QString> knownSet(m_known.cbegin(), m_known.cend());
    // The new list is stored before the signals go out, so a slot that calls poll() again does not
    // report the same change twice.
    const QStringList known = std::exchange(m_known, current);

    for (const QString &path : known) {
        if (!currentSet.contains(path))
            emit deviceRemoved(path);
    }
    for (const QString &path : current) {
        if (!knownSet.contains(path))
            emit deviceArrived(path);
    }
}

QStringList HidEnumerationPoller::enumeratePaths()
{
    QStringList paths;
    const QList<UsbHidDeviceInfo> infos = UsbHidDeviceInfo::enumerateAll();
    for (const UsbHidDeviceInfo &info : infos) {
        // One device shows once per top-level collection; report it once.
        if (!paths.contains(info.getPath()))
            paths.append(info.getPath());
    }
    return paths;
}
