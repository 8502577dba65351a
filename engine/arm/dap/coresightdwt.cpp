/*
 * Keeps a table of the DWT comparators in step with the unit's registers. setup() must run first,
 * as it fills the table from the comparator count; until then setWatchpoint() finds nothing free.
 * An entry with function 0 is free, and setting or clearing changes it only after the register
 * writes succeeded.
 */
#include "arm/dap/coresightdwt.h"

#include "arm/dap/dapaccess.h"
#include "base/logging.h"

CoresightDwt::CoresightDwt(DapAccess &dap)
    : m_dap(dap)
{ }

int CoresightDwt::setup()
{
    m_comparators.clear();
    uint32_t demcr = 0;
    uint32_t ctrl = 0;
    // TRCENA is set before DWT_CTRL is read because it enables the whole unit.
    bool ok = m_dap.readMem(kDemcr, 32, DapAccessMode::ReadNow, demcr) == 0
            && m_dap.writeMem(kDemcr, demcr | kTrcEna, 32) == 0
            && m_dap.readMem(kCtrl, 32, DapAccessMode::ReadNow, ctrl) == 0;
    if (ok) {
        // NUMCOMP, DWT_CTRL bits 31:28.
        const uint32_t count = ctrl >> 28;
        // The caller's mode is put back after setDeferred(false) has sent the batch and returned
        // its status.
        const bool deferred = m_dap.isDeferred();
        m_dap.setDeferred(true);
        // A count of 4 gives comparators at 0xE0001020, 0xE0001030, 0xE0001040 and 0xE0001050.
        for (uint32_t n = 0; n < count; ++n) {
            m_comparators.append({kComp0 + 16 * n, 0, 0, 0});
            m_dap.writeMem(kComp0 + 16 * n + kFunctionOffset, 0, 32);
        }
        ok = m_dap.setDeferred(false) == 0;
        m_dap.setDeferred(deferred);
    }
    if (!ok) {
        qCCritical(coredllCategory).noquote() << "Failed to setup DWT";
        return kSetupFailed;
    }
    return 0;
}

bool CoresightDwt::setWatchpoint(uint32_t address, uint32_t length, Access access)
{
    // MASK is the number of low address bits the comparison ignores.
    if (length == 0 || (length & (length - 1)) != 0 || (address & (length - 1)) != 0)
        return false;
    // A length of 4 gives mask 2; at 0x20000002 it was refused above, since address & 3 is 2.
    uint32_t mask = 0;
    while ((1u << mask) < length)
        ++mask;
    for (Comparator &comparator : m_comparators) {
        if (comparator.function != 0)
            continue;
        const bool deferred = m_dap.isDeferred();
        m_dap.setDeferred(true);
        m_dap.writeMem(comparator.registerAddress, address, 32);
        m_dap.writeMem(comparator.registerAddress + kMaskOffset, mask, 32);
        m_dap.writeMem(comparator.registerAddress + kFunctionOffset, access, 32);
        const int status = m_dap.setDeferred(false);
        m_dap.setDeferred(deferred);
        if (status != 0)
            return false;
        comparator.address = address;
        comparator.mask = mask;
        comparator.function = access;
        return true;
    }
    return false;
}

bool CoresightDwt::clearWatchpoint(uint32_t address)
{
    bool cleared = false;
    for (Comparator &comparator : m_comparators) {
        // Several comparators may hold the same address, so the loop goes on after a match.
        if (comparator.function == 0 || comparator.address != address)
            continue;
        if (m_dap.writeMem(comparator.registerAddress + kFunctionOffset, 0, 32) != 0)
            return false;
        comparator.function = 0;
        cleared = true;
    }
    return cleared;
}
