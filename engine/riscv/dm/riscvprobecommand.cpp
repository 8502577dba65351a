/*
 * Builds a probe command as a byte string and exchanges it for a status. The constructor writes
 * the id, the chained appenders add arguments in call order, and send() transfers the result
 * without changing it. Argument order and width must therefore match what the probe expects.
 */
#include "riscv/dm/riscvprobecommand.h"

#include "base/logging.h"
#include "link/protocol/targetprotocol.h"
#include "link/transport/communication.h"

#include <QtEndian>

namespace {

// The echoed command id and the status byte.
constexpr int kReplyLength = 2;

} // namespace

// The id is always byte 0, which send() relies on when it compares the echo.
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
    // The byte order is fixed whatever the host: 0x20000100 is sent as 00 01 00 20.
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
    Communication *transport = channel.getCommunication();
    if (!transport)
        return noReplyStatus;
    QByteArray reply;
    if (transport->transfer(m_request, reply) != 0)
        return noReplyStatus;
    // Only a reply that echoes the command and carries its status byte says how it went.
    if (reply.size() < kReplyLength || reply.at(0) != m_request.at(0)) {
        qCWarning(coredllCategory).noquote()
                << QStringLiteral("Probe command 0x%1 answered with %2 byte(s) (%3), expected "
                                  "its echo and a status byte")
                           .arg(uint8_t(m_request.at(0)), 2, 16, QLatin1Char('0'))
                           .arg(reply.size())
                           .arg(QString::fromLatin1(reply.left(8).toHex(' ')));
        return noReplyStatus;
    }
    // The cast keeps statuses from 0x80 up positive where char is signed.
    return uint8_t(reply.at(1));
}
