#pragma once

#include <QByteArray>
#include <cstdint>

class TargetProtocol;

// One of the probe's own RISC-V commands (triggers 0x82 and 0x83, algorithm start 0x84, run
// control 0x86): the command id and little-endian arguments; the reply is the echoed id and a
// status byte.
class RiscvProbeCommand
{
public:
    enum Id : uint8_t {
        SetTrigger = 0x82,
        ClearTrigger = 0x83,
        StartAlgorithm = 0x84,
        RunControl = 0x86,
    };

    explicit RiscvProbeCommand(Id id);

    RiscvProbeCommand &u8(uint8_t value);
    RiscvProbeCommand &u32(uint32_t value);
    RiscvProbeCommand &u64(uint64_t value);

    const QByteArray &request() const { return m_request; }
    // Result: the reply's status byte, or noReplyStatus when no reply with the command's echo
    // and a status byte arrives.
    int send(TargetProtocol &channel, uint8_t noReplyStatus) const;

private:
    QByteArray m_request;
};
