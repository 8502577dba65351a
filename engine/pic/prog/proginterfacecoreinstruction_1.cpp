/*
 * Erases the part region by region through three control registers, each select pair followed by a
 * start word and the row-erase wait. Every register address set-up flushes, so a region's start
 * and wait go out with the next region's first set-up.
 */
#include "pic/prog/proginterfacecoreinstruction_1.h"

#include "base/memorysection.h"

namespace {
constexpr uint32_t kControl1 = 0x3C0004;
constexpr uint32_t kControl2 = 0x3C0005;
constexpr uint32_t kControl3 = 0x3C0006;
constexpr uint16_t kStartErase = 0x8080;
constexpr uint16_t kBlockSelect = 0x0E04;
constexpr uint16_t kBlocks[] = {0x0202, 0x0404, 0x0808, 0x1010, 0x2020, 0x4040, 0x8080, 0x0100};
// Boot block, configuration, data EEPROM.
constexpr uint16_t kAreas[] = {0x0505, 0x0202, 0x0404};
} // namespace

void ProgInterfaceCoreInstruction_1::eraseByControl(uint16_t first, uint16_t second)
{
    // Each address set-up sends what is queued before it.
    setAddress(kControl1);
    addTableWrite(first, false, false);
    setAddress(kControl2);
    addTableWrite(second, false, false);
    setAddress(kControl3);
    addTableWrite(kStartErase, false, false);
    addNops(2);
    addWait(m_rowEraseTime);
}

int ProgInterfaceCoreInstruction_1::bulkErase()
{
    for (const uint16_t block : kBlocks)
        eraseByControl(kBlockSelect, block);
    for (const uint16_t area : kAreas)
        eraseByControl(area, 0);
    // The user-ID row, like the last region's start, is only queued; the flush in eraseChip sends
    // it.
    if (const MemorySection *userId = section(USER_ID))
        eraseRow(userId->getStartAddress());
    return 0;
}
