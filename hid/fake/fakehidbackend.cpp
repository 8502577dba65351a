/*
 * Serves the HID calls from memory. Each added device lives in a shared DeviceState, each
 * successful open creates a Handle pointing to one, and the hid_device pointers given out are
 * those Handles cast to the opaque type. Calls on a device turn the pointer back with handleOf and
 * then check with deviceOf that the device is still attached. One non-recursive mutex guards all
 * of this state, so the private lookups expect it to be held already, and write handlers run after
 * it is released. Input reports pass through a queue per device, with one wait condition shared by
 * all readers.
 */
#include "fakehidbackend.h"

#include <QDeadlineTimer>
#include <QQueue>

#include <cstdlib>
#include <cstring>

// Shared by the device list and the open handles, so it outlives removal for as long as a handle
// refers to it. Handles open on the same path share its input queue and non-blocking flag: a
// report read through one is gone for the other.
struct FakeHidBackend::DeviceState
{
    FakeHidDevice device;
    // Cleared on removal and not set again. Adding the same path later creates a new state, so
    // handles from before the removal keep failing.
    bool attached = true;
    QQueue<QByteArray> input;
    QList<QByteArray> written;
    QList<QByteArray> sentFeatures;
    QMap<quint8, QByteArray> features;
    QByteArray lastFeatureRequest;
    std::function<void(const QByteArray &)> writeHandler;
    bool nonBlocking = false;
};

// What a hid_device pointer from openPath really points to. The error text is kept per handle, so
// a failure on one does not show on another.
struct FakeHidBackend::Handle
{
    QSharedPointer<DeviceState> device;
    std::wstring error;
};

namespace {

// Allocated with malloc because freeEnumeration releases it with free. The extra byte copies the
// terminating null that QByteArray keeps behind its data.
char *copyOf(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    char *copy = static_cast<char *>(std::malloc(size_t(bytes.size()) + 1));
    std::memcpy(copy, bytes.constData(), size_t(bytes.size()) + 1);
    return copy;
}

// One wchar_t per UTF-16 unit is always enough, since toWCharArray writes at most that many. It
// adds no terminator, so that is set at the returned length.
wchar_t *wideCopyOf(const QString &text)
{
    auto *copy = static_cast<wchar_t *>(std::malloc((size_t(text.size()) + 1) * sizeof(wchar_t)));
    const int length = text.toWCharArray(copy);
    copy[length] = L'\0';
    return copy;
}

const wchar_t kDisconnected[] = L"Device disconnected";

} // namespace

FakeHidBackend::FakeHidBackend()
{
    HidBackend::install(this);
}

FakeHidBackend::~FakeHidBackend()
{
    // Uninstalled before the handles are deleted, so that calls through the installed backend no
    // longer arrive here while they go away.
    HidBackend::install(nullptr);
    qDeleteAll(m_handles);
}

// Paths are not checked for duplicates; with two devices on one path, lookups by path find the one
// added first.
void FakeHidBackend::addDevice(const FakeHidDevice &device)
{
    QMutexLocker locker(&m_mutex);
    auto state = QSharedPointer<DeviceState>::create();
    state->device = device;
    m_devices.append(state);
}

void FakeHidBackend::removeDevice(const QString &path)
{
    QMutexLocker locker(&m_mutex);
    // Runs backwards because removeAt shifts the later entries down. Every device with this path
    // is removed.
    for (qsizetype i = m_devices.size() - 1; i >= 0; --i) {
        if (m_devices.at(i)->device.path == path) {
            // Handles still hold this state, and the flag is how they learn of the removal.
            m_devices.at(i)->attached = false;
            m_devices.removeAt(i);
        }
    }
    // Wakes the readers of all devices. Those of the removed one return -1, the others find
    // nothing new and wait out the rest of their time.
    m_inputArrived.wakeAll();
}

// Finds the first attached device with this path, or gives null. The caller must hold m_mutex.
QSharedPointer<FakeHidBackend::DeviceState>
FakeHidBackend::attachedDevice(const QString &path) const
{
    for (const QSharedPointer<DeviceState> &state : m_devices) {
        if (state->device.path == path)
            return state;
    }
    return {};
}

// The report is queued even when no handle is open and stays until it is read. A path that is not
// attached is ignored.
void FakeHidBackend::pushInputReport(const QString &path, const QByteArray &report)
{
    QMutexLocker locker(&m_mutex);
    if (QSharedPointer<DeviceState> state = attachedDevice(path)) {
        state->input.enqueue(report);
        // One condition serves every device, so waking a single thread could pick a reader of
        // another device and leave the right one asleep.
        m_inputArrived.wakeAll();
    }
}

void FakeHidBackend::setWriteHandler(const QString &path,
                                     std::function<void(const QByteArray &)> handler)
{
    QMutexLocker locker(&m_mutex);
    if (QSharedPointer<DeviceState> state = attachedDevice(path))
        state->writeHandler = std::move(handler);
}

void FakeHidBackend::setFeatureReport(const QString &path, quint8 reportId, const QByteArray &data)
{
    QMutexLocker locker(&m_mutex);
    if (QSharedPointer<DeviceState> state = attachedDevice(path))
        state->features.insert(reportId, data);
}

// Looks among attached devices only, so the record can no longer be had by path after
// removeDevice; fetch it before.
QList<QByteArray> FakeHidBackend::writtenReports(const QString &path) const
{
    QMutexLocker locker(&m_mutex);
    const QSharedPointer<DeviceState> state = attachedDevice(path);
    return state ? state->written : QList<QByteArray>();
}

QList<QByteArray> FakeHidBackend::sentFeatureReports(const QString &path) const
{
    QMutexLocker locker(&m_mutex);
    const QSharedPointer<DeviceState> state = attachedDevice(path);
    return state ? state->sentFeatures : QList<QByteArray>();
}

QByteArray FakeHidBackend::lastFeatureRequest(const QString &path) const
{
    QMutexLocker locker(&m_mutex);
    const QSharedPointer<DeviceState> state = attachedDevice(path);
    return state ? state->lastFeatureRequest : QByteArray();
}

// Counted by path and not in the device state, so the number survives removing the device and
// adding it again.
int FakeHidBackend::openCount(const QString &path) const
{
    QMutexLocker locker(&m_mutex);
    return m_openCounts.value(path);
}

int FakeHidBackend::openHandleCount() const
{
    QMutexLocker locker(&m_mutex);
    return int(m_handles.size());
}

bool FakeHidBackend::isNonBlocking(const QString &path) const
{
    QMutexLocker locker(&m_mutex);
    const QSharedPointer<DeviceState> state = attachedDevice(path);
    return state && state->nonBlocking;
}

// An id of 0 matches any device: (0, 0) lists all, (vendor, 0) every product of that vendor.
// Devices that refuse to open are listed too.
hid_device_info *FakeHidBackend::enumerate(unsigned short vendorId, unsigned short productId)
{
    QMutexLocker locker(&m_mutex);
    hid_device_info *first = nullptr;
    // Points to the link to be filled next, at first the list head and then the last node's next,
    // which keeps the order of arrival without a special case for the first node. With no match
    // the result is null.
    hid_device_info **next = &first;
    for (const QSharedPointer<DeviceState> &state : std::as_const(m_devices)) {
        const FakeHidDevice &device = state->device;
        if ((vendorId && device.vendorId != vendorId)
            || (productId && device.productId != productId))
            continue;
        // Zeroed memory leaves next null, which ends the list at the last node.
        auto *node = static_cast<hid_device_info *>(std::calloc(1, sizeof(hid_device_info)));
        node->path = copyOf(device.path);
        node->vendor_id = device.vendorId;
        node->product_id = device.productId;
        node->serial_number = wideCopyOf(device.serialNumber);
        node->release_number = device.releaseNumber;
        node->manufacturer_string = wideCopyOf(device.manufacturer);
        node->product_string = wideCopyOf(device.product);
        node->usage_page = device.usagePage;
        node->usage = device.usage;
        node->interface_number = device.interfaceNumber;
        node->bus_type = HID_API_BUS_USB;
        *next = node;
        next = &node->next;
    }
    return first;
}

void FakeHidBackend::freeEnumeration(hid_device_info *devices)
{
    while (devices) {
        // Read before the node is freed.
        hid_device_info *next = devices->next;
        std::free(devices->path);
        std::free(devices->serial_number);
        std::free(devices->manufacturer_string);
        std::free(devices->product_string);
        std::free(devices);
        devices = next;
    }
}

// Fails for an unknown path or one marked accessDenied, leaving the reason in the global error.
// Only successful opens are counted, and they clear that error.
hid_device *FakeHidBackend::openPath(const char *path)
{
    QMutexLocker locker(&m_mutex);
    const QString name = QString::fromLocal8Bit(path);
    QSharedPointer<DeviceState> state = attachedDevice(name);
    if (!state) {
        m_globalError = L"No such device: " + name.toStdWString();
        return nullptr;
    }
    if (state->device.accessDenied) {
        m_globalError = L"Permission denied: " + name.toStdWString();
        return nullptr;
    }
    auto *handle = new Handle{state, std::wstring()};
    m_handles.append(handle);
    ++m_openCounts[name];
    m_globalError.clear();
    return reinterpret_cast<hid_device *>(handle);
}

void FakeHidBackend::close(hid_device *device)
{
    QMutexLocker locker(&m_mutex);
    // A null or already closed pointer is not found among the handles, so closing it does nothing.
    Handle *handle = handleOf(device);
    if (handle) {
        m_handles.removeOne(handle);
        delete handle;
    }
}

// Only compares the pointer with the known handles and does not dereference it, so a closed handle
// gives null instead of a read of freed memory.
FakeHidBackend::Handle *FakeHidBackend::handleOf(hid_device *device) const
{
    auto *handle = reinterpret_cast<Handle *>(device);
    return m_handles.contains(handle) ? handle : nullptr;
}

QSharedPointer<FakeHidBackend::DeviceState> FakeHidBackend::deviceOf(Handle *handle)
{
    if (!handle)
        return {};
    if (!handle->device->attached) {
        handle->error = kDisconnected;
        return {};
    }
    // Success wipes the handle's previous error, so a caller with an error of its own to report
    // must set it after this call.
    handle->error.clear();
    return handle->device;
}

// Records the report, then calls the handler on the writing thread before returning. A reply the
// handler pushes is therefore already queued when the caller starts to read.
int FakeHidBackend::write(hid_device *device, const unsigned char *data, size_t length)
{
    std::function<void(const QByteArray &)> handler;
    QByteArray report;
    {
        QMutexLocker locker(&m_mutex);
        QSharedPointer<DeviceState> state = deviceOf(handleOf(device));
        if (!state || !data)
            return -1;
        report = QByteArray(reinterpret_cast<const char *>(data), qsizetype(length));
        state->written.append(report);
        // Copied so that it can be called once the lock is gone. Called under the lock, a handler
        // using pushInputReport would deadlock on the mutex.
        handler = state->writeHandler;
    }
    if (handler)
        handler(report);
    return int(length);
}

int FakeHidBackend::read(hid_device *device, unsigned char *data, size_t length)
{
    bool nonBlocking = false;
    {
        // The lock is held only to look up the flag, as readTimeout takes the same mutex itself.
        QMutexLocker locker(&m_mutex);
        Handle *handle = handleOf(device);
        nonBlocking = handle && handle->device->nonBlocking;
    }
    return readTimeout(device, data, length, nonBlocking ? 0 : -1);
}

int FakeHidBackend::readTimeout(hid_device *device, unsigned char *data, size_t length,
                                int milliseconds)
{
    QMutexLocker locker(&m_mutex);
    Handle *handle = handleOf(device);
    // Fixed once for the whole call, so wake-ups meant for other devices do not lengthen the wait.
    const QDeadlineTimer deadline(milliseconds < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                   : QDeadlineTimer(milliseconds));
    for (;;) {
        QSharedPointer<DeviceState> state = deviceOf(handle);
        if (!state || !data)
            return -1;
        // Checked before the deadline, so a time-out of 0 still delivers a report that is already
        // queued. The attached check comes earlier still: after removal, queued reports are not
        // delivered.
        if (!state->input.isEmpty()) {
            const QByteArray report = state->input.dequeue();
            // A report longer than the buffer is cut and its rest is lost: 64 bytes read into 8
            // return 8, and the next read starts with the next report.
            const size_t count = qMin(length, size_t(report.size()));
            std::memcpy(data, report.constData(), count);
            return int(count);
        }
        // wait releases the mutex while it sleeps, which lets other threads push reports. Running
        // out of time gives 0, not an error.
        if (deadline.hasExpired() || !m_inputArrived.wait(&m_mutex, deadline))
            return 0;
        handle = handleOf(device); // closed while waiting?
    }
}

int FakeHidBackend::setNonblocking(hid_device *device, int nonblock)
{
    QMutexLocker locker(&m_mutex);
    QSharedPointer<DeviceState> state = deviceOf(handleOf(device));
    if (!state)
        return -1;
    state->nonBlocking = nonblock != 0;
    return 0;
}

int FakeHidBackend::sendFeatureReport(hid_device *device, const unsigned char *data, size_t length)
{
    QMutexLocker locker(&m_mutex);
    QSharedPointer<DeviceState> state = deviceOf(handleOf(device));
    if (!state || !data)
        return -1;
    state->sentFeatures.append(QByteArray(reinterpret_cast<const char *>(data), qsizetype(length)));
    return int(length);
}

int FakeHidBackend::getFeatureReport(hid_device *device, unsigned char *data, size_t length)
{
    QMutexLocker locker(&m_mutex);
    Handle *handle = handleOf(device);
    QSharedPointer<DeviceState> state = deviceOf(handle);
    if (!state || !data || length == 0)
        return -1;
    // Kept before the lookup, so a request for an unknown report id is recorded as well.
    state->lastFeatureRequest = QByteArray(reinterpret_cast<const char *>(data), qsizetype(length));
    const auto feature = state->features.constFind(data[0]);
    if (feature == state->features.constEnd()) {
        handle->error = L"No such feature report";
        return -1;
    }
    // One byte of the buffer belongs to the report id, which stays in data[0]. With 8 stored
    // bytes, a length of 9 copies 8 and returns 9, while a length of 5 copies 4 and returns 5.
    const size_t count = qMin(length - 1, size_t(feature->size()));
    std::memcpy(data + 1, feature->constData(), count);
    return int(count + 1);
}

// Common body of the string getters; pick selects the text from the device description and runs
// under the lock.
int FakeHidBackend::copyString(hid_device *device, wchar_t *string, size_t maxlen,
                               const std::function<QString(const FakeHidDevice &)> &pick)
{
    QMutexLocker locker(&m_mutex);
    Handle *handle = handleOf(device);
    QSharedPointer<DeviceState> state = deviceOf(handle);
    if (!state || !string || maxlen == 0)
        return -1;
    const QString text = pick(state->device);
    // Null and empty differ: a string never set fails, while one set to "" succeeds with an empty
    // result.
    if (text.isNull()) {
        handle->error = L"No such string";
        return -1;
    }
    // Leaves room for the terminator: with maxlen 4, "ABCDEF" becomes "ABC" and the call still
    // succeeds.
    const int written = text.left(qsizetype(maxlen) - 1).toWCharArray(string);
    string[written] = L'\0';
    return 0;
}

int FakeHidBackend::getManufacturerString(hid_device *device, wchar_t *string, size_t maxlen)
{
    return copyString(device, string, maxlen,
                      [](const FakeHidDevice &d) { return d.manufacturer; });
}

int FakeHidBackend::getProductString(hid_device *device, wchar_t *string, size_t maxlen)
{
    return copyString(device, string, maxlen, [](const FakeHidDevice &d) { return d.product; });
}

int FakeHidBackend::getSerialNumberString(hid_device *device, wchar_t *string, size_t maxlen)
{
    return copyString(device, string, maxlen,
                      [](const FakeHidDevice &d) { return d.serialNumber; });
}

int FakeHidBackend::getIndexedString(hid_device *device, int index, wchar_t *string, size_t maxlen)
{
    return copyString(device, string, maxlen, [index](const FakeHidDevice &d) {
        // A missing index gives a null string, which copyString turns into -1.
        return d.indexedStrings.value(index, QString());
    });
}

// A null device asks for the error of the last openPath. The returned pointer refers to the stored
// string, so use it before another call changes that string or closes the handle.
const wchar_t *FakeHidBackend::error(hid_device *device)
{
    QMutexLocker locker(&m_mutex);
    if (!device)
        return m_globalError.empty() ? nullptr : m_globalError.c_str();
    Handle *handle = handleOf(device);
    if (!handle || handle->error.empty())
        return nullptr;
    return handle->error.c_str();
}

int FakeHidBackend::getReportDescriptor(hid_device *device, unsigned char *buffer, size_t size)
{
    QMutexLocker locker(&m_mutex);
    QSharedPointer<DeviceState> state = deviceOf(handleOf(device));
    if (!state || !buffer || state->device.reportDescriptor.isEmpty())
        return -1;
    // A descriptor larger than the buffer is cut to fit; the result is the number of bytes copied.
    const size_t count = qMin(size, size_t(state->device.reportDescriptor.size()));
    std::memcpy(buffer, state->device.reportDescriptor.constData(), count);
    return int(count);
}

bool FakeHidBackend::accessDenied(const char *path)
{
    QMutexLocker locker(&m_mutex);
    const QSharedPointer<DeviceState> state = attachedDevice(QString::fromLocal8Bit(path));
    return state && state->device.accessDenied;
}
