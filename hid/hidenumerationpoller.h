#pragma once

#include "hidportlibrary_global.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

// Finds arrivals and removals by comparing the set of enumerated device paths between polls;
// the stand-in where the system sends no device notifications.
class HID_PORT_LIBRARY_EXPORT HidEnumerationPoller : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDefaultIntervalMs = 1000;

    // intervalMs <= 0: no timer; only calls of poll() look.
    explicit HidEnumerationPoller(int intervalMs = kDefaultIntervalMs, QObject *parent = nullptr);
    ~HidEnumerationPoller() override;

    // Takes the devices attached now as known (they are not reported) and starts polling.
    void start();
    void stop();
    bool isRunning() const;

public slots:
    // Reports removals, then arrivals, each in enumeration order.
    void poll();

signals:
    void deviceArrived(const QString &path);
    void deviceRemoved(const QString &path);

private:
    static QStringList enumeratePaths();

    QTimer m_timer;
    QStringList m_known;
    bool m_running = false;
};
