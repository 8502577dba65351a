#pragma once

#include "brisktaputils_global.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>

class UtilsUdevMonitor;

// Tells its listeners when a USB device with a watched product and vendor id is attached or
// removed. Device events come from udev; the device interface class is kept but not needed here.
class BRISKTAP_UTILS_EXPORT UtilsDetectDeviceWindows : public QObject
{
    Q_OBJECT

public:
    static UtilsDetectDeviceWindows &getInstance();
    ~UtilsDetectDeviceWindows() override;

    // Starts listening for device events; true when the system's event source could be opened.
    bool registerDeviceNotification(QUuid deviceInterfaceClass);
    // Watches the pair (once) and reports every matching device present now.
    void registerDeviceByPidVid(int productId, int vendorId);
    void unregisterDeviceByPidVid(int productId, int vendorId);
    // Pairs of (product id, vendor id) in registration order.
    QList<QPair<int, int>> getMonitoringDevices() const { return watched; }
    quintptr getHwnd() const { return 0; }
    static QString getVidPidString(QPair<int, int> pair);

    // Where the names of the present devices come from; an empty function restores udev.
    void setPresentDevicesSource(std::function<QStringList()> source);

signals:
    void signalAttached(int productId, int vendorId);
    void signalDetached(int productId, int vendorId);

public slots:
    // One device event; `name` holds the device's ids as "VID_xxxx&PID_xxxx", in any letter case.
    void deviceEvent(bool attached, const QString &name);

private:
    UtilsDetectDeviceWindows();

    QUuid interfaceClass;
    UtilsUdevMonitor *monitor = nullptr;
    bool registered = false;
    QList<QPair<int, int>> watched;
    std::function<QStringList()> presentDevices;
};
