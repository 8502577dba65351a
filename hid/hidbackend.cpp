/*
 * Chooses the backend in use and supplies the default ways to find a device's input report length
 * and to tell a refused open from other failures. The choice rests on one atomic pointer, where
 * null means the static hidapi backend.
 */
#include "hidbackend.h"

#include "hidapibackend.h"
#include "hidreportdescriptor.h"

#include <QByteArray>

#include <atomic>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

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
    // Drops the unused zero tail, which the parser would otherwise read as further items.
    descriptor.truncate(qMin(length, kMaxReportDescriptorSize));
    return HidReportDescriptor::maxInputReportLength(descriptor);
}

bool HidBackend::accessDenied(const char *path)
{
#ifdef Q_OS_UNIX
    if (!path)
        return false;
    const int fd = ::open(path, O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    // Another error, such as ENOENT for an absent node, is not a refusal.
    return errno == EACCES || errno == EPERM;
#else
    Q_UNUSED(path);
    return false;
#endif
}

HidBackend *HidBackend::current()
{
    HidBackend *backend = installedBackend.load();
    if (backend)
        return backend;
    // Built on the first call that finds nothing installed.
    static HidapiBackend hidapi;
    return &hidapi;
}

void HidBackend::install(HidBackend *backend)
{
    installedBackend.store(backend);
}
