#pragma once

#include "brisktapcore_global.h"
#include "packettransaction.h"
#include "protocolcommand.h"

#include <QElapsedTimer>
#include <QList>
#include <QSharedPointer>

class Communication;

// The exchanges every byte to the probe goes through, over any transport: control packets with
// their sequence numbers, raw debug-adapter requests, and batches of queued commands with several
// packets in flight. It uses only the transport's write, read and open state.
class BRISKTAP_CORE_EXPORT ControlPacketLayer
{
public:
    // Longest wait for the replies of one exchange or one batch flush, counted from the end of
    // sending; each transport read has its own time-out on top.
    static constexpr int kExchangeTimeoutMs = 15000;
    // Result of an exchange whose reply was wrong: stale sequence, no echo, malformed framing.
    static constexpr int kStatusBadReply = 15;

    explicit ControlPacketLayer(Communication &link, int exchangeTimeoutMs = kExchangeTimeoutMs);

    void setExchangeTimeoutMs(int milliseconds) { m_exchangeTimeoutMs = milliseconds; }
    int exchangeTimeoutMs() const { return m_exchangeTimeoutMs; }

    // One control packet and its reply. Stamps the next sequence number into request bytes 3-4,
    // sends, and copies the reply into replyRecord (kControlRecordLength bytes, pre-filled by the
    // caller). Result: 0; 33 link not open or lost; 254 no reply in time; 15 a reply with another
    // sequence number, or one shorter than it says (the record holds what arrived). The caller
    // checks the echoed command and the status byte.
    int transact(uint8_t *request, int requestLength, uint8_t *replyRecord,
                 int expectedReplyLength);

    // One raw request and its reply. Result: 0; 33; 254; 15 when the reply is empty, malformed,
    // or does not start with the request's first byte (reply is set then too).
    int transfer(const QByteArray &request, QByteArray &reply);
    // The same for plain buffers: on 0 copies at most replyLength reply bytes and zeroes the rest
    // of the caller's buffer.
    int transfer(const char *data, int length, void *reply, int replyLength);

    // Sends the commands in order with up to window + 1 packets in flight and feeds every reply to
    // its command. Result: 0; 33; 254; else the first non-zero status a command reports. After an
    // early stop the replies still in flight are read and dropped, so that the next exchange gets
    // its own reply.
    int transferCommands(QList<QSharedPointer<ProtocolCommand>> &commands);

    // Sends a transaction's packets and collects its reply. Counts one transfer, whatever the
    // result.
    int exchange(PacketTransaction &transaction);

    // Process-wide count of exchanges, for the timed operations' log lines.
    static int transferCount();
    static void resetTransferCount();
    // Takes the sequence number for a control packet and advances the counter (0xFFFF wraps to 0).
    // Every control packet of the process takes its number here, datagrams included.
    static uint16_t takeSequence();
    // The sequence number the next control packet takes.
    static uint16_t nextSequence();
    static void setNextSequence(uint16_t sequence);

private:
    struct Outstanding
    {
        QSharedPointer<ProtocolCommand> command;
        int replyLength;
    };

    // The next non-empty packet from the link. Result: 0; 33 link lost; 254 deadline passed.
    int readPacket(QByteArray &packet, int lengthHint, const QElapsedTimer &clock);
    int readReplies(QList<Outstanding> &outstanding);
    bool writePacket(const QByteArray &packet);
    int finishExchange(int status);

    Communication &m_link;
    int m_exchangeTimeoutMs;
};
