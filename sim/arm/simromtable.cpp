#include "simromtable.h"

#include <iterator>

namespace {

struct Component
{
    quint32 base;
    quint16 partNumber;
    // Component class in CIDR1[7:4]: 1 ROM table, 0xE generic IP (the core's debug units).
    quint8 componentClass;
};

// ARM's JEP106 identity: continuation code 4, identity code 0x3B.
constexpr quint8 kJep106Continuation = 0x4;
constexpr quint8 kJep106Identity = 0x3B;

constexpr Component kComponents[] = {
    {SimRomTable::kBase, 0x4C4, 0x1},
    {0xE000E000, 0x00C, 0xE}, // SCS
    {0xE0001000, 0x002, 0xE}, // DWT
    {0xE0002000, 0x003, 0xE}, // FPB
    {0xE0000000, 0x001, 0xE}, // ITM
};

quint32 identificationRegister(const Component &component, quint32 offset)
{
    switch (offset) {
    case 0xFD0: // PIDR4: 4 KiB block, JEP106 continuation code
        return kJep106Continuation;
    case 0xFE0: // PIDR0: part number [7:0]
        return component.partNumber & 0xFF;
    case 0xFE4: // PIDR1: part number [11:8], JEP106 identity [3:0]
        return quint32((component.partNumber >> 8) & 0xF) | quint32(kJep106Identity & 0xF) << 4;
    case 0xFE8: // PIDR2: JEP106 identity [6:4], JEDEC bit
        return quint32(kJep106Identity >> 4) | 0x8;
    case 0xFF0: // CIDR0-3: the preamble 0xB105_000D with the component class
        return 0x0D;
    case 0xFF4:
        return quint32(component.componentClass) << 4;
    case 0xFF8:
        return 0x05;
    case 0xFFC:
        return 0xB1;
    default:
        return 0;
    }
}

} // namespace

bool SimRomTable::read(quint32 address, quint32 &value)
{
    const quint32 block = address & ~0xFFFu;
    const quint32 offset = address & 0xFFC;
    for (const Component &component : kComponents) {
        if (component.base != block)
            continue;
        if (offset >= 0xFD0) {
            value = identificationRegister(component, offset);
            return true;
        }
        if (block != kBase)
            return false;
        // Entries: offset of each component from the table, "present" and 32-bit format bits;
        // a zero word ends the table. MEMTYPE says the bus holds system memory.
        value = 0;
        const int index = int(offset / 4);
        if (index + 1 < int(std::size(kComponents))) {
            const quint32 componentOffset = kComponents[index + 1].base - kBase;
            value = (componentOffset & ~0xFFFu) | 0x3;
        } else if (offset == 0xFCC) {
            value = 0x1;
        }
        return true;
    }
    return false;
}
