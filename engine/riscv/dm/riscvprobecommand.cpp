#include "riscv/dm/riscvprobecommand.h"

#include "link/protocol/targetprotocol.h"

#include <QtEndian>

RiscvProbeCommand::RiscvProbeCommand(Id id)
    : m_request(1, char(id))
{ }

RiscvProbeCommand &RiscvProbeCommand::u8(uint8_t value)
{
    m_request.append(char(value));
    return *this;
}

RiscvProbeCommand &RiscvProbeCommand::u32(uint32_t value)
{
    char raw[4];
    qToLittleEndian(value, raw);
    m_request.append(raw, 4);
    return *this;
}

RiscvProbeCommand &RiscvProbeCommand::u64(uint64_t value)
{
    char raw[8];
    qToLittleEndian(value, raw);
    m_request.append(raw, 8);
    return *this;
}

int RiscvProbeCommand::send(TargetProtocol &channel, uint8_t noReplyStatus) const
{
    // The exchange copies a reply only when it echoes the command; otherwise the preset stays.
    uint8_t reply[2] = {uint8_t(m_request.at(0)), noReplyStatus};
    channel.rawTransfer(reinterpret_cast<const uint8_t *>(m_request.constData()), reply,
                        uint16_t(m_request.size()), sizeof reply);
    return reply[1];
}
