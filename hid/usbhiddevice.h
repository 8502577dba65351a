#pragma once

#include "hidportlibrary_global.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstddef>

struct hid_device_;
typedef struct hid_device_ hid_device;
class UsbHidDeviceInfo;

// An open HID device. Every failure of the HID stack becomes a neutral value (false, -1, an
// empty array or a null text); nothing is thrown. Used by one thread at a time.
class HID_PORT_LIBRARY_EXPORT UsbHidDevice : public QObject
{
    Q_OBJECT

public:
    explicit UsbHidDevice(QObject *parent = nullptr);
    ~UsbHidDevice() override;

    // While open, true only for the very path already open (letter case counts); the device is
    // never reopened.
    bool open(const QString &path);
    bool open(const UsbHidDeviceInfo &info);
    void close();
    bool isOpen() const;

    // The bytes go out as they are: the first one is the report id (0 on devices without ids).
    int write(const QByteArray &data);
    int write(const uchar *data, size_t length);

    QByteArray read(size_t size);
    QByteArray read(size_t size, int timeoutMs);
    // True when the last read failed (the device is gone or broken), false when it brought a
    // report or simply timed out: both give an empty array.
    bool lastReadFailed() const;

    int sendFeature(const QByteArray &data);
    int sendFeature(const uchar *data, size_t length);
    // The bytes of feature report reportId that the device returned, without the id; at most
    // size bytes.
    QByteArray getFeature(uchar reportId, size_t size);

    QString getManufacturer();
    QString getProduct();
    QString getSerialNumber();
    QString getStringDescriptor(int index);

    int getMaxReportLength();
    // Whether the system refuses this user access to the device at path; tells "no rights" apart
    // from other reasons an open fails.
    static bool isAccessDenied(const QString &path);
    QString getSystemPath() const;
    QString getLastError();

    bool enableBlocking();
    bool disableBlocking();

private:
    QByteArray takeRead(QByteArray buffer, int result);

    hid_device *m_handle = nullptr;
    bool m_lastReadFailed = false;
    QString m_path;
};
