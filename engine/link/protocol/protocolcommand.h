#pragma once

#include "link/protocol/communicationpacket1.h"
#include "base/statustable.h"

#include <QString>
#include <cstdint>

// Base of every queued probe command: the command id, the lead byte that marks a queued packet,
// the status byte and the reply data. A packet is [0xA1] id payload; the reply to it is id data.
class BRISKTAP_CORE_EXPORT ProtocolCommand : public CommunicationPacket1
{
public:
    // A queued packet starts with this byte, except the one after which the host reads replies.
    static constexpr uint8_t kLeadByte = 0xA1;
    // Status of a command whose reply was missing its echo or was malformed, or whose request
    // could not be built.
    static constexpr uint8_t kStatusBadReply = Status::ProbeCommandFailed;

    explicit ProtocolCommand(uint8_t commandId);

    QByteArray getPacket(int maxLength, bool isLast, bool windowFull) override;
    QByteArray getResponse() override;
    void parseResponse(const QByteArray &reply) override;
    int getRequestLength() const override;
    bool isComplete() const override;
    int getStatus() const override;

    uint8_t commandId() const { return m_commandId; }
    // True when the last reply did not start with the command id: it may answer another packet.
    bool lastReplyLackedEcho() const { return m_lastReplyLackedEcho; }
    // True when the last reply was shorter than its request's answer can be: it may answer
    // another packet too.
    bool lastReplyMalformed() const { return m_lastReplyMalformed; }
    // Drops the requests no packet has carried yet, so that a batch that stopped early does not
    // send them ahead of the next one. The command is complete afterwards.
    void discardUnsent();
    // What was wrong with the last bad reply or request, for the log; empty while all was good.
    QString errorString() const { return m_error; }

    // Moves the first four reply bytes into `out` (little endian). With fewer than four left it
    // changes nothing, `out` included.
    void takeWord(uint32_t &out);

protected:
    // Sets status 255 and keeps the reason.
    void fail(const QString &reason);
    // As fail, for a reply too short for what the request asked.
    void failMalformed(const QString &reason);
    // For buildPayload: the request cannot go in a packet of the room given. Sets status 255,
    // marks the command complete, and makes getPacket return an empty packet, which the batch
    // does not send.
    void refuse(const QString &reason);
    // Length of a whole reply whose payload is `payloadLength` bytes, for error texts.
    static QString replyOf(int payloadLength);

    static void appendU16(QByteArray &bytes, uint16_t value);
    static void appendU32(QByteArray &bytes, uint32_t value);
    static uint16_t readU16(const QByteArray &bytes, int offset);
    static uint32_t readU32(const QByteArray &bytes, int offset);

    uint8_t m_commandId;
    uint8_t m_leadByte = kLeadByte;
    uint8_t m_status = 0;
    QByteArray m_response;
    bool m_complete = false;
    QString m_error;

private:
    bool m_refused = false;
    bool m_lastReplyLackedEcho = false;
    bool m_lastReplyMalformed = false;
};
