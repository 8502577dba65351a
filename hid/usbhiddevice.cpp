/*
 * Wraps a single HID handle and turns the C-style results of the backend into Qt values. Apart
 * from the report length query, device access goes through HidBackend::current(). A non-null
 * m_handle is what "open" means: open() sets it, close() resets it, and the methods that need a
 * device check it first. Both read() overloads pass their result through takeRead(), which also
 * keeps the flag behind lastReadFailed().
 */
#include "usbhiddevice.h"

#include "hidbackend.h"
#include "hidmaxreportlength.h"
#include "usbhiddeviceinfo.h"

#include <hidapi.h>

namespace {

// Texts read from a device are taken into buffers of this many wide characters.
constexpr size_t kStringBufferLength = 256;

using StringReader = int (HidBackend::*)(hid_device *, wchar_t *, size_t);

// Shared by the three fixed device texts; reader selects the backend method to call. A closed
// device or a negative result gives a null text.
QString readString(hid_device *handle, StringReader reader)
{
    if (!handle)
        return QString();
    wchar_t buffer[kStringBufferLength] = {};
    if ((HidBackend::current()->*reader)(handle, buffer, kStringBufferLength) < 0)
        return QString();
    // The conversion below stops at the first terminator, so one is forced into the last place in
    // case the text filled the buffer. At most 255 wide characters survive.
    buffer[kStringBufferLength - 1] = L'\0';
    return QString::fromWCharArray(buffer);
}

} // namespace

UsbHidDevice::UsbHidDevice(QObject *parent)
    : QObject(parent)
{ }

UsbHidDevice::~UsbHidDevice()
{
    close();
}

bool UsbHidDevice::open(const QString &path)
{
    // Opening over a live handle would lose it without closing it; call close() first to switch to
    // another path.
    if (m_handle)
        return path == m_path;
    m_handle = HidBackend::current()->openPath(path.toLocal8Bit().constData());
    if (!m_handle)
        return false;
    // Recorded only after success, so a failed open leaves the path empty.
    m_path = path;
    return true;
}

bool UsbHidDevice::open(const UsbHidDeviceInfo &info)
{
    return open(info.getPath());
}

void UsbHidDevice::close()
{
    // Skipping the backend for a null handle makes a repeated close() harmless, including the one
    // from the destructor.
    if (m_handle)
        HidBackend::current()->close(m_handle);
    m_handle = nullptr;
    m_path.clear();
}

bool UsbHidDevice::isOpen() const
{
    return m_handle != nullptr;
}

int UsbHidDevice::write(const QByteArray &data)
{
    return write(reinterpret_cast<const uchar *>(data.constData()), size_t(data.size()));
}

int UsbHidDevice::write(const uchar *data, size_t length)
{
    if (!m_handle)
        return -1;
    return HidBackend::current()->write(m_handle, data, length);
}

// Sorts a read result into three cases: negative sets the failure flag, 0 means no report came and
// clears it, and a positive count cuts the buffer to the bytes received. A result of 5 for a
// 64-byte buffer gives 5 bytes.
QByteArray UsbHidDevice::takeRead(QByteArray buffer, int result)
{
    m_lastReadFailed = result < 0;
    if (result <= 0)
        return QByteArray();
    // Never trust a count beyond the buffer handed over.
    buffer.truncate(qMin<qsizetype>(result, buffer.size()));
    return buffer;
}

QByteArray UsbHidDevice::read(size_t size)
{
    // Set before the early return, so reading a closed device counts as a failure while asking an
    // open one for 0 bytes does not.
    m_lastReadFailed = !m_handle;
    if (!m_handle || size == 0)
        return QByteArray();
    QByteArray buffer(qsizetype(size), '\0');
    const int result = HidBackend::current()->read(
            m_handle, reinterpret_cast<unsigned char *>(buffer.data()), size);
    return takeRead(buffer, result);
}

QByteArray UsbHidDevice::read(size_t size, int timeoutMs)
{
    m_lastReadFailed = !m_handle;
    if (!m_handle || size == 0)
        return QByteArray();
    QByteArray buffer(qsizetype(size), '\0');
    const int result = HidBackend::current()->readTimeout(
            m_handle, reinterpret_cast<unsigned char *>(buffer.data()), size, timeoutMs);
    return takeRead(buffer, result);
}

int UsbHidDevice::sendFeature(const QByteArray &data)
{
    return sendFeature(reinterpret_cast<const uchar *>(data.constData()), size_t(data.size()));
}

int UsbHidDevice::sendFeature(const uchar *data, size_t length)
{
    if (!m_handle)
        return -1;
    return HidBackend::current()->sendFeatureReport(m_handle, data, length);
}

// The buffer has one extra byte because the report id travels in front of the data. For size 8 the
// backend gets 9 bytes; a result of 9 yields 8 data bytes, a result of 4 yields 3, and a result of
// 1 yields an empty array. lastReadFailed() is not affected.
QByteArray UsbHidDevice::getFeature(uchar reportId, size_t size)
{
    if (!m_handle)
        return QByteArray();
    QByteArray buffer(qsizetype(size) + 1, '\0');
    buffer[0] = char(reportId);
    const int result = HidBackend::current()->getFeatureReport(
            m_handle, reinterpret_cast<unsigned char *>(buffer.data()), size_t(buffer.size()));
    if (result <= 0)
        return QByteArray();
    // The count includes the report id byte; a device may return a shorter report than asked,
    // and only what it returned is data.
    const qsizetype received = qMin<qsizetype>(result, buffer.size());
    return buffer.mid(1, received - 1);
}

QString UsbHidDevice::getManufacturer()
{
    return readString(m_handle, &HidBackend::getManufacturerString);
}

QString UsbHidDevice::getProduct()
{
    return readString(m_handle, &HidBackend::getProductString);
}

QString UsbHidDevice::getSerialNumber()
{
    return readString(m_handle, &HidBackend::getSerialNumberString);
}

// Works like readString(), but the extra index argument does not fit the StringReader signature.
QString UsbHidDevice::getStringDescriptor(int index)
{
    if (!m_handle)
        return QString();
    wchar_t buffer[kStringBufferLength] = {};
    if (HidBackend::current()->getIndexedString(m_handle, index, buffer, kStringBufferLength) < 0)
        return QString();
    buffer[kStringBufferLength - 1] = L'\0';
    return QString::fromWCharArray(buffer);
}

bool UsbHidDevice::lastReadFailed() const
{
    return m_lastReadFailed;
}

bool UsbHidDevice::isAccessDenied(const QString &path)
{
    return HidBackend::current()->accessDenied(path.toLocal8Bit().constData());
}

int UsbHidDevice::getMaxReportLength()
{
    return m_handle ? hid_get_max_report_length(m_handle) : 0;
}

QString UsbHidDevice::getSystemPath() const
{
    return m_path;
}

QString UsbHidDevice::getLastError()
{
    // The handle is passed on even when it is null, so this can also be called while the device is
    // closed.
    const wchar_t *text = HidBackend::current()->error(m_handle);
    return text ? QString::fromWCharArray(text) : QString();
}

bool UsbHidDevice::enableBlocking()
{
    // The argument is a non-blocking flag, so 0 makes read() without a timeout wait for a report.
    // A closed device gives false.
    return m_handle && HidBackend::current()->setNonblocking(m_handle, 0) != -1;
}

bool UsbHidDevice::disableBlocking()
{
    // With no report waiting, read() then returns an empty array at once, and lastReadFailed()
    // stays false.
    return m_handle && HidBackend::current()->setNonblocking(m_handle, 1) != -1;
}
