#pragma once

#include "base/brisktapcore_global.h"

#include <cstdint>

// The two process-wide counters of the probe link, kept apart from the classes that use them so
// that the transports and the packet layer need not know each other to share them.
class BRISKTAP_CORE_EXPORT LinkCounters
{
public:
    // Takes the sequence number for a control packet and advances the counter (0xFFFF wraps to 0).
    // Every control packet of the process takes its number here, datagrams included.
    static uint16_t takeSequence();
    // The sequence number the next control packet takes.
    static uint16_t nextSequence();
    static void setNextSequence(uint16_t sequence);

    // Count of packet exchanges, for the timed operations' log lines.
    static int transferCount();
    static void resetTransferCount();
    static void countTransfer();
};
