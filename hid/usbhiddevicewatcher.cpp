/*
 * Spreads system notifications about HID devices to the watcher objects of the process. The first
 * watcher starts the notification source through init(), and each watcher then adds itself to the
 * shared list. The source calls postDeviceEvent(), which queues one event per live watcher. Each
 * watcher's event() later runs in its own thread, looks up an arrived device, applies the filters
 * and emits attached or detached. A mutex guards the list and the start flag, while the filters
 * belong to one watcher and are not locked.
 */
#include "usbhiddevicewatcher.h"

#include "hidlogging.h"
#include "usbhiddeviceevent.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

#ifdef Q_OS_WIN
#include <qt_windows.h>

#include <dbt.h>

#include <string>
#else
#include "hiddevicenotificationsource.h"
#endif

// The code here touches both statics only with watcherMutex() held; getWatchers() gives a copy
// taken under that lock.
QList<QPointer<UsbHidDeviceWatcher>> UsbHidDeviceWatcher::watchers;
bool UsbHidDeviceWatcher::isInitialized = false;

namespace {

// Guards the watcher list and the one-time start of the notification source; posting under it
// keeps a watcher from being destroyed between the look-up and the post.
QMutex &watcherMutex()
{
    // Built on first use, so it is ready even for a watcher created during static initialisation.
    static QMutex mutex;
    return mutex;
}

// Bool, QChar and floating-point types are left out, so sameValue() compares them with the
// ordinary QVariant equality.
bool isIntegral(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

bool isUnsigned(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// Integers compare by value whatever their type, so a filter set with an int matches the
// u16 vendor id of an info.
bool sameValue(const QVariant &stored, const QVariant &value)
{
    if (!isIntegral(stored) || !isIntegral(value))
        return stored == value;
    // Signs are settled first because converting a negative number to unsigned wraps it. An int of
    // -1 would otherwise equal the quint64 18446744073709551615; here only one side is negative,
    // so the result is false. An int of 4660 and a quint16 of 4660 are both non-negative and match
    // in the unsigned comparison.
    const bool storedNegative = !isUnsigned(stored) && stored.toLongLong() < 0;
    const bool valueNegative = !isUnsigned(value) && value.toLongLong() < 0;
    if (storedNegative || valueNegative)
        return storedNegative && valueNegative && stored.toLongLong() == value.toLongLong();
    return stored.toULongLong() == value.toULongLong();
}

#ifdef Q_OS_WIN
// The HID device-interface class.
const GUID kHidInterfaceClass
        = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

LRESULT CALLBACK deviceWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Other device-change messages may carry no data, hence the test of lParam before it is used
    // as a pointer.
    if (message == WM_DEVICECHANGE
        && (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE) && lParam) {
        const auto *header = reinterpret_cast<const DEV_BROADCAST_HDR *>(lParam);
        // Only the header is common to all broadcast structures, so the type has to be checked
        // before casting to the larger one that holds the name.
        if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
            const auto *device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W *>(header);
            UsbHidDeviceWatcher::postDeviceEvent(QString::fromWCharArray(device->dbcc_name),
                                                 wParam == DBT_DEVICEARRIVAL);
        }
    }
    // Handled messages are passed on as well. The default procedure also answers the creation
    // messages, without which the window could not be created.
    return DefWindowProcW(window, message, wParam, lParam);
}
#endif

} // namespace

UsbHidDeviceWatcher::UsbHidDeviceWatcher(QObject *parent)
    : QObject(parent)
{
    // The two calls lock the same non-recursive mutex one after the other; nesting them would
    // deadlock.
    init();
    registerWatcher(this);
}

UsbHidDeviceWatcher::~UsbHidDeviceWatcher()
{
    // Waits for a post in progress. Afterwards no new event can be addressed to this object, and
    // QObject's destructor drops those still queued.
    unregisterWatcher(this);
}

void UsbHidDeviceWatcher::setAttachFilter(UsbHidDeviceFilterParam param, const QVariant &value)
{
    if (value.isNull())
        m_attachFilter.remove(param);
    else
        m_attachFilter.insert(param, value);
}

void UsbHidDeviceWatcher::setDetachFilter(const QString &path)
{
    // Paths add up over several calls; while the list is empty, every removal is reported.
    m_detachFilter.append(path);
}

void UsbHidDeviceWatcher::init()
{
    QMutexLocker locker(&watcherMutex());
    if (isInitialized)
        return;
    // Runs with the mutex held, so a source must not call postDeviceEvent() synchronously from
    // here. A source reporting from another thread simply waits until the lock is released.
    registerDeviceNotification();
    // Set whatever the outcome: a failed registration is logged and not tried again.
    isInitialized = true;
}

QList<QPointer<UsbHidDeviceWatcher>> UsbHidDeviceWatcher::getWatchers()
{
    QMutexLocker locker(&watcherMutex());
    return watchers;
}

void UsbHidDeviceWatcher::postDeviceEvent(const QString &path, bool arrival)
{
    const QEvent::Type type
            = arrival ? UsbHidDeviceEvent::arrivalType() : UsbHidDeviceEvent::removalType();
    QMutexLocker locker(&watcherMutex());
    const QList<QPointer<UsbHidDeviceWatcher>> targets = watchers;
    for (const QPointer<UsbHidDeviceWatcher> &watcher : targets) {
        if (watcher)
            QCoreApplication::postEvent(watcher, new UsbHidDeviceEvent(type, path),
                                        Qt::NormalEventPriority);
    }
}

void UsbHidDeviceWatcher::registerDeviceNotification()
{
#ifdef Q_OS_WIN
    // The procedure's address makes the class name unique per loaded copy of the library.
    const QString className = QStringLiteral("UsbHidDeviceWatcher")
            + QString::number(reinterpret_cast<quintptr>(&deviceWindowProcedure));
    const std::wstring name = className.toStdWString();

    HMODULE module = nullptr;
    // Finds the module that contains the procedure, which is the library rather than the
    // executable when the code sits in a DLL. The reference count stays unchanged, so nothing has
    // to be released.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS
                               | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&deviceWindowProcedure), &module);

    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = deviceWindowProcedure;
    windowClass.hInstance = module;
    windowClass.lpszClassName = name.c_str();
    RegisterClassExW(&windowClass);

    // A message-only window is never shown and gets no broadcasts, which is why it registers for
    // notifications explicitly. Its messages are handled by the thread that creates it, so the
    // thread of the first init() call must keep running a message loop.
    HWND window = CreateWindowExW(0, name.c_str(), name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, module, nullptr);

    DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kHidInterfaceClass;
    // Failure is not reported to the caller: watchers can still be created but receive no events
    // from this source.
    if (!window || !RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE)) {
        qCDebug(lcHid) << "Unable to register for device notifications.";
    }
#else
    if (HidDeviceNotificationSource::start() == HidDeviceNotificationSource::Kind::None)
        qCDebug(lcHid) << "Unable to register for device notifications.";
#endif
}

void UsbHidDeviceWatcher::registerWatcher(UsbHidDeviceWatcher *watcher)
{
    QMutexLocker locker(&watcherMutex());
    watchers.append(QPointer<UsbHidDeviceWatcher>(watcher));
}

void UsbHidDeviceWatcher::unregisterWatcher(UsbHidDeviceWatcher *watcher)
{
    QMutexLocker locker(&watcherMutex());
    // Called from the watcher's destructor while its QPointer is still set, hence the comparison
    // by address. Entries already null are cleared along the way.
    watchers.removeIf([watcher](const QPointer<UsbHidDeviceWatcher> &entry) {
        return entry.isNull() || entry.data() == watcher;
    });
}

bool UsbHidDeviceWatcher::event(QEvent *event)
{
    // The types are assigned at run time, so they cannot be switch labels. The casts below rely on
    // these types being used only for UsbHidDeviceEvent.
    if (event->type() == UsbHidDeviceEvent::arrivalType()) {
        const UsbHidDeviceInfo info
                = UsbHidDeviceInfo::getFromPath(static_cast<UsbHidDeviceEvent *>(event)->getPath());
        // A device gone again before this runs gives a null info, which no filter passes.
        if (filter(info))
            emit attached(info);
        // The event counts as handled even when the filter turned the device down.
        return true;
    }
    if (event->type() == UsbHidDeviceEvent::removalType()) {
        // Only the path is reported, since a removed device can no longer be enumerated for its
        // details.
        const QString path = static_cast<UsbHidDeviceEvent *>(event)->getPath();
        if (passesDetachFilter(path)) {
            m_detachFilter.removeAll(path);
            emit detached(path);
        }
        return true;
    }
    return QObject::event(event);
}

// With "/dev/hidraw3" in the list, "/dev/HIDRAW3" passes and "/dev/hidraw4" does not. An empty
// path passes any list.
bool UsbHidDeviceWatcher::passesDetachFilter(const QString &path) const
{
    return m_detachFilter.isEmpty() || path.isEmpty()
            || m_detachFilter.contains(path, Qt::CaseInsensitive);
}

bool UsbHidDeviceWatcher::filter(const UsbHidDeviceInfo &info) const
{
    // Without this check a watcher with no attach filter would report a device that was not found.
    if (info.isNull())
        return false;
    // All entries must match. The ids are wrapped as quint16, which sameValue() can compare with
    // an int given to setAttachFilter().
    return filter(UsbHidDeviceFilterParam::VendorId, QVariant::fromValue(info.getVendorId()))
            && filter(UsbHidDeviceFilterParam::ProductId, QVariant::fromValue(info.getProductId()))
            && filter(UsbHidDeviceFilterParam::ManufacturerString,
                      QVariant(info.getManufacturerString()))
            && filter(UsbHidDeviceFilterParam::ProductString, QVariant(info.getProductString()))
            && filter(UsbHidDeviceFilterParam::SerialNumber, QVariant(info.getSerialNumber()));
}

bool UsbHidDeviceWatcher::filter(UsbHidDeviceFilterParam param, const QVariant &value) const
{
    // A parameter without an entry accepts any value, so a filter with only VendorId set ignores
    // the other four.
    const auto entry = m_attachFilter.constFind(param);
    return entry == m_attachFilter.constEnd() || sameValue(entry.value(), value);
}
