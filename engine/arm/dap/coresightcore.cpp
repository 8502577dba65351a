/*
 * Prepares one core for debugging through a DapAccess that other cores of the part may share. Both
 * setupDebug() and initialize() therefore select this core's access port before their first
 * access. initialize() reads CPUID first, since the part number decides on the FPU step, then sets
 * up the DWT and the breakpoint unit and reads the access port's IDR.
 */
#include "arm/dap/coresightcore.h"

#include "arm/dap/dapaccess.h"
#include "base/logging.h"

CoresightCore::CoresightCore(DapAccess &dap, uint8_t accessPort)
    : m_dap(dap)
    , m_breakpoints(dap)
    , m_dwt(dap)
    , m_accessPort(accessPort)
{ }

int CoresightCore::setupDebug(bool halt, bool maskInterrupts)
{
    m_dap.selectAp(m_accessPort);
    uint32_t demcr = 0;
    int status = 0;
    if (halt) {
        // Outside deferred mode each write returns the status of its own access, which the chain
        // below relies on to stop at the first failure.
        m_dap.setDeferred(false);
        status = m_dap.writeMem(kDhcsr, kDhcsrHalt, 32);
        // C_MASKINTS may change only while the core is already halted, hence a second write after
        // the plain halt.
        if (status == 0 && maskInterrupts)
            status = m_dap.writeMem(kDhcsr, kDhcsrHaltMasked, 32);
        if (status == 0)
            status = m_dap.readMem(kDemcr, 32, DapAccessMode::ReadNow, demcr);
        if (status == 0)
            status = m_dap.writeMem(kDemcr, demcr | kVcCoreReset, 32);
        return status;
    }
    uint32_t dhcsr = 0;
    status = m_dap.readMem(kDemcr, 32, DapAccessMode::ReadNow, demcr);
    if (status == 0)
        status = m_dap.writeMem(kDemcr, demcr & ~kVcCoreReset, 32);
    if (status == 0)
        status = m_dap.readMem(kDhcsr, 32, DapAccessMode::ReadNow, dhcsr);
    // Control bits kept, C_MASKINTS cleared.
    if (status == 0)
        status = m_dap.writeMem(kDhcsr, (dhcsr & 0xFFF7) | kDhcsrKey, 32);
    return status;
}

int CoresightCore::readCoreType()
{
    uint32_t cpuid = 0;
    if (m_dap.readMem(kCpuid, 32, DapAccessMode::ReadNow, cpuid) != 0) {
        qCCritical(coredllCategory).noquote() << "Failed to read core type";
        return kCoreTypeFailed;
    }
    if ((cpuid >> 24) != kArmImplementer)
        qCInfo(coredllCategory).noquote() << "CPU implementer is not ARM!";
    // A CPUID of 0x410FC241 gives part number 0xC24 and architecture 0xF.
    m_partNumber = (cpuid >> 4) & 0xFFF;
    m_architecture = (cpuid >> 16) & 0xF;
    return 0;
}

bool CoresightCore::isArmv8M() const
{
    switch (m_partNumber) {
    case 0xD20:
    case 0xD21:
    case 0xD22:
    case 0xD23:
    case 0xD31:
        return true;
    default:
        return false;
    }
}

bool CoresightCore::hasVectorReset() const
{
    return m_architecture != kArchitectureArmv6M && !isArmv8M();
}

int CoresightCore::initialize()
{
    m_dap.selectAp(m_accessPort);
    const int type = readCoreType();
    if (type != 0)
        return type;
    // Without an FPU the CP10 and CP11 bits read back as zero. The outcome is only logged and does
    // not affect the result.
    if (m_partNumber == kPartCortexM4 || m_partNumber == kPartCortexM7) {
        uint32_t cpacr = 0;
        if (m_dap.readMem(kCpacr, 32, DapAccessMode::ReadNow, cpacr) == 0
            && m_dap.writeMem(kCpacr, cpacr | kCpacrFpuAccess, 32) == 0
            && m_dap.readMem(kCpacr, 32, DapAccessMode::ReadNow, cpacr) == 0
            && (cpacr & kCpacrFpuAccess) == kCpacrFpuAccess)
            qCDebug(coredllCategory).noquote() << "FPU present";
    }
    // Breakpoints do not need the DWT: a failed DWT set-up leaves watchpoints out, not them.
    const int dwt = m_dwt.setup();
    const int breakpoints = m_breakpoints.create();
    uint32_t idr = 0;
    const int ap = m_dap.readAp(DapAccess::kApIdr, DapAccessMode::ReadNow, idr);
    m_tarBoundary = (ap == 0 && idr == kApIdr4KiB) ? kTarBoundary4KiB : kTarBoundary;
    // All three steps have run by now; the first non-zero status in this order is returned.
    for (const int status : {dwt, breakpoints, ap}) {
        if (status != 0)
            return status;
    }
    return 0;
}
