/*
 * Declares the backend that HidBackend::current() hands out when no other one is installed. That
 * function keeps a single static instance for all callers, and the class declares no data members:
 * the device calls learn which device is meant from the hid_device handle passed to them.
 * accessDenied is not overridden, so the trial open in HidBackend applies here too.
 */
#pragma once

#include "hidbackend.h"

// The production backend: hidapi, plus the platform's own means for what hidapi cannot give
// (the report descriptor, and on Linux the numbered string descriptors).
class HidapiBackend : public HidBackend
{
public:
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
#ifdef Q_OS_WIN
    // Declared for Windows alone; on other systems the inherited version gets the length by
    // parsing what getReportDescriptor returns.
    int getMaxInputReportLength(hid_device *device) override;
#endif
};
