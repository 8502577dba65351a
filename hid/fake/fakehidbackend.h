#pragma once

#include "hidbackend.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSharedPointer>
#include <QString>
#include <QWaitCondition>

#include <functional>
#include <string>

// One device of the fake backend, as enumeration reports it, plus what it answers.
struct FakeHidDevice
{
    FakeHidDevice(const QString &path = QString(), quint16 vendorId = 0, quint16 productId = 0,
                  const QString &serialNumber = QString())
        : path(path)
        , vendorId(vendorId)
        , productId(productId)
        , serialNumber(serialNumber)
    { }

    QString path;
    quint16 vendorId = 0;
    quint16 productId = 0;
    QString serialNumber;
    quint16 releaseNumber = 0;
    QString manufacturer;
    QString product;
    quint16 usagePage = 0;
    quint16 usage = 0;
    int interfaceNumber = 0;
    QByteArray reportDescriptor; // empty: the descriptor cannot be read
    QMap<int, QString> indexedStrings; // numbered string descriptors
    bool accessDenied = false; // opens fail as for a user without rights to the node
};

// An in-process stand-in for the HID stack, for tests on machines without USB devices.
//
//   FakeHidBackend fake;              // installs itself; its destructor puts hidapi back
//   fake.addDevice({path, vid, pid, serial, ...});
//   fake.pushInputReport(path, reply);          // the next read of that device returns it
//   fake.setWriteHandler(path, [&](const QByteArray& report) { fake.pushInputReport(...); });
//   fake.writtenReports(path);                  // every report written, report id first
//   fake.removeDevice(path);                    // unplug: gone from enumeration, open handles
//                                               // fail from now on, blocked reads wake with -1
//
// Reads block (read) or wait up to their time-out (readTimeout) on a wait condition, so a
// transport under test may read on another thread while the test or a write handler answers.
// All members are thread-safe. Close every device opened through the fake before destroying it.
class FakeHidBackend : public HidBackend
{
public:
    FakeHidBackend();
    ~FakeHidBackend() override;

    void addDevice(const FakeHidDevice &device);
    void removeDevice(const QString &path);

    void pushInputReport(const QString &path, const QByteArray &report);
    // Called after each successful write, outside the fake's lock, with the bytes written.
    void setWriteHandler(const QString &path, std::function<void(const QByteArray &)> handler);
    // The answer to feature-report reads of reportId (the bytes after the id).
    void setFeatureReport(const QString &path, quint8 reportId, const QByteArray &data);

    QList<QByteArray> writtenReports(const QString &path) const;
    QList<QByteArray> sentFeatureReports(const QString &path) const;
    // The whole buffer last handed to a feature-report read, report id first.
    QByteArray lastFeatureRequest(const QString &path) const;
    int openCount(const QString &path) const; // successful opens so far
    int openHandleCount() const; // handles not yet closed
    bool isNonBlocking(const QString &path) const;

    hid_device_info *enumerate(unsigned short vendorId, unsigned short productId) override;
    void freeEnumeration(hid_device_info *devices) override;
    hid_device *openPath(const char *path) override;
    void close(hid_device *device) override;
    int write(hid_device *device, const unsigned char *data, size_t length) override;
    int read(hid_device *device, unsigned char *data, size_t length) override;
    int readTimeout(hid_device *device, unsigned char *data, size_t length,
                    int milliseconds) override;
    int setNonblocking(hid_device *device, int nonblock) override;
    int sendFeatureReport(hid_device *device, const unsigned char *data, size_t length) override;
    int getFeatureReport(hid_device *device, unsigned char *data, size_t length) override;
    int getManufacturerString(hid_device *device, wchar_t *string, size_t maxlen) override;
    int getProductString(hid_device *device, wchar_t *string, size_t maxlen) override;
    int getSerialNumberString(hid_device *device, wchar_t *string, size_t maxlen) override;
    int getIndexedString(hid_device *device, int index, wchar_t *string, size_t maxlen) override;
    const wchar_t *error(hid_device *device) override;
    int getReportDescriptor(hid_device *device, unsigned char *buffer, size_t size) override;
    bool accessDenied(const char *path) override;

private:
    struct DeviceState;
    struct Handle;

    QSharedPointer<DeviceState> attachedDevice(const QString &path) const;
    Handle *handleOf(hid_device *device) const;
    // The handle's device while attached; else sets the handle's error and gives null.
    QSharedPointer<DeviceState> deviceOf(Handle *handle);
    int copyString(hid_device *device, wchar_t *string, size_t maxlen,
                   const std::function<QString(const FakeHidDevice &)> &pick);

    mutable QMutex m_mutex;
    QWaitCondition m_inputArrived;
    QList<QSharedPointer<DeviceState>> m_devices; // attached ones, in order of arrival
    QList<Handle *> m_handles;
    QMap<QString, int> m_openCounts;
    std::wstring m_globalError;
};
