#include "arm/dap/coresightswbreakpoint.h"

#include "arm/dap/dapaccess.h"

#include <utility>

CoresightSwBreakpoint::CoresightSwBreakpoint(DapAccess &dap)
    : m_dap(dap)
{ }

bool CoresightSwBreakpoint::set(uint32_t address)
{
    for (const Patch &patch : std::as_const(m_patches)) {
        if (patch.address == address)
            return true;
    }
    uint32_t saved = 0;
    if (m_dap.readMem(address, 16, DapAccessMode::ReadNow, saved) != 0)
        return false;
    // Memory that does not take the write (flash, ROM) reads back its old halfword: no
    // breakpoint was set there.
    uint32_t written = 0;
    if (m_dap.writeMem(address, kBkpt, 16) != 0
        || m_dap.readMem(address, 16, DapAccessMode::ReadNow, written) != 0 || written != kBkpt)
        return false;
    m_patches.append({address, saved});
    return true;
}

bool CoresightSwBreakpoint::clear(uint32_t address)
{
    for (const Patch &patch : std::as_const(m_patches)) {
        if (patch.address != address)
            continue;
        if (m_dap.writeMem(address, patch.saved, 16) != 0)
            return false;
        m_patches.removeIf([address](const Patch &p) { return p.address == address; });
        return true;
    }
    return false;
}

bool CoresightSwBreakpoint::clearAll()
{
    // Forgotten first: a write that fails part-way, even by an exception, leaves no patch to be
    // written back later over what may by then be another program.
    const QList<Patch> patches = std::exchange(m_patches, {});
    bool restored = true;
    for (const Patch &patch : patches)
        restored = m_dap.writeMem(patch.address, patch.saved, 16) == 0 && restored;
    return restored;
}
