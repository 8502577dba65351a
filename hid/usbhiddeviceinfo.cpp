/*
 * Turns the HID stack's linked list of devices into independent value objects. enumerate() walks
 * the list, fromNode() copies each node, and the list is freed before the result is returned.
 * enumerateAll() and getFromPath() build on it, so every look-up by path costs a full enumeration.
 * Nothing is cached between calls.
 */
#include "usbhiddeviceinfo.h"

#include "hidbackend.h"

#include <hidapi.h>

namespace {

// The text pointers of a node may be null; such a text becomes a null QString.
QString fromWide(const wchar_t *text)
{
    return text ? QString::fromWCharArray(text) : QString();
}

} // namespace

UsbHidDeviceInfo::UsbHidDeviceInfo() = default;

// The ids, usages and interface number keep their zero defaults.
UsbHidDeviceInfo::UsbHidDeviceInfo(const QString &path)
    : m_path(path)
{ }

UsbHidDeviceInfo::UsbHidDeviceInfo(const QString &path, quint16 vendorId, quint16 productId,
                                   const QString &serialNumber, quint16 releaseNumber,
                                   const QString &manufacturerString, const QString &productString,
                                   quint16 usagePage, quint16 usage, int interfaceNumber)
    : m_path(path)
    , m_vendorId(vendorId)
    , m_productId(productId)
    , m_serialNumber(serialNumber)
    , m_releaseNumber(releaseNumber)
    , m_manufacturerString(manufacturerString)
    , m_productString(productString)
    , m_usagePage(usagePage)
    , m_usage(usage)
    , m_interfaceNumber(interfaceNumber)
{ }

UsbHidDeviceInfo::UsbHidDeviceInfo(const UsbHidDeviceInfo &other) = default;
UsbHidDeviceInfo::UsbHidDeviceInfo(UsbHidDeviceInfo &&other) noexcept = default;
UsbHidDeviceInfo &UsbHidDeviceInfo::operator=(const UsbHidDeviceInfo &other) = default;
UsbHidDeviceInfo &UsbHidDeviceInfo::operator=(UsbHidDeviceInfo &&other) noexcept = default;
UsbHidDeviceInfo::~UsbHidDeviceInfo() = default;

// Copies every text, so the info stays valid after the node is freed. A node without a path gives
// an info for which isNull() is true, whatever its other fields hold.
UsbHidDeviceInfo UsbHidDeviceInfo::fromNode(const hid_device_info &node)
{
    return UsbHidDeviceInfo(node.path ? QString::fromUtf8(node.path) : QString(), node.vendor_id,
                            node.product_id, fromWide(node.serial_number), node.release_number,
                            fromWide(node.manufacturer_string), fromWide(node.product_string),
                            node.usage_page, node.usage, node.interface_number);
}

QList<UsbHidDeviceInfo> UsbHidDeviceInfo::enumerate(quint16 vendorId, quint16 productId)
{
    // Kept in a local so that the list goes back to the same backend that allocated it.
    HidBackend *backend = HidBackend::current();
    QList<UsbHidDeviceInfo> infos;
    hid_device_info *nodes = backend->enumerate(vendorId, productId);
    // A null list, meaning nothing was found or the enumeration failed, skips the loop and gives
    // an empty result.
    for (const hid_device_info *node = nodes; node; node = node->next)
        infos.append(fromNode(*node));
    // Must come after the loop, which reads the nodes' texts and next pointers.
    backend->freeEnumeration(nodes);
    return infos;
}

QList<UsbHidDeviceInfo> UsbHidDeviceInfo::enumerateAll()
{
    // Zero is the wildcard for both ids.
    return enumerate(0, 0);
}

UsbHidDeviceInfo UsbHidDeviceInfo::getFromPath(const QString &path)
{
    const QList<UsbHidDeviceInfo> infos = enumerateAll();
    for (const UsbHidDeviceInfo &info : infos) {
        // The case-insensitive match lets a path from a system notification find its device even
        // when the enumeration spells it with different letter case.
        if (info.m_path.compare(path, Qt::CaseInsensitive) == 0)
            return info;
    }
    return UsbHidDeviceInfo();
}

QString UsbHidDeviceInfo::getPath() const
{
    return m_path;
}

quint16 UsbHidDeviceInfo::getVendorId() const
{
    return m_vendorId;
}

quint16 UsbHidDeviceInfo::getProductId() const
{
    return m_productId;
}

QString UsbHidDeviceInfo::getSerialNumber() const
{
    return m_serialNumber;
}

quint16 UsbHidDeviceInfo::getReleaseNumber() const
{
    return m_releaseNumber;
}

QString UsbHidDeviceInfo::getManufacturerString() const
{
    return m_manufacturerString;
}

QString UsbHidDeviceInfo::getProductString() const
{
    return m_productString;
}

quint16 UsbHidDeviceInfo::getUsagePage() const
{
    return m_usagePage;
}

quint16 UsbHidDeviceInfo::getUsage() const
{
    return m_usage;
}

int UsbHidDeviceInfo::getInterfaceNumber() const
{
    return m_interfaceNumber;
}

bool UsbHidDeviceInfo::isNull() const
{
    // Only the path decides this; zero ids or missing texts do not make an info null.
    return m_path.isNull();
}
