#include "link/transport/hidcontroller.h"

#include "base/logging.h"
#include "base/statustable.h"
#include "usbhiddevice.h"
#include "usbhiddeviceinfo.h"
#include "usbhiddevicewatcher.h"

#include <QtEndian>

#include <hidapi.h>

#include <atomic>
#include <cstring>

namespace {

// The longest feature-list record text one string descriptor read can bring (the HID library
// reads texts into 256 wide characters), behind the list's 4-byte total-length field.
constexpr uint32_t kMaxFeatureListLength = 4 + 255;

// hidapi is initialised by the first transport and released by the last, so that a second
// transport of the process (tests, a second holder) never pulls it away from the first.
std::atomic<int> s_hidUsers{0};

void acquireHidLibrary()
{
    if (s_hidUsers.fetch_add(1) == 0)
        hid_init();
}

void releaseHidLibrary()
{
    if (s_hidUsers.fetch_sub(1) == 1)
        hid_exit();
}

QString serialText(const char *field, size_t width)
{
    return QString::fromLatin1(field, qsizetype(qstrnlen(field, uint(width))));
}

// Latin-1 text into a fixed field; the rest of the field stays zero.
void copyLatin1(char *field, size_t maxLength, const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    std::memcpy(field, bytes.constData(), qMin(size_t(bytes.size()), maxLength));
}

QString inUseText(const QString &serial)
{
    return QStringLiteral("The probe %1 is in use by another program.").arg(serial);
}

uint32_t hexValue(const QString &text)
{
    bool ok = false;
    const uint value = text.trimmed().toUInt(&ok, 16);
    return ok ? value : 0;
}

} // namespace

HidController *HidController::s_instance = nullptr;

HidController *HidController::instance()
{
    if (!s_instance)
        s_instance = new HidController;
    return s_instance;
}

void HidController::destroyInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

HidController::HidController(QObject *parent)
    : Communication(kDefaultPacketSize, kWindowFullSizeReports, parent)
    , m_device(new UsbHidDevice(this))
    , m_watcher(new UsbHidDeviceWatcher(this))
{
    // Connected once for the transport's life: the slots themselves check that an arrival or
    // removal concerns the followed probe.
    connect(m_watcher, &UsbHidDeviceWatcher::attached, this, &HidController::deviceAttached);
    connect(m_watcher, &UsbHidDeviceWatcher::detached, this, &HidController::deviceDetached);
    acquireHidLibrary();
}

HidController::~HidController()
{
    closeDevice();
    delete m_device;
    delete m_watcher;
    releaseHidLibrary();
}

QString HidController::lastError() const
{
    QMutexLocker lock(&m_followMutex);
    return m_lastError;
}

void HidController::setLastError(const QString &text)
{
    QMutexLocker lock(&m_followMutex);
    m_lastError = text;
}

QString HidController::followedSerial() const
{
    QMutexLocker lock(&m_followMutex);
    return m_followedSerial;
}

bool HidController::isPresent() const
{
    QMutexLocker lock(&m_followMutex);
    return m_present;
}

bool HidController::isReady()
{
    return true;
}

bool HidController::isLoaded()
{
    return true;
}

int HidController::reservedOperation()
{
    return 0;
}

bool HidController::open(const TSelectedDevice &device, int link)
{
    Q_UNUSED(link); // one HID interface carries both kinds of link
    const QString serial = serialText(device.serialNumber, sizeof device.serialNumber);
    // Whatever was open before ends here: a failed open must not leave a link to a probe the
    // caller did not ask for.
    closeDevice();
    const QList<UsbHidDeviceInfo> devices
            = UsbHidDeviceInfo::enumerate(kProbeVendorId, device.productId);
    for (const UsbHidDeviceInfo &info : devices) {
        if (info.getSerialNumber() != serial)
            continue;
        {
            QMutexLocker lock(&m_followMutex);
            if (m_followedSerial == serial)
                m_followedPath = info.getPath();
        }
        return openDevice(info.getPath(), serial);
    }
    setLastError(
            QStringLiteral("No probe with serial number %1 is attached over USB.").arg(serial));
    qCDebug(coredllCategory).noquote() << lastError();
    return false;
}

bool HidController::openDevice(const QString &path, const QString &serial)
{
    if (!m_device->open(path)) {
        setLastError(openFailure(path, serial));
        qCWarning(coredllCategory).noquote() << lastError();
        return false;
    }
    if (m_lock.tryLock(path) == HidDeviceLock::Result::Busy) {
        m_device->close();
        setLastError(inUseText(serial));
        qCWarning(coredllCategory).noquote() << lastError();
        return false;
    }
    const int reportLength = m_device->getMaxReportLength();
    if (reportLength < kMinimumReportLength) {
        closeDevice();
        setLastError(QStringLiteral("The probe %1 at %2 gives input reports of %3 bytes; its link "
                                    "needs at least %4.")
                             .arg(serial, path)
                             .arg(reportLength)
                             .arg(kMinimumReportLength));
        qCWarning(coredllCategory).noquote() << lastError();
        return false;
    }
    if (reportLength > kMaximumReportLength) {
        closeDevice();
        setLastError(QStringLiteral("The probe %1 at %2 gives input reports of %3 bytes; its link "
                                    "takes at most %4.")
                             .arg(serial, path)
                             .arg(reportLength)
                             .arg(kMaximumReportLength));
        qCWarning(coredllCategory).noquote() << lastError();
        return false;
    }
    m_packetSize = reportLength;
    m_window = reportLength == kFullSizeReportLength ? kWindowFullSizeReports : kWindowOtherReports;
    m_linkOpen = true;
    setLastError(QString());
    return true;
}

QString HidController::openFailure(const QString &path, const QString &serial) const
{
    if (UsbHidDevice::isAccessDenied(path)) {
        return QStringLiteral("The probe %1 at %2 cannot be opened: this user has no access to "
                              "it. Install the udev rule \"%3\" (cmake --install puts it in "
                              "place, see README), then plug the probe in again.")
                .arg(serial, path, QLatin1String(kUdevRuleFileName));
    }
    const QString reason = m_device->getLastError();
    return QStringLiteral("The probe %1 at %2 cannot be opened%3")
            .arg(serial, path,
                 reason.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + reason);
}

void HidController::closeDevice()
{
    m_lock.unlock();
    m_device->close();
    m_linkOpen = false;
    forgetOutOfStep();
}

int HidController::write(QByteArray data, bool flag)
{
    Q_UNUSED(flag);
    if (!m_device->isOpen())
        return 0;
    // The probe declares no numbered reports: report id 0 goes in front of every packet.
    data.prepend('\0');
    return m_device->write(data);
}

void HidController::applySettings(const UsbLinkSettings &settings)
{
    m_readTimeoutMs = settings.readTimeoutMs;
    setExchangeTimeoutMs(settings.exchangeTimeoutMs);
}

int HidController::read(QByteArray &into, int length)
{
    if (!m_device->isOpen())
        return -1;
    forever {
        const QByteArray report = m_device->read(size_t(m_packetSize), m_readTimeoutMs);
        // A failed read (not a time-out) means the device has gone.
        if (m_device->lastReadFailed())
            return -1;
        into.append(report);
        if (report.isEmpty() || into.size() >= length)
            return int(into.size());
    }
}

int HidController::discardReceived()
{
    if (!m_device->isOpen())
        return 0;
    // Reports already queued come back at once; the first read that finds none ends the loop.
    // The kernel queues a bounded number of reports, the guard bounds a device that never stops.
    constexpr int kMostReportsDropped = 1024;
    int dropped = 0;
    while (dropped < kMostReportsDropped) {
        const QByteArray report = m_device->read(size_t(m_packetSize), 0);
        if (report.isEmpty() || m_device->lastReadFailed())
            break;
        ++dropped;
    }
    return dropped;
}

bool HidController::isOpen()
{
    return m_device->isOpen();
}

void HidController::close()
{
    closeDevice();
}

void HidController::configure(int option, QStringList values)
{
    if (option != kConfigureFollowedSerial)
        return;
    const QString serial = values.value(0);
    // The filter lives with the watcher in the transport's thread; the slots check the same
    // identity, so an arrival handled before the filter is set changes nothing.
    QMetaObject::invokeMethod(m_watcher, [watcher = m_watcher, serial] {
        watcher->setAttachFilter(UsbHidDeviceFilterParam::SerialNumber, serial);
        watcher->setAttachFilter(UsbHidDeviceFilterParam::VendorId, kProbeVendorId);
        watcher->setAttachFilter(UsbHidDeviceFilterParam::ProductId, kProbeProductId);
    });

    QString path;
    const QList<UsbHidDeviceInfo> devices
            = UsbHidDeviceInfo::enumerate(kProbeVendorId, kProbeProductId);
    for (const UsbHidDeviceInfo &info : devices) {
        if (info.getSerialNumber() == serial) {
            path = info.getPath();
            break;
        }
    }
    QMutexLocker lock(&m_followMutex);
    m_following = true;
    m_followedSerial = serial;
    m_followedPath = path;
    m_present = !path.isEmpty();
}

void HidController::deviceAttached(const UsbHidDeviceInfo &info)
{
    if (info.getVendorId() != kProbeVendorId || info.getProductId() != kProbeProductId)
        return;
    QMutexLocker lock(&m_followMutex);
    if (!m_following || info.getSerialNumber() != m_followedSerial)
        return;
    m_followedPath = info.getPath();
    m_present = true;
    qCDebug(coredllCategory).noquote()
            << QStringLiteral("USB probe %1 attached at %2").arg(m_followedSerial, m_followedPath);
}

void HidController::deviceDetached(const QString &path)
{
    QMutexLocker lock(&m_followMutex);
    if (!m_following || path.compare(m_followedPath, Qt::CaseInsensitive) != 0)
        return;
    // The open device stays open: an exchange may be running on another thread, and its next
    // write or read fails on the vanished device.
    m_present = false;
    qCDebug(coredllCategory).noquote()
            << QStringLiteral("USB probe %1 removed from %2").arg(m_followedSerial, path);
}

DEVICE_LINK_STATE HidController::getLinkState(TSelectedDevice &device)
{
    Q_UNUSED(device);
    QString path;
    {
        QMutexLocker lock(&m_followMutex);
        if (!m_present)
            return DEVICE_LINK_CLOSED;
        path = m_followedPath;
    }
    if (m_linkOpen)
        return DEVICE_LINK_AVAILABLE;
    UsbHidDevice trial;
    if (!trial.open(path) || HidDeviceLock::isHeldElsewhere(path))
        return DEVICE_LINK_BLOCKED;
    return DEVICE_LINK_AVAILABLE;
}

int HidController::scan(QList<ProgDeviceListItem> &found, uint16_t productId)
{
    const QList<UsbHidDeviceInfo> devices = UsbHidDeviceInfo::enumerate(kProbeVendorId, productId);
    qCDebug(coredllCategory).noquote()
            << QStringLiteral("Number of USB HID devices: %1").arg(devices.size());
    // The scan opens each probe through the transport's own device, which ends an open link.
    if (!devices.isEmpty())
        closeDevice();
    setLastError(QString());

    int result = 0;
    QStringList errors;
    for (const UsbHidDeviceInfo &info : devices) {
        const QString serial = info.getSerialNumber();
        QString error;
        if (!m_device->open(info.getPath()))
            error = openFailure(info.getPath(), serial);
        else if (HidDeviceLock::isHeldElsewhere(info.getPath()))
            error = inUseText(serial);
        if (!error.isEmpty()) {
            m_device->close();
            qCWarning(coredllCategory).noquote() << error;
            errors << error;
            result = Status::DeviceScanFailed;
            continue;
        }
        const ProgDeviceListItem item = scanItem(info, productId);
        m_device->close();
        if (!found.contains(item))
            found.append(item);
    }
    setLastError(errors.join(QLatin1Char('\n')));
    return result;
}

ProgDeviceListItem HidController::scanItem(const UsbHidDeviceInfo &info, uint16_t productId)
{
    TScanInfo scanInfo;
    std::memset(&scanInfo, 0, sizeof scanInfo);
    scanInfo.vendorId = qToLittleEndian(info.getVendorId());
    scanInfo.productId = qToLittleEndian(info.getProductId());
    copyLatin1(scanInfo.serialNumber, sizeof scanInfo.serialNumber, info.getSerialNumber());
    QString name = info.getProductString();
    name.remove(QLatin1String(kProductNameMarker), Qt::CaseSensitive);
    // One byte stays zero so that the name reads as a terminated text.
    copyLatin1(scanInfo.deviceName, sizeof scanInfo.deviceName - 1, name);

    // Only a probe in normal mode carries the registered host and the feature list.
    if (productId != kProbeProductId)
        return ProgDeviceListItem(scanInfo);

    qToLittleEndian(hexValue(m_device->getStringDescriptor(kRegisteredHostDescriptor)),
                    scanInfo.registeredHost);
    ProgDeviceListItem item(scanInfo);
    const uint32_t length = hexValue(m_device->getStringDescriptor(kFeatureListLengthDescriptor));
    if (length > kMaxFeatureListLength) {
        qCWarning(coredllCategory).noquote()
                << QStringLiteral("The probe %1 announces a feature list of %2 bytes; no string "
                                  "descriptor carries more than %3. The list is left out.")
                           .arg(info.getSerialNumber())
                           .arg(length)
                           .arg(kMaxFeatureListLength);
        return item;
    }
    QByteArray list(4, '\0');
    qToLittleEndian(length, list.data());
    list += m_device->getStringDescriptor(kFeatureListDescriptor).toLatin1();
    // Records with trailing zero bytes lose them on the way through a text; the length restores
    // them.
    list = list.leftJustified(qsizetype(length), '\0', true);
    item.setHardwareFeatureList(list);
    return item;
}
