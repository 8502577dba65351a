/*
 * Builds one control packet in the constructor, sends it, and judges the answer from a reply
 * record held in the same object. run() wraps exchange() and turns a failure into the caller's
 * code. isAnswered() and the reply readers look at the result and record the last exchange left,
 * so they belong after it.
 */
#include "link/packets/controlrequest.h"

#include "link/transport/communication.h"
#include "link/packets/linkcounters.h"
#include "link/packets/packettransaction.h"
#include "base/statustable.h"

#include <QtEndian>

ControlRequest::ControlRequest(uint8_t group, uint8_t command, const void *payload, int length)
    : m_group(group)
    , m_command(command)
    , m_valid(length >= 0 && length <= kMaxPayload && (payload || length == 0))
{
    PacketTransaction::prefillReplyRecord(m_reply.data());
    if (!m_valid)
        return;
    // The sequence number is stamped when the request goes out.
    m_request = PacketTransaction::controlRequest(
            group, command, 0,
            length > 0 ? QByteArray(static_cast<const char *>(payload), length) : QByteArray());
}

int ControlRequest::exchange(Communication *link, int expectedReplyLength)
{
    // Filled again so that a repeated exchange cannot be answered by bytes left from the one
    // before.
    PacketTransaction::prefillReplyRecord(m_reply.data());
    if (!m_valid)
        return m_result = Status::Failed;
    if (!link)
        return m_result = Status::DeviceConnectFailed;
    m_result = link->transact(reinterpret_cast<uint8_t *>(m_request.data()), int(m_request.size()),
                              m_reply.data(), expectedReplyLength);
    return m_result;
}

int ControlRequest::run(Communication *link, int expectedReplyLength, int failureCode)
{
    try {
        exchange(link, expectedReplyLength);
    } catch (...) {
        // A throw skips the assignment to m_result, which may still be 0 from an earlier exchange,
        // so isAnswered() is not asked.
        return failureCode;
    }
    return isAnswered() ? replyStatus() : failureCode;
}

int ControlRequest::writeOnly(Communication *link)
{
    if (!m_valid || !link)
        return -1;
    // Stamped here because this path bypasses transact(), which otherwise does it.
    qToLittleEndian<uint16_t>(LinkCounters::takeSequence(),
                              m_request.data() + PacketTransaction::kControlSequenceOffset);
    return link->write(m_request, true);
}

bool ControlRequest::isAnswered() const
{
    return m_result == 0 && m_reply[0] == PacketTransaction::kControlLead && m_reply[1] == m_group
            && m_reply[2] == m_command;
}

int ControlRequest::replyPayloadLength() const
{
    const int announced
            = qFromLittleEndian<uint16_t>(m_reply.data() + PacketTransaction::kControlLengthOffset);
    // Keeps readers inside the record: an announced 2000 becomes 1400.
    return qMin(announced, kMaxPayload);
}
