#pragma once

#include "hidportlibrary_global.h"

#include <QByteArray>
#include <QString>

// What the kernel publishes in sysfs about a hidraw node ("/dev/hidrawN"): its HID report
// descriptor and the USB device it belongs to. The root is a parameter so that a directory tree
// laid out like sysfs can stand in for it.
class HID_PORT_LIBRARY_EXPORT HidrawSysfs
{
public:
    explicit HidrawSysfs(const QString &sysfsRoot = QStringLiteral("/sys"));

    // The node's report descriptor; empty when the node is unknown.
    QByteArray reportDescriptor(const QString &devnode) const;

    // The bus number and device address of the USB device behind the node; false when the node
    // is unknown or does not sit on USB.
    bool usbBusAndAddress(const QString &devnode, int *bus, int *address) const;

private:
    QString deviceDirectory(const QString &devnode) const;

    QString m_root;
};
