/*
 * Reads one string descriptor straight from a USB device found by bus number and address. Each
 * read() call creates its own libusb context, opens the device, fetches the text and tears
 * everything down again, so no USB state is kept between calls. Failures give a null text.
 */
#include "usbstringdescriptorreader.h"

#include "hidlogging.h"

#include <libusb.h>

#include <atomic>

namespace {

// USB 2.0, 9.6.7: a string descriptor is at most 255 bytes: bLength, bDescriptorType (3), then
// UTF-16LE code units; descriptor 0 lists the language ids instead.
constexpr int kMaxStringDescriptorSize = 255;
constexpr uint8_t kStringDescriptorType = LIBUSB_DT_STRING;

// The flag is shared by all kinds of failure, so only the first one in the process is logged. The
// atomic exchange lets a single thread win.
void warnOnce(const char *what, int code)
{
    static std::atomic_bool warned{false};
    if (!warned.exchange(true))
        qCWarning(lcHid, "Cannot read USB string descriptors: %s (%s)", what,
                  libusb_error_name(code));
}

// The caller must close the returned handle. Null means either that no device matched, which is
// not logged, or that a libusb call failed.
libusb_device_handle *openDevice(libusb_context *context, int bus, int address)
{
    libusb_device **devices = nullptr;
    const ssize_t count = libusb_get_device_list(context, &devices);
    if (count < 0) {
        warnOnce("device list", int(count));
        return nullptr;
    }
    libusb_device_handle *handle = nullptr;
    for (ssize_t i = 0; i < count; ++i) {
        if (libusb_get_bus_number(devices[i]) == bus
            && libusb_get_device_address(devices[i]) == address) {
            const int result = libusb_open(devices[i], &handle);
            if (result != LIBUSB_SUCCESS) {
                warnOnce("open", result);
                handle = nullptr;
            }
            break;
        }
    }
    // Drops the list's device references as well; an open handle holds its own, so it stays valid.
    libusb_free_device_list(devices, 1);
    return handle;
}

QString readString(libusb_device_handle *handle, int index)
{
    unsigned char buffer[kMaxStringDescriptorSize];
    int length = libusb_get_string_descriptor(handle, 0, 0, buffer, sizeof buffer);
    // Four bytes are the two-byte header plus one language id. The first id listed is used: bytes
    // 0x09 0x04 give 0x0409.
    if (length < 4 || buffer[1] != kStringDescriptorType)
        return QString();
    const uint16_t languageId = uint16_t(buffer[2] | (buffer[3] << 8));

    length = libusb_get_string_descriptor(handle, uint8_t(index), languageId, buffer,
                                          sizeof buffer);
    if (length < 2 || buffer[1] != kStringDescriptorType)
        return QString();
    // Trust neither bLength nor the transfer alone: take the shorter, in whole code units.
    const int bytes = qMin<int>(length, buffer[0]);
    // Starts out empty but not null, so a descriptor without characters differs from a failed
    // read.
    QString text(QLatin1String(""));
    // An odd last byte is dropped: 6 or 7 bytes both give two code units.
    for (int i = 2; i + 1 < bytes; i += 2)
        text.append(QChar(char16_t(buffer[i] | (buffer[i + 1] << 8))));
    return text;
}

} // namespace

QString UsbStringDescriptorReader::read(int bus, int address, int index)
{
    // The index is later narrowed to one byte, where 256 would turn into 0.
    if (index < 0 || index > 255)
        return QString();
    libusb_context *context = nullptr;
    const int result = libusb_init(&context);
    if (result != LIBUSB_SUCCESS) {
        warnOnce("init", result);
        return QString();
    }
    QString text;
    if (libusb_device_handle *handle = openDevice(context, bus, address)) {
        text = readString(handle, index);
        // The handle has to be closed before its context is destroyed below.
        libusb_close(handle);
    }
    libusb_exit(context);
    return text;
}
