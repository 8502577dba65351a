#pragma once

#include "base/brisktapcore_global.h"

#include <QList>
#include <cstdint>

class DapAccess;

// The Data Watchpoint and Trace unit of one core: trace enabled (DEMCR.TRCENA) and every
// comparator disabled at each core set-up; data watchpoints on the comparators (ARMv6-M and
// ARMv7-M encoding: COMP address, MASK ignored low address bits, FUNCTION the access kind).
class BRISKTAP_CORE_EXPORT CoresightDwt
{
public:
    static constexpr uint32_t kDemcr = 0xE000EDFC;
    static constexpr uint32_t kTrcEna = 1u << 24;
    static constexpr uint32_t kCtrl = 0xE0001000;
    static constexpr uint32_t kComp0 = 0xE0001020;
    // COMPn, MASKn, FUNCTIONn at +0, +4, +8 of each 16-byte comparator record.
    static constexpr uint32_t kMaskOffset = 4;
    static constexpr uint32_t kFunctionOffset = 8;
    // The set-up's own failure code.
    static constexpr int kSetupFailed = 102;

    // DWT FUNCTION values of a data address comparator.
    enum Access : uint32_t { Read = 5, Write = 6, ReadWrite = 7 };

    struct Comparator
    {
        uint32_t registerAddress = 0;
        uint32_t address = 0;
        uint32_t mask = 0;
        uint32_t function = 0;
    };

    explicit CoresightDwt(DapAccess &dap);

    // Result: 0, or 102 when an access failed (logged as "Failed to setup DWT").
    int setup();

    // A watchpoint over `length` bytes (a power of two the address is aligned to) at `address`.
    // False without a free comparator, for a length the comparator cannot match, or when an
    // access failed.
    bool setWatchpoint(uint32_t address, uint32_t length, Access access);
    // False when no comparator watches that address.
    bool clearWatchpoint(uint32_t address);

    const QList<Comparator> &comparators() const { return m_comparators; }

private:
    DapAccess &m_dap;
    QList<Comparator> m_comparators;
};
