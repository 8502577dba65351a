#pragma once

#include <QtGlobal>

// The core's ROM table at 0xE00FF000 and the identification registers of the components it
// lists (SCS, DWT, FPB, ITM), so that a host that walks the table from the MEM-AP's BASE finds
// them: entries, then the peripheral and component ID registers at 0xFD0-0xFFC of each 4 KiB
// block. Read-only; writes are ignored by the core.
class SimRomTable
{
public:
    static constexpr quint32 kBase = 0xE00FF000;

    // The value of a ROM table word or of a component's ID register; false for other addresses.
    static bool read(quint32 address, quint32 &value);
};
