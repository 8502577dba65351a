#pragma once

#include "base/brisktapcore_global.h"

#include <QSharedPointer>
#include <cstdint>

class CoresightHwBreakpoint;
class CoresightSwBreakpoint;
class DapAccess;

// The breakpoints of one core: type 0 goes to the FPB, any other type (5 is software) to BKPT
// patches; a clear tries the hardware first.
class BRISKTAP_CORE_EXPORT CoresightBreakpointManager
{
public:
    static constexpr uint8_t kTypeHardware = 0;
    static constexpr uint8_t kTypeSoftware = 5;

    explicit CoresightBreakpointManager(DapAccess &dap);
    ~CoresightBreakpointManager();

    // Builds new handlers, replacing earlier ones. Patches the earlier ones still hold belong to
    // a session whose disconnect failed: they are dropped, never written back over what may be
    // another program by now. Result: the FPB set-up's status.
    int create();
    // Writes back every software patch (before a disconnect).
    bool restorePatches();

    bool set(uint32_t address, uint8_t type);
    bool clear(uint32_t address);
    bool clearAll();

    CoresightHwBreakpoint *hardware() const { return m_hardware.data(); }
    CoresightSwBreakpoint *software() const { return m_software.data(); }

private:
    DapAccess &m_dap;
    QSharedPointer<CoresightHwBreakpoint> m_hardware;
    QSharedPointer<CoresightSwBreakpoint> m_software;
};
