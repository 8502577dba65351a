/*
 * Routes a breakpoint request of one core to the hardware or the software handler. create() must
 * run first: until then set(), clear() and clearAll() return false.
 */
#include "arm/dap/coresightbreakpointmanager.h"

#include "arm/dap/coresighthwbreakpoint.h"
#include "arm/dap/coresightswbreakpoint.h"

CoresightBreakpointManager::CoresightBreakpointManager(DapAccess &dap)
    : m_dap(dap)
{ }

CoresightBreakpointManager::~CoresightBreakpointManager() = default;

int CoresightBreakpointManager::create()
{
    m_hardware = QSharedPointer<CoresightHwBreakpoint>::create(m_dap);
    m_software = QSharedPointer<CoresightSwBreakpoint>::create(m_dap);
    return m_hardware->build();
}

bool CoresightBreakpointManager::restorePatches()
{
    return !m_software || m_software->clearAll();
}

bool CoresightBreakpointManager::set(uint32_t address, uint8_t type)
{
    if (!m_hardware || !m_software)
        return false;
    // Bit 0 is only the Thumb mark, so 0x08000101 and 0x08000100 name one breakpoint in both set()
    // and clear().
    address &= ~1u;
    return type == kTypeHardware ? m_hardware->set(address) : m_software->set(address);
}

bool CoresightBreakpointManager::clear(uint32_t address)
{
    if (!m_hardware || !m_software)
        return false;
    address &= ~1u;
    return m_hardware->clear(address) || m_software->clear(address);
}

bool CoresightBreakpointManager::clearAll()
{
    if (!m_hardware || !m_software)
        return false;
    // Both run before the results are combined, so a hardware failure still lets the patches be
    // written back.
    const bool hardware = m_hardware->clearAll();
    const bool software = m_software->clearAll();
    return hardware && software;
}
