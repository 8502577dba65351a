#pragma once

#include "simadaptercommandhandler.h"

// The adapter commands that need no target model: DAP_Info (0x00: serial number, protocol and
// firmware versions, capabilities, packet count and size) and DAP_HostStatus (0x01), connect,
// disconnect, transfer configure, write abort, delay, reset line, pins, clock, sequences,
// configure, JTAG configure and ID code, SWO read and set-up, and the target-interface lock. A command shorter than its fixed part is
// answered with its id and the failure byte 0xFF.
class SimBasicAdapterCommands : public SimAdapterCommandHandler
{
public:
    bool handleCommand(SimAdapterContext &context, const QByteArray &command,
                       QByteArray &reply) override;

    // Largest SWO block one read (0x17) returns.
    static constexpr int kMaxSwoBlock = 1024;
    // Highest port number the probe knows (11 = debugWIRE).
    static constexpr int kLastPort = 11;
};
