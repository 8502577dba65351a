/*
 * Passes the HID calls on to hidapi, most of them unchanged. On Linux, numbered strings and the
 * report descriptor take another way: the handle is traced to its hidraw node, and HidrawSysfs and
 * UsbStringDescriptorReader work from there. On Windows, the input report length comes from the
 * system's HID capabilities, through a second, short-lived handle on the same path.
 */
#include "hidapibackend.h"

#ifdef Q_OS_LINUX
#include "hidrawsysfs.h"
#include "usbstringdescriptorreader.h"

#include <QString>

#include <cstring>
#endif

#ifdef Q_OS_WIN
#include <QString>

#include <qt_windows.h>

#include <hidsdi.h>

#include <string>
#endif

namespace {

#ifdef Q_OS_LINUX
// The hidraw node the handle was opened on ("/dev/hidrawN"), empty when hidapi cannot say.
QString devnodeOf(hid_device *device)
{
    // The info belongs to hidapi and lives with the device, so it is not freed here; the path is
    // copied into the result.
    hid_device_info *info = device ? hid_get_device_info(device) : nullptr;
    return info && info->path ? QString::fromUtf8(info->path) : QString();
}
#endif

} // namespace

hid_device_info *HidapiBackend::enumerate(unsigned short vendorId, unsigned short productId)
{
    return hid_enumerate(vendorId, productId);
}

void HidapiBackend::freeEnumeration(hid_device_info *devices)
{
    hid_free_enumeration(devices);
}

hid_device *HidapiBackend::openPath(const char *path)
{
    return hid_open_path(path);
}

void HidapiBackend::close(hid_device *device)
{
    hid_close(device);
}

int HidapiBackend::write(hid_device *device, const unsigned char *data, size_t length)
{
    return hid_write(device, data, length);
}

int HidapiBackend::read(hid_device *device, unsigned char *data, size_t length)
{
    return hid_read(device, data, length);
}

int HidapiBackend::readTimeout(hid_device *device, unsigned char *data, size_t length,
                               int milliseconds)
{
    return hid_read_timeout(device, data, length, milliseconds);
}

int HidapiBackend::setNonblocking(hid_device *device, int nonblock)
{
    return hid_set_nonblocking(device, nonblock);
}

int HidapiBackend::sendFeatureReport(hid_device *device, const unsigned char *data, size_t length)
{
    return hid_send_feature_report(device, data, length);
}

int HidapiBackend::getFeatureReport(hid_device *device, unsigned char *data, size_t length)
{
    return hid_get_feature_report(device, data, length);
}

int HidapiBackend::getManufacturerString(hid_device *device, wchar_t *string, size_t maxlen)
{
    return hid_get_manufacturer_string(device, string, maxlen);
}

int HidapiBackend::getProductString(hid_device *device, wchar_t *string, size_t maxlen)
{
    return hid_get_product_string(device, string, maxlen);
}

int HidapiBackend::getSerialNumberString(hid_device *device, wchar_t *string, size_t maxlen)
{
    return hid_get_serial_number_string(device, string, maxlen);
}

// Returns 0 with a terminated string, or -1. On Linux the text is found in steps: handle to hidraw
// node, node to USB bus and address, and these with the index to the string.
int HidapiBackend::getIndexedString(hid_device *device, int index, wchar_t *string, size_t maxlen)
{
#ifdef Q_OS_LINUX
    // hidapi's hidraw back end has no way to numbered strings; read them from the USB device
    // that carries the hidraw node.
    if (!device || !string || maxlen == 0)
        return -1;
    int bus = 0;
    int address = 0;
    if (!HidrawSysfs().usbBusAndAddress(devnodeOf(device), &bus, &address))
        return -1;
    const QString text = UsbStringDescriptorReader::read(bus, address, index);
    // Only a null text counts as a failure; an empty one is returned as an empty string.
    if (text.isNull())
        return -1;
    // Keeps one place for the terminator: a text of 20 units with maxlen 8 is cut to 7.
    const qsizetype count = qMin<qsizetype>(text.size(), qsizetype(maxlen) - 1);
    // On Linux a wchar_t holds a whole code point, so a surrogate pair becomes one character.
    const int written = text.left(count).toWCharArray(string);
    // toWCharArray does not terminate its output. The end is at the returned length, which is
    // below count when surrogate pairs were joined.
    string[written] = L'\0';
    return 0;
#else
    return hid_get_indexed_string(device, index, string, maxlen);
#endif
}

const wchar_t *HidapiBackend::error(hid_device *device)
{
    return hid_error(device);
}

// Returns the number of bytes copied, or -1 when the descriptor cannot be had, which on systems
// other than Linux is always the case.
int HidapiBackend::getReportDescriptor(hid_device *device, unsigned char *buffer, size_t size)
{
#ifdef Q_OS_LINUX
    if (!device || !buffer)
        return -1;
    const QByteArray descriptor = HidrawSysfs().reportDescriptor(devnodeOf(device));
    if (descriptor.isEmpty())
        return -1;
    // A small buffer gets the start of the descriptor: 200 bytes into 64 return 64.
    const size_t count = qMin(size, size_t(descriptor.size()));
    std::memcpy(buffer, descriptor.constData(), count);
    return int(count);
#else
    Q_UNUSED(device)
    Q_UNUSED(buffer)
    Q_UNUSED(size)
    return -1;
#endif
}

#ifdef Q_OS_WIN
// Gives the longest input report without its id byte, or 0 when the length cannot be found out.
int HidapiBackend::getMaxInputReportLength(hid_device *device)
{
    // The system's HID capabilities count the report id byte in every input report.
    hid_device_info *info = device ? hid_get_device_info(device) : nullptr;
    if (!info || !info->path)
        return 0;
    const std::wstring path = QString::fromUtf8(info->path).toStdWString();
    // Access 0 is enough for querying the device, and the share flags let this open succeed beside
    // the handle hidapi already holds.
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    int length = 0;
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (HidD_GetPreparsedData(file, &preparsed)) {
        HIDP_CAPS caps = {};
        // Takes off the id byte, so a reported 65 gives 64. The check for more than 0 keeps a
        // device without input reports at 0 instead of -1.
        if (HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS && caps.InputReportByteLength > 0)
            length = int(caps.InputReportByteLength) - 1;
        // The preparsed data is allocated by the system and has to be released whether or not the
        // capabilities could be read.
        HidD_FreePreparsedData(preparsed);
    }
    CloseHandle(file);
    return length;
}
#endif
