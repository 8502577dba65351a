#pragma once

#include <QObject>
#include <QStringList>

struct udev;
struct udev_monitor;
class QSocketNotifier;

// USB devices attached and removed, as udev announces them, named by their vendor and product ids
// in the form "VID_xxxx&PID_xxxx". Read in the thread this object lives in.
class UtilsUdevMonitor : public QObject
{
    Q_OBJECT

public:
    explicit UtilsUdevMonitor(QObject *parent = nullptr);
    ~UtilsUdevMonitor() override;

    bool start();
    // The USB devices present now, in the same form.
    static QStringList presentDevices();
    // "VID_" and "&PID_" with the ids as four lower-case hexadecimal digits at least.
    static QString deviceName(unsigned vendorId, unsigned productId);

signals:
    void deviceEvent(bool attached, const QString &name);

private:
    void receive();

    udev *context = nullptr;
    udev_monitor *monitor = nullptr;
    QSocketNotifier *notifier = nullptr;
};
