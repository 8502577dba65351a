#pragma once

#include "hidportlibrary_global.h"

#include <hidapi.h>

#include <cstddef>

// The calls the library makes into the HID stack. The library normally talks to hidapi; a test
// installs another implementation (an in-process fake device set) with HidBackend::install so the
// classes above it run unchanged on a machine without USB devices. Every function has the meaning
// and the return convention of the hidapi call of the same name.
class HID_PORT_LIBRARY_EXPORT HidBackend
{
public:
    virtual ~HidBackend();

    virtual hid_device_info *enumerate(unsigned short vendorId, unsigned short productId) = 0;
    virtual void freeEnumeration(hid_device_info *devices) = 0;
    virtual hid_device *openPath(const char *path) = 0;
    virtual void close(hid_device *device) = 0;
    virtual int write(hid_device *device, const unsigned char *data, size_t length) = 0;
    virtual int read(hid_device *device, unsigned char *data, size_t length) = 0;
    virtual int readTimeout(hid_device *device, unsigned char *data, size_t length,
                            int milliseconds)
            = 0;
    virtual int setNonblocking(hid_device *device, int nonblock) = 0;
    virtual int sendFeatureReport(hid_device *device, const unsigned char *data, size_t length) = 0;
    virtual int getFeatureReport(hid_device *device, unsigned char *data, size_t length) = 0;
    virtual int getManufacturerString(hid_device *device, wchar_t *string, size_t maxlen) = 0;
    virtual int getProductString(hid_device *device, wchar_t *string, size_t maxlen) = 0;
    virtual int getSerialNumberString(hid_device *device, wchar_t *string, size_t maxlen) = 0;
    virtual int getIndexedString(hid_device *device, int index, wchar_t *string, size_t maxlen) = 0;
    virtual const wchar_t *error(hid_device *device) = 0;

    // Copies the device's HID report descriptor into buffer; returns its length or -1.
    virtual int getReportDescriptor(hid_device *device, unsigned char *buffer, size_t size) = 0;

    // The longest input report in bytes without the report id; 0 when unknown. By default read
    // from the report descriptor.
    virtual int getMaxInputReportLength(hid_device *device);

    // Whether the system refuses this user access to the device node at path (as opposed to the
    // device being absent or failing otherwise). By default a trial open of the node for reading
    // and writing; always false where devices carry no access rights.
    virtual bool accessDenied(const char *path);

    // The backend in use: the installed one, else the hidapi one.
    static HidBackend *current();

    // Makes backend the one in use (nullptr goes back to hidapi). Not owned. Install before any
    // device is opened and remove only after every device opened through it is closed.
    static void install(HidBackend *backend);
};
