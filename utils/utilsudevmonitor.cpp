/*
 * Reports USB devices by name, both as they come and go and as they are present when asked.
 * start() opens a udev monitor and ties its descriptor to a socket notifier, whose signal runs
 * receive(); this needs a running event loop in the object's thread. presentDevices() uses a udev
 * context of its own and works without start(). Both ways build their names with deviceName(), so
 * the names can be compared as text.
 */
#include "utilsudevmonitor.h"

#include <QSocketNotifier>

#include <libudev.h>

namespace {
// The "PRODUCT" property of a USB device event: vendor/product/release, hexadecimal.
QString nameFromProduct(const char *product)
{
    if (!product)
        return {};
    const QList<QByteArray> parts = QByteArray(product).split('/');
    if (parts.size() < 2)
        return {};
    bool vendorOk = false;
    bool productOk = false;
    // The property carries no leading zeros; deviceName() pads them: "abc/12/100" becomes
    // "VID_0abc&PID_0012".
    const unsigned vendor = parts.at(0).toUInt(&vendorOk, 16);
    const unsigned productId = parts.at(1).toUInt(&productOk, 16);
    return vendorOk && productOk ? UtilsUdevMonitor::deviceName(vendor, productId) : QString();
}
} // namespace

UtilsUdevMonitor::UtilsUdevMonitor(QObject *parent)
    : QObject(parent)
{ }

UtilsUdevMonitor::~UtilsUdevMonitor()
{
    // The notifier goes first, because it watches a descriptor that the monitor owns and closes
    // with its last reference.
    delete notifier;
    if (monitor)
        udev_monitor_unref(monitor);
    if (context)
        udev_unref(context);
}

QString UtilsUdevMonitor::deviceName(unsigned vendorId, unsigned productId)
{
    return QStringLiteral("VID_%1&PID_%2")
            .arg(vendorId, 4, 16, QLatin1Char('0'))
            .arg(productId, 4, 16, QLatin1Char('0'));
}

bool UtilsUdevMonitor::start()
{
    if (notifier)
        return true;
    context = udev_new();
    // The "udev" source delivers an event after the udev daemon has processed its rules for the
    // device, unlike the "kernel" source.
    if (context)
        monitor = udev_monitor_new_from_netlink(context, "udev");
    // The filter is set before receiving starts, so that events of other subsystems and of single
    // USB interfaces do not queue up on the socket.
    if (!monitor
        || udev_monitor_filter_add_match_subsystem_devtype(monitor, "usb", "usb_device") < 0
        || udev_monitor_enable_receiving(monitor) < 0) {
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
        // Cleared after the release, so that start() can be tried again and the destructor does
        // not release the handles a second time.
        monitor = nullptr;
        context = nullptr;
        return false;
    }
    notifier = new QSocketNotifier(udev_monitor_get_fd(monitor), QSocketNotifier::Read);
    connect(notifier, &QSocketNotifier::activated, this, &UtilsUdevMonitor::receive);
    return true;
}

void UtilsUdevMonitor::receive()
{
    udev_device *device = udev_monitor_receive_device(monitor);
    if (!device)
        return;
    // The action and property texts belong to the device, so both are copied into Qt types before
    // its reference is dropped.
    const QByteArray action = udev_device_get_action(device);
    // Read from the event's properties, since the sysfs attributes of a removed device are already
    // gone.
    const QString name = nameFromProduct(udev_device_get_property_value(device, "PRODUCT"));
    udev_device_unref(device);
    if (name.isEmpty())
        return;
    // Other actions, such as "bind" or "change", emit nothing.
    if (action == "add")
        emit deviceEvent(true, name);
    else if (action == "remove")
        emit deviceEvent(false, name);
}

QStringList UtilsUdevMonitor::presentDevices()
{
    QStringList names;
    udev *ctx = udev_new();
    if (!ctx)
        return names;
    udev_enumerate *enumerate = udev_enumerate_new(ctx);
    // The "usb" subsystem lists interfaces too; the DEVTYPE match leaves whole devices, as the
    // monitor's filter does.
    if (enumerate && udev_enumerate_add_match_subsystem(enumerate, "usb") >= 0
        && udev_enumerate_add_match_property(enumerate, "DEVTYPE", "usb_device") >= 0
        && udev_enumerate_scan_devices(enumerate) >= 0) {
        udev_list_entry *entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate))
        {
            udev_device *device
                    = udev_device_new_from_syspath(ctx, udev_list_entry_get_name(entry));
            // A device unplugged since the scan can no longer be opened and is skipped.
            if (!device)
                continue;
            bool vendorOk = false;
            bool productOk = false;
            // A missing attribute comes back as null, which makes an empty byte array; that fails
            // to parse and leaves the device out.
            const unsigned vendor = QByteArray(udev_device_get_sysattr_value(device, "idVendor"))
                                            .toUInt(&vendorOk, 16);
            const unsigned product = QByteArray(udev_device_get_sysattr_value(device, "idProduct"))
                                             .toUInt(&productOk, 16);
            if (vendorOk && productOk)
                names.append(deviceName(vendor, product));
            udev_device_unref(device);
        }
    }
    if (enumerate)
        udev_enumerate_unref(enumerate);
    // Released last, after the devices and the enumeration made from it.
    udev_unref(ctx);
    return names;
}
