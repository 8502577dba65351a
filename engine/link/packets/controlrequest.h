#pragma once

#include "base/brisktapcore_global.h"
#include "link/packets/packettransaction.h"

#include <QByteArray>
#include <array>
#include <cstdint>

class Communication;

// One control packet of a command group (A0 group command seq 0F length payload 45) and the
// reply record it is answered into. The command groups of the selected probe, the bootloader and
// the power module build their requests here and judge the replies by the same rule: a reply
// counts only when the exchange succeeded (it came whole and carries the request's sequence
// number) and it echoes the group and command; a stale or cut reply is a failed exchange.
class BRISKTAP_CORE_EXPORT ControlRequest
{
public:
    static constexpr int kMaxPayload = PacketTransaction::kControlPayloadMax;
    // Header and end byte around the payload.
    static constexpr int kFrameOverhead = PacketTransaction::kControlHeaderLength + 1;

    // A payload longer than kMaxPayload makes a request that is never sent.
    ControlRequest(uint8_t group, uint8_t command, const void *payload = nullptr, int length = 0);

    // Stamps the next sequence number, sends the request and waits for its reply. Result of the
    // packet layer (0, 15, 33, 254); 33 without a transport, 1 for a request never built.
    // Exceptions of the transport pass through to the caller.
    int exchange(Communication *link, int expectedReplyLength);

    // The exchange as the command groups judge it: the reply's status byte, or failureCode when
    // no reply of this command came or the transport threw.
    int run(Communication *link, int expectedReplyLength, int failureCode);

    // Writes the request straight to the transport with the next sequence number, for the one
    // command the probe never answers. Result: the transport's write result.
    int writeOnly(Communication *link);

    // The exchange succeeded and the reply is of this group and command.
    bool isAnswered() const;
    uint8_t replyStatus() const { return m_reply[PacketTransaction::kControlStatusOffset]; }
    // The payload length the reply announces (never more than kMaxPayload).
    int replyPayloadLength() const;
    const uint8_t *replyPayload() const
    {
        return m_reply.data() + PacketTransaction::kControlHeaderLength;
    }

    // The request as sent (sequence stamped once exchanged).
    QByteArray requestBytes() const { return m_request; }

private:
    uint8_t m_group;
    uint8_t m_command;
    bool m_valid;
    int m_result = -1;
    QByteArray m_request;
    std::array<uint8_t, PacketTransaction::kControlRecordLength> m_reply;
};
