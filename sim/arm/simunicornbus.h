#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct uc_struct;
class SimBus;

// The simulated bus as the Unicorn CPU emulator sees it: memories mapped straight onto their
// storage (read-only ones cannot be written by the CPU), devices as MMIO windows whose CPU
// accesses go through the bus, and translated code dropped once memory changed behind the CPU's
// back (a debugger write, the flash controller).
class SimUnicornBus
{
public:
    // busError runs inside an emulator run when a CPU access to a device fails; the run stops
    // right after the access, since the emulator cannot abort it.
    SimUnicornBus(SimBus &bus, std::function<void()> busError);
    ~SimUnicornBus();
    SimUnicornBus(const SimUnicornBus &) = delete;
    SimUnicornBus &operator=(const SimUnicornBus &) = delete;

    // Maps every memory and device of the bus into the emulator. On failure says why in error.
    bool map(uc_struct *uc, QString *error);

    // Translations made before this call are dropped at the next flush.
    void markStale() { m_stale = true; }
    // Drops the stale translations; call before every emulator run.
    void flushTranslations();

private:
    struct Window;

    static uint64_t onRead(uc_struct *uc, uint64_t offset, unsigned size, void *user);
    static void onWrite(uc_struct *uc, uint64_t offset, unsigned size, uint64_t value, void *user);

    SimBus &m_bus;
    std::function<void()> m_busError;
    uc_struct *m_uc = nullptr;
    std::vector<std::unique_ptr<Window>> m_windows;
    bool m_stale = false;
};
