#pragma once

#include "simbusdevice.h"

#include <QList>
#include <QtGlobal>

#include <functional>
#include <memory>

// The simulated target's system bus: RAM, flash (readable, never writable by a plain bus write),
// and memory-mapped devices. The CPU emulator maps the same storage, so a debugger write is seen
// by the running code and the other way round.
class SimBus
{
public:
    struct Memory
    {
        quint32 base = 0;
        quint32 size = 0;
        bool writable = false;
        quint8 *data = nullptr;
    };
    struct DeviceWindow
    {
        quint32 base = 0;
        quint32 size = 0;
        SimBusDevice *device = nullptr;
    };

    SimBus();
    ~SimBus();
    SimBus(const SimBus &) = delete;
    SimBus &operator=(const SimBus &) = delete;

    // Adds a memory region filled with fill; returns its storage. Bases and sizes are page
    // aligned (the part loader checks this).
    quint8 *addMemory(quint32 base, quint32 size, bool writable, quint8 fill);
    // The device is not owned; it sees absolute addresses inside [base, base + size).
    void addDevice(quint32 base, quint32 size, SimBusDevice *device);

    const QList<Memory> &memories() const { return m_memories; }
    const QList<DeviceWindow> &devices() const { return m_devices; }

    // A single access of 1, 2 or 4 bytes. Unaligned accesses, unmapped addresses and writes to
    // read-only memory are bus errors (false).
    bool read(quint32 address, int size, quint32 &value, SimBusMaster master);
    bool write(quint32 address, int size, quint32 value, SimBusMaster master);

    // Byte-wise helpers for tests and for devices that move data (the flash controller).
    bool readBytes(quint32 address, quint8 *out, quint32 length);
    bool writeBytes(quint32 address, const quint8 *data, quint32 length);

    // Storage of the memory that holds [address, address + length), or null.
    Memory *memoryAt(quint32 address, quint32 length = 1);

    // Called whenever memory contents change by another way than a CPU store, so that the CPU
    // emulator drops code it translated from the old contents.
    // Takes word writes into read-only memory (flash written through a host-driven interface);
    // without it they are bus errors.
    void setReadOnlyWriteHandler(std::function<bool(quint32, int, quint32)> handler)
    {
        m_readOnlyWrite = std::move(handler);
    }
    void setContentsChangedHandler(std::function<void(quint32, quint32)> handler);
    void notifyContentsChanged(quint32 address, quint32 length);

private:
    DeviceWindow *deviceAt(quint32 address);

    QList<Memory> m_memories;
    QList<DeviceWindow> m_devices;
    std::function<void(quint32, quint32)> m_contentsChanged;
    std::function<bool(quint32, int, quint32)> m_readOnlyWrite;
};
