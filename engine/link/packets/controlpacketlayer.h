#pragma once

#include "base/brisktapcore_global.h"
#include "link/transport/communication.h"
#include "link/packets/packettransaction.h"
#include "link/protocol/protocolcommand.h"
#include "base/statustable.h"

#include <QDeadlineTimer>
#include <QList>
#include <QSharedPointer>

#include <limits>

// The exchanges every byte to the probe goes through, over any transport: control packets with
// their sequence numbers, raw debug-adapter requests, and batches of queued commands with several
// packets in flight. It uses only the transport's write, read, open state and its way to drop
// packets that arrived unasked.
//
// A reply never answers a request it was not sent for. Before each exchange the packets already
// waiting are dropped. Control replies carry the request's sequence number: replies with another
// one are dropped and the wait goes on. Raw and batch replies carry none, so after an exchange
// that may have left a reply on its way (a time-out, a reply without its echo, more replies than
// requests) the link is marked out of step, and the next exchange first sends a control packet
// of its own and drops everything up to its reply; when that fails too the link is closed (33).
//
// Exchanges on one link are serialised here: two threads that share a transport each get their
// own replies.
class BRISKTAP_CORE_EXPORT ControlPacketLayer
{
public:
    // Longest wait for the replies of one exchange or one batch flush, counted from the end of
    // sending; each transport read has its own time-out on top.
    static constexpr int kExchangeTimeoutMs = Communication::kDefaultExchangeTimeoutMs;
    // A resync may last this many exchange time-outs, for the replies that came too late for
    // the exchanges that gave up on them and for its own, which follows them at once since the
    // probe answers in order.
    static constexpr int kResyncTimeouts = 3;
    // Result of an exchange whose reply was wrong: out of step, no echo, malformed framing, too
    // long, or shorter than the caller needs.
    static constexpr int kStatusBadReply = Status::BadReply;

    explicit ControlPacketLayer(Communication &link, int exchangeTimeoutMs = kExchangeTimeoutMs);

    // One operation with the probe on the calling thread (a target connect, read, write...).
    // While a scope lives, an exchange that got nothing at all from the probe for its whole wait
    // ends the operation's talk with it: the exchanges after it fail at once with 254, nothing
    // sent, so a frozen probe is named after that one wait and not after a resync of its own.
    // Something from the probe arriving meanwhile (a late reply) means it answers: the next
    // exchange brings the link back in step as usual. Scopes nest; the outermost one counts.
    class BRISKTAP_CORE_EXPORT SilentProbeScope
    {
    public:
        SilentProbeScope();
        ~SilentProbeScope();
        SilentProbeScope(const SilentProbeScope &) = delete;
        SilentProbeScope &operator=(const SilentProbeScope &) = delete;
    };

    void setExchangeTimeoutMs(int milliseconds) { m_exchangeTimeoutMs = milliseconds; }
    int exchangeTimeoutMs() const { return m_exchangeTimeoutMs; }

    // One control packet and its reply. Stamps the next sequence number into request bytes 3-4,
    // sends, and copies the reply into replyRecord (kControlRecordLength bytes, pre-filled by the
    // caller). Replies with another sequence number are dropped while the wait lasts. Result: 0;
    // 33 link not open or lost; 254 no reply in time; 15 only replies with other sequence numbers
    // arrived (the record is left as it was), or the reply is shorter than it says or echoes
    // another group or command (the record holds what arrived). The caller checks the status
    // byte.
    int transact(uint8_t *request, int requestLength, uint8_t *replyRecord,
                 int expectedReplyLength);

    static constexpr int kMinRawReplyLength = Communication::kMinRawReplyLength;

    // One raw request and its reply. Result: 0; 33; 254; 15 when the reply is empty, malformed,
    // does not start with the request's first byte, or is shorter than replyLength (reply is
    // set then too).
    int transfer(const QByteArray &request, QByteArray &reply,
                 int replyLength = kMinRawReplyLength);
    // The same for plain buffers: on 0 the first replyLength reply bytes are in the caller's
    // buffer; a reply shorter than replyLength gives 15 and copies nothing.
    int transfer(const char *data, int length, void *reply, int replyLength);

    // Sends the commands in order and feeds every reply to its command: up to window + 1 packets
    // at once, or, for a longer batch, a window that slides, each reply read making room for the
    // next packet. Result: 0; 33; 254; 15 when more replies arrived than packets were sent; else
    // the first non-zero status a command reports. After an early stop the replies still in
    // flight are read and dropped, and the requests not yet sent are dropped from their commands.
    int transferCommands(QList<QSharedPointer<ProtocolCommand>> &commands);

    // Sends a transaction's packets and collects its reply. Counts one transfer, whatever the
    // result.
    int exchange(PacketTransaction &transaction);

private:
    struct Outstanding
    {
        QSharedPointer<ProtocolCommand> command;
        int replyLength;
    };

    // Drops what arrived unasked and, when the link is out of step, brings it back in step.
    // Result: 0, or 33 when the link could not be brought back (it is closed then).
    int prepareLink();
    // Limits of one wait for replies: when it ends, and how many more bytes may arrive in it.
    struct Wait
    {
        QDeadlineTimer deadline;
        qint64 bytesLeft = std::numeric_limits<qint64>::max();
    };
    // Drops the replies still owed and brings the link back in step within one deadline of
    // kResyncTimeouts exchange time-outs and one byte budget (a full raw reply per reply owed
    // and a control reply): a peer that keeps sending cannot hold the link longer.
    int resynchronise();
    // Reads and drops replies still owed until the probe has room for one more packet.
    int dropOwedReplies(Wait &wait);
    // After an exchange that stopped waiting: `count` replies may still come.
    void owe(int count);
    // Writes the transaction and reads until its reply is complete; control replies with another
    // sequence number are dropped on the way (counted in foreignReplies). The wait is one
    // exchange time-out from the end of sending unless `wait` is given.
    int runTransaction(PacketTransaction &transaction, int &foreignReplies, Wait *wait);
    // Marks the link out of step after a failed exchange, or forgets the mark when the link went
    // away (a new connection starts in step).
    int settle(int status, bool inStep);
    // A reply that does not answer its request: counted on the link with what was wrong with
    // it, and logged unless `logged` is false; the result is kStatusBadReply.
    int badReply(const QString &what, bool logged = true);

    // The next non-empty packet from the link. Result: 0; 33 link lost; 254 deadline passed;
    // 15 the packet overran the wait's byte budget.
    int readPacket(QByteArray &packet, int lengthHint, Wait &wait);
    int runBatch(QList<QSharedPointer<ProtocolCommand>> &commands);
    // Reads the replies of the `count` oldest packets in flight and takes them off the list.
    // After a failure the replies of every packet still in flight are read and dropped.
    int readReplies(QList<Outstanding> &outstanding, qsizetype count);
    bool writePacket(const QByteArray &packet);
    int finishExchange(int status);
    // After a time-out: marks the probe silent for the operation when nothing at all arrived.
    void noteTimeout();

    Communication &m_link;
    int m_exchangeTimeoutMs;
    // Whether any packet arrived since the exchange or batch read began.
    bool m_heard = false;
};
