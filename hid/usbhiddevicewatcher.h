#pragma once

#include "hidportlibrary_global.h"
#include "usbhiddeviceinfo.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

enum class UsbHidDeviceFilterParam {
    SerialNumber = 0,
    VendorId = 1,
    ProductId = 2,
    ManufacturerString = 3,
    ProductString = 4,
};

// Tells its owner when a HID device arrives (attached, when the device passes the attach filter)
// or goes away (detached, when the path passes the detach filter). One notification source per
// process feeds every watcher; each watcher handles its events in its own thread.
class HID_PORT_LIBRARY_EXPORT UsbHidDeviceWatcher : public QObject
{
    Q_OBJECT

public:
    explicit UsbHidDeviceWatcher(QObject *parent = nullptr);
    ~UsbHidDeviceWatcher() override;

    // A non-null value sets the entry for param; a null value removes it.
    void setAttachFilter(UsbHidDeviceFilterParam param, const QVariant &value);
    void setDetachFilter(const QString &path);

    // Starts the process's notification source once, as the first watcher does.
    static void init();
    static QList<QPointer<UsbHidDeviceWatcher>> getWatchers();

    // Posts an arrival or removal of path to every live watcher. Every notification source of
    // the process reports through here.
    static void postDeviceEvent(const QString &path, bool arrival);

    static QList<QPointer<UsbHidDeviceWatcher>> watchers;
    static bool isInitialized;

signals:
    void attached(const UsbHidDeviceInfo &deviceInfo);
    void detached(const QString &path);

protected:
    bool event(QEvent *event) override;

private:
    static void registerDeviceNotification();
    static void registerWatcher(UsbHidDeviceWatcher *watcher);
    static void unregisterWatcher(UsbHidDeviceWatcher *watcher);

    bool filter(const UsbHidDeviceInfo &info) const;
    bool filter(UsbHidDeviceFilterParam param, const QVariant &value) const;
    bool passesDetachFilter(const QString &path) const;

    QMap<UsbHidDeviceFilterParam, QVariant> m_attachFilter;
    QStringList m_detachFilter;
};
