/*
 * Routes each access by address, first to memory regions and then to device windows, and fails it
 * when neither matches. Memory is host storage owned by the bus and shared with the CPU emulator,
 * so changes made behind the emulator's back are announced through one contents-changed handler.
 * Devices are only referenced and do their own decoding.
 */
#include "simbus.h"

#include <cstdlib>
#include <cstring>

namespace {
// The emulator maps host storage directly; page-aligned storage keeps it happy.
constexpr size_t kStorageAlignment = 4096;
} // namespace

SimBus::SimBus() = default;

SimBus::~SimBus()
{
    // Pairs with aligned_alloc. Anything that still maps this storage must be finished with it by
    // now.
    for (const Memory &m : m_memories)
        std::free(m.data);
}

quint8 *SimBus::addMemory(quint32 base, quint32 size, bool writable, quint8 fill)
{
    // aligned_alloc is given a multiple of the alignment: 5120 bytes become 8192. The region still
    // ends at its unrounded size.
    const size_t rounded
            = (size_t(size) + kStorageAlignment - 1) / kStorageAlignment * kStorageAlignment;
    auto *data = static_cast<quint8 *>(std::aligned_alloc(kStorageAlignment, rounded));
    if (!data)
        return nullptr;
    std::memset(data, fill, rounded);
    m_memories.append({base, size, writable, data});
    return data;
}

void SimBus::addDevice(quint32 base, quint32 size, SimBusDevice *device)
{
    m_devices.append({base, size, device});
}

// The whole range must lie in one region; an access across two adjacent ones finds nothing. The
// pointer refers into the list, so do not keep it across addMemory().
SimBus::Memory *SimBus::memoryAt(quint32 address, quint32 length)
{
    for (Memory &m : m_memories) {
        // Summed in 64 bits, since 0xFFFFFFFF + 4 would wrap to 3 and could match a region.
        if (address >= m.base && quint64(address) + length <= quint64(m.base) + m.size)
            return &m;
    }
    return nullptr;
}

SimBus::DeviceWindow *SimBus::deviceAt(quint32 address)
{
    for (DeviceWindow &d : m_devices) {
        if (address >= d.base && quint64(address) < quint64(d.base) + d.size)
            return &d;
    }
    return nullptr;
}

bool SimBus::read(quint32 address, int size, quint32 &value, SimBusMaster master)
{
    if ((size != 1 && size != 2 && size != 4) || address % size)
        return false;
    if (Memory *m = memoryAt(address, quint32(size))) {
        const quint8 *p = m->data + (address - m->base);
        value = 0;
        // Assembles little-endian, highest byte first: bytes 78 56 34 12 give 0x12345678.
        for (int i = size - 1; i >= 0; --i)
            value = (value << 8) | p[i];
        return true;
    }
    if (DeviceWindow *d = deviceAt(address))
        return d->device->read(address, size, value, master);
    return false;
}

bool SimBus::write(quint32 address, int size, quint32 value, SimBusMaster master)
{
    if ((size != 1 && size != 2 && size != 4) || address % size)
        return false;
    if (Memory *m = memoryAt(address, quint32(size))) {
        // Flash changes only through its controller.
        if (!m->writable)
            return m_readOnlyWrite && m_readOnlyWrite(address, size, value);
        quint8 *p = m->data + (address - m->base);
        for (int i = 0; i < size; ++i)
            p[i] = quint8(value >> (8 * i));
        // CPU stores are not announced; only debugger writes need the emulator told.
        if (master == SimBusMaster::Debugger)
            notifyContentsChanged(address, quint32(size));
        return true;
    }
    if (DeviceWindow *d = deviceAt(address))
        return d->device->write(address, size, value, master);
    return false;
}

// Stops at the first failing byte, leaving the earlier ones in out. Devices see separate byte
// reads.
bool SimBus::readBytes(quint32 address, quint8 *out, quint32 length)
{
    for (quint32 i = 0; i < length; ++i) {
        quint32 v = 0;
        if (!read(address + i, 1, v, SimBusMaster::Debugger))
            return false;
        out[i] = quint8(v);
    }
    return true;
}

// Not atomic: bytes before a failure stay written, and each one written to RAM sends its own
// notification.
bool SimBus::writeBytes(quint32 address, const quint8 *data, quint32 length)
{
    for (quint32 i = 0; i < length; ++i) {
        if (!write(address + i, 1, data[i], SimBusMaster::Debugger))
            return false;
    }
    return true;
}

void SimBus::setContentsChangedHandler(std::function<void(quint32, quint32)> handler)
{
    m_contentsChanged = std::move(handler);
}

void SimBus::notifyContentsChanged(quint32 address, quint32 length)
{
    if (m_contentsChanged)
        m_contentsChanged(address, length);
}
