/*
 * Tells its listeners when a watched USB device, given by product and vendor id, comes or goes. A
 * monitor supplies events with a device name, and each name is matched against the text form of
 * the watched pairs. Devices already plugged in are reported while their pair is being registered,
 * so connect to the signals first.
 */
#include "utilsdetectdevicewindows.h"

#include "utilsudevmonitor.h"

UtilsDetectDeviceWindows::UtilsDetectDeviceWindows()
    : QObject(nullptr)
{
    // An empty function selects the default source.
    setPresentDevicesSource({});
}

UtilsDetectDeviceWindows::~UtilsDetectDeviceWindows()
{
    // With no pairs left, an event arriving during the teardown matches nothing and emits nothing.
    watched.clear();
    delete monitor;
}

UtilsDetectDeviceWindows &UtilsDetectDeviceWindows::getInstance()
{
    static UtilsDetectDeviceWindows instance;
    return instance;
}

bool UtilsDetectDeviceWindows::registerDeviceNotification(QUuid deviceInterfaceClass)
{
    interfaceClass = deviceInterfaceClass;
    // Created only once, so a repeated call does not connect the signal twice and double the
    // reports.
    if (!monitor) {
        monitor = new UtilsUdevMonitor;
        connect(monitor, &UtilsUdevMonitor::deviceEvent, this,
                &UtilsDetectDeviceWindows::deviceEvent);
    }
    registered = monitor->start();
    return registered;
}

QString UtilsDetectDeviceWindows::getVidPidString(QPair<int, int> pair)
{
    // Pairs hold the product first, but deviceName takes the vendor first, hence the swap.
    return UtilsUdevMonitor::deviceName(unsigned(pair.second), unsigned(pair.first));
}

void UtilsDetectDeviceWindows::registerDeviceByPidVid(int productId, int vendorId)
{
    const QPair<int, int> pair(productId, vendorId);
    // Registering a pair again does not add it twice, yet its present devices are reported anew,
    // once per matching name.
    if (!watched.contains(pair))
        watched.append(pair);
    const QString text = getVidPidString(pair);
    const QStringList present = presentDevices();
    for (const QString &name : present) {
        if (name.contains(text, Qt::CaseInsensitive))
            emit signalAttached(productId, vendorId);
    }
}

void UtilsDetectDeviceWindows::unregisterDeviceByPidVid(int productId, int vendorId)
{
    watched.removeAll(QPair<int, int>(productId, vendorId));
}

void UtilsDetectDeviceWindows::setPresentDevicesSource(std::function<QStringList()> source)
{
    // The default reads `registered` at each call, so it lists nothing until a monitor has
    // started.
    if (!source)
        source = [this] { return registered ? UtilsUdevMonitor::presentDevices() : QStringList(); };
    presentDevices = std::move(source);
}

void UtilsDetectDeviceWindows::deviceEvent(bool attached, const QString &name)
{
    // Works on a copy, because a slot may register or unregister a pair while the loop runs.
    const QList<QPair<int, int>> pairs = watched;
    for (const QPair<int, int> &pair : pairs) {
        if (!name.contains(getVidPidString(pair), Qt::CaseInsensitive))
            continue;
        if (attached)
            emit signalAttached(pair.first, pair.second);
        else
            emit signalDetached(pair.first, pair.second);
    }
}
