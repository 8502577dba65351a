#pragma once

#include "pic/debug/breakpointhandler.h"

#include <QList>
#include <QMap>

// A software breakpoint: where it lies in its erase row, the program word it replaced and
// whether that replacement is still to be written (0), written (1), to be removed (2) or removed
// (3, dropped at the end of the same pass).
struct SoftwareBreakpointRecord
{
    uint32_t offset = 0;
    uint16_t savedWord = 0;
    uint32_t kind = 2;
    uint32_t state = 0;

    bool operator==(const SoftwareBreakpointRecord &other) const
    {
        return offset == other.offset && savedWord == other.savedWord;
    }
};

// Software breakpoints of the parts the debug executive drives: the program word at the
// breakpoint is replaced by the executive's breakpoint instruction. Requests are only recorded;
// applyPending writes them into program memory one erase row at a time (one read and one write
// per row touched), before the target runs or steps.
//
// A breakpoint that was never written is simply forgotten by clear and clear-all. When a row
// cannot be written back, its records are put back as they were before the pass, so that the
// next pass does the row again.
class BRISKTAP_CORE_EXPORT SoftwareBreakpointHandler : public BreakpointHandler
{
public:
    SoftwareBreakpointHandler(PicDeviceInfo *device, DebugCommand *command);

    // Records the address; 94 when it is already set or rows cannot be addressed.
    int set(uint32_t address, uint8_t data, uint8_t passCount, uint8_t type) override;
    // 95 when no breakpoint is set there.
    int clear(uint32_t address) override;
    int clearAll() override;
    // 2 for a breakpoint that is set, else 4.
    uint32_t getType(uint32_t address) override;

    bool applyPending();
    // Lays the saved program word of every breakpoint that is in program memory (written, or
    // to be removed but not yet) over `length` bytes of program memory read from `address`, so
    // that a read shows the program's own bytes.
    void showSavedWords(uint32_t address, uint8_t *buffer, uint32_t length) const;

    uint32_t rowMask() const { return m_rowMask; }
    const QMap<uint32_t, QList<SoftwareBreakpointRecord>> &rows() const { return m_rows; }

private:
    SoftwareBreakpointRecord *record(uint32_t address);
    uint32_t offsetOf(uint32_t address) const;

    QMap<uint32_t, QList<SoftwareBreakpointRecord>> m_rows;
    uint32_t m_rowMask = 0;
    uint32_t m_wordWidth = 1;
    uint16_t m_breakpointWord = 0;
    bool m_usable = false;
};
