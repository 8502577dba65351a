#include "arm/dap/coresighthwbreakpoint.h"

#include "arm/dap/dapaccess.h"
#include "base/logging.h"

namespace {

// FP_COMPn bit 0 enables the comparator; revision 1's REPLACE field (bits 31:30) picks the upper
// (0b10) or lower (0b01) halfword of the compared word.
constexpr uint32_t kCompEnable = 1;
constexpr uint32_t kReplaceUpper = 0x80000000;
constexpr uint32_t kReplaceLower = 0x40000000;
constexpr uint32_t kRevision1AddressMask = 0x1FFFFFFC;

} // namespace

CoresightHwBreakpoint::CoresightHwBreakpoint(DapAccess &dap)
    : m_dap(dap)
{ }

int CoresightHwBreakpoint::build()
{
    uint32_t ctrl = 0;
    int status = m_dap.readMem(kFpCtrl, 32, DapAccessMode::ReadNow, ctrl);
    if (status != 0)
        return status;
    // NUM_CODE is split: bits 14:12 high, 7:4 low.
    const uint32_t count = (((ctrl >> 12) & 0x7) << 4) | ((ctrl >> 4) & 0xF);
    qCDebug(coredllCategory).noquote() << QStringLiteral("Hardware breakpoints: %1").arg(count);
    m_revision = ((ctrl >> 28) & 0xF) + 1;

    const bool deferred = m_dap.isDeferred();
    m_dap.setDeferred(true);
    m_dap.writeMem(kFpCtrl, kCtrlKeyDisabled, 32);
    m_comparators.clear();
    for (uint32_t n = 0; n < count; ++n) {
        m_comparators.append({kFpComp0 + 4 * n, false, 0});
        m_dap.writeMem(kFpComp0 + 4 * n, 0, 32);
    }
    status = m_dap.setDeferred(false);
    if (status == 0)
        status = m_dap.writeMem(kFpCtrl, kCtrlKeyEnabled, 32);
    m_dap.setDeferred(deferred);
    m_unitEnabled = status == 0;
    return status;
}

bool CoresightHwBreakpoint::set(uint32_t address)
{
    // Revision 1 would silently compare address & 0x1FFFFFFC: a breakpoint in RAM would land in
    // the code region instead.
    if (m_revision == 1 && address >= kRevision1Limit)
        return false;
    for (Comparator &comparator : m_comparators) {
        if (comparator.inUse)
            continue;
        const uint32_t value = m_revision == 1
                ? ((address & 2) ? kReplaceUpper : kReplaceLower)
                        | (address & kRevision1AddressMask) | kCompEnable
                : address | kCompEnable;
        if (m_dap.writeMem(comparator.registerAddress, value, 32) != 0)
            return false;
        // A clear-all leaves the unit disabled; a breakpoint set afterwards must still match.
        if (!m_unitEnabled) {
            if (m_dap.writeMem(kFpCtrl, kCtrlKeyEnabled, 32) != 0)
                return false;
            m_unitEnabled = true;
        }
        comparator.address = address;
        comparator.inUse = true;
        return true;
    }
    return false;
}

bool CoresightHwBreakpoint::clear(uint32_t address)
{
    bool cleared = false;
    for (Comparator &comparator : m_comparators) {
        if (!comparator.inUse || comparator.address != address)
            continue;
        if (m_dap.writeMem(comparator.registerAddress, 0, 32) != 0)
            return false;
        comparator.inUse = false;
        cleared = true;
    }
    return cleared;
}

bool CoresightHwBreakpoint::clearAll()
{
    for (Comparator &comparator : m_comparators) {
        if (comparator.inUse && !clear(comparator.address))
            return false;
    }
    if (m_dap.writeMem(kFpCtrl, kCtrlKeyDisabled, 32) != 0)
        return false;
    m_unitEnabled = false;
    return true;
}
