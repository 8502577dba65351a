#pragma once

#include "hidportlibrary_global.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

struct hid_device_info;

// One enumerated HID interface. Only enumeration and look-up make one; a null info (null path)
// stands for a device that was not found.
class HID_PORT_LIBRARY_EXPORT UsbHidDeviceInfo
{
public:
    UsbHidDeviceInfo(const UsbHidDeviceInfo &other);
    UsbHidDeviceInfo(UsbHidDeviceInfo &&other) noexcept;
    UsbHidDeviceInfo &operator=(const UsbHidDeviceInfo &other);
    UsbHidDeviceInfo &operator=(UsbHidDeviceInfo &&other) noexcept;
    ~UsbHidDeviceInfo();

    // 0 in either id matches any value; entries come in the order the HID stack reports them.
    static QList<UsbHidDeviceInfo> enumerate(quint16 vendorId, quint16 productId);
    static QList<UsbHidDeviceInfo> enumerateAll();
    // The first attached device whose path equals path, letter case ignored; else a null info.
    static UsbHidDeviceInfo getFromPath(const QString &path);

    QString getPath() const;
    quint16 getVendorId() const;
    quint16 getProductId() const;
    QString getSerialNumber() const;
    quint16 getReleaseNumber() const;
    QString getManufacturerString() const;
    QString getProductString() const;
    quint16 getUsagePage() const;
    quint16 getUsage() const;
    int getInterfaceNumber() const;
    bool isNull() const;

private:
    UsbHidDeviceInfo();
    explicit UsbHidDeviceInfo(const QString &path);
    UsbHidDeviceInfo(const QString &path, quint16 vendorId, quint16 productId,
                     const QString &serialNumber, quint16 releaseNumber,
                     const QString &manufacturerString, const QString &productString,
                     quint16 usagePage, quint16 usage, int interfaceNumber);

    static UsbHidDeviceInfo fromNode(const hid_device_info &node);

    // Taking an info out of a QVariant (a signal argument caught by a spy, say) starts from a
    // null one.
    template<typename T> friend T qvariant_cast(const QVariant &);

    QString m_path;
    quint16 m_vendorId = 0;
    quint16 m_productId = 0;
    QString m_serialNumber;
    quint16 m_releaseNumber = 0;
    QString m_manufacturerString;
    QString m_productString;
    quint16 m_usagePage = 0;
    quint16 m_usage = 0;
    int m_interfaceNumber = 0;
};

Q_DECLARE_METATYPE(UsbHidDeviceInfo)
