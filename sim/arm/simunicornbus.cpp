/*
 * Connects the Unicorn emulator to the simulated bus in two ways. CPU accesses to memories go
 * straight to their storage without passing through SimBus, while device accesses call back into
 * the bus through one Window per device. The contents-changed handler only marks translations as
 * stale; flushTranslations drops them later, before a run.
 */
#include "simunicornbus.h"

#include "simbus.h"

#include <unicorn/unicorn.h>

// What Unicorn hands back to the MMIO callbacks, which otherwise get only an offset into the
// device window.
struct SimUnicornBus::Window
{
    SimUnicornBus *owner;
    quint32 base;
};

SimUnicornBus::SimUnicornBus(SimBus &bus, std::function<void()> busError)
    : m_bus(bus)
    , m_busError(std::move(busError))
{
    m_bus.setContentsChangedHandler([this](quint32, quint32) { m_stale = true; });
}

SimUnicornBus::~SimUnicornBus()
{
    // The handler captures this, so it must not stay registered after the object is gone.
    m_bus.setContentsChangedHandler({});
}

bool SimUnicornBus::map(uc_struct *uc, QString *error)
{
    m_uc = uc;
    for (const SimBus::Memory &m : m_bus.memories()) {
        const uint32_t perms = m.writable ? UC_PROT_ALL : (UC_PROT_READ | UC_PROT_EXEC);
        const uc_err err = uc_mem_map_ptr(uc, m.base, m.size, perms, m.data);
        if (err != UC_ERR_OK) {
            if (error)
                *error = QStringLiteral("cannot map memory at 0x%1: %2")
                                 .arg(m.base, 8, 16, QLatin1Char('0'))
                                 .arg(QString::fromLatin1(uc_strerror(err)));
            return false;
        }
    }
    for (const SimBus::DeviceWindow &d : m_bus.devices()) {
        // Unicorn keeps the raw pointer, so each Window has its own allocation that stays put when
        // the vector grows.
        m_windows.push_back(std::make_unique<Window>(Window{this, d.base}));
        Window *window = m_windows.back().get();
        const uc_err err = uc_mmio_map(uc, d.base, d.size, &SimUnicornBus::onRead, window,
                                       &SimUnicornBus::onWrite, window);
        if (err != UC_ERR_OK) {
            if (error)
                *error = QStringLiteral("cannot map device at 0x%1: %2")
                                 .arg(d.base, 8, 16, QLatin1Char('0'))
                                 .arg(QString::fromLatin1(uc_strerror(err)));
            return false;
        }
    }
    return true;
}

void SimUnicornBus::flushTranslations()
{
    if (!m_stale || !m_uc)
        return;
    // The end address is summed in 64 bits, so a memory ending at 4 GiB does not wrap to 0.
    for (const SimBus::Memory &m : m_bus.memories())
        uc_ctl_remove_cache(m_uc, uint64_t(m.base), uint64_t(m.base) + m.size);
    m_stale = false;
}

uint64_t SimUnicornBus::onRead(uc_struct *uc, uint64_t offset, unsigned size, void *user)
{
    auto *window = static_cast<Window *>(user);
    quint32 value = 0;
    if (!window->owner->m_bus.read(window->base + quint32(offset), int(size), value,
                                   SimBusMaster::Cpu)) {
        // Stopping ends the run but does not undo the load, which completes with the value 0.
        window->owner->m_busError();
        uc_emu_stop(uc);
        return 0;
    }
    return value;
}

void SimUnicornBus::onWrite(uc_struct *uc, uint64_t offset, unsigned size, uint64_t value,
                            void *user)
{
    auto *window = static_cast<Window *>(user);
    if (!window->owner->m_bus.write(window->base + quint32(offset), int(size), quint32(value),
                                    SimBusMaster::Cpu)) {
        window->owner->m_busError();
        uc_emu_stop(uc);
    }
}
