#include "hidbackend.h"

#include "hidapibackend.h"
#include "hidreportdescriptor.h"

#include <QByteArray>

#include <atomic>

namespace {

std::atomic<HidBackend *> installedBackend{nullptr};

// HID_MAX_DESCRIPTOR_SIZE of the Linux kernel; USB allows no longer descriptor either.
constexpr int kMaxReportDescriptorSize = 4096;

} // namespace

HidBackend::~HidBackend() = default;

int HidBackend::getMaxInputReportLength(hid_device *device)
{
    QByteArray descriptor(kMaxReportDescriptorSize, '\0');
    const int length
            = getReportDescriptor(device, reinterpret_cast<unsigned char *>(descriptor.data()),
                                  size_t(descriptor.size()));
    if (length <= 0)
        return 0;
    descriptor.truncate(qMin(length, kMaxReportDescriptorSize));
    return HidReportDescriptor::maxInputReportLength(descriptor);
}

HidBackend *HidBackend::current()
{
    HidBackend *backend = installedBackend.load();
    if (backend)
        return backend;
    static HidapiBackend hidapi;
    return &hidapi;
}

void HidBackend::install(HidBackend *backend)
{
    installedBackend.store(backend);
}
