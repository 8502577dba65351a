#include "hidmaxreportlength.h"

#include "hidbackend.h"
#include "hidreportdescriptor.h"

#include <QByteArray>

namespace {
// HID_MAX_DESCRIPTOR_SIZE of the Linux kernel; USB allows no longer descriptor either.
constexpr int kMaxReportDescriptorSize = 4096;
} // namespace

extern "C" int hid_get_max_report_length(hid_device *device)
{
    if (!device)
        return 0;
    QByteArray descriptor(kMaxReportDescriptorSize, '\0');
    const int length = HidBackend::current()->getReportDescriptor(
            device, reinterpret_cast<unsigned char *>(descriptor.data()),
            size_t(descriptor.size()));
    if (length <= 0)
        return 0;
    descriptor.truncate(qMin(length, kMaxReportDescriptorSize));
    return HidReportDescriptor::maxInputReportLength(descriptor);
}
