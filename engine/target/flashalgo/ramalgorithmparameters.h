#pragma once

#include "base/brisktapcore_global.h"

#include <QByteArray>
#include <cstdint>

// The 16-byte parameter block the host writes to the algorithm's parameter-block address before
// every run, and reads back after a CRC run. A command leaves the argument words it does not set
// at the previous command's values.
struct BRISKTAP_CORE_EXPORT RamAlgorithmParameters
{
    static constexpr int kSize = 16;
    static constexpr uint32_t kResultOffset = 12;

    enum Command : uint32_t {
        Init = 0,
        Program = 1, // argument 1: pages in the RAM buffer; argument 2: flash address
        EraseSector = 2, // argument 2: the sector's offset from the flash base
        EraseChip = 3, // argument 1: number of sectors; argument 2: flash base
        Crc = 4, // argument 1: length in bytes; argument 2: start address; result: CRC
        Unlock = 5,
    };

    uint32_t command = Init; // the command is in the low byte, the higher bytes are zero
    uint32_t argument1 = 0;
    uint32_t argument2 = 0;
    uint32_t result = 0;

    QByteArray toBytes() const;
    // False, leaving `parameters` unchanged, when `bytes` is not 16 bytes long.
    static bool fromBytes(const QByteArray &bytes, RamAlgorithmParameters &parameters);
};
