#pragma once

#include "base/brisktapcore_global.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

// One request-reply exchange with the probe: cuts a request longer than the link's packet size
// into fragments and puts a fragmented reply back together.
//
// Fragment: lead 0xA1, u16 length L, L data bytes; the series ends with the closing fragment
// A2 00 00. A request that fits one packet goes unchanged; a received packet with any other lead
// than A1/A2 is a whole reply by itself.
class BRISKTAP_CORE_EXPORT PacketTransaction
{
public:
    enum Kind : uint8_t {
        Control = 0, // the probe's own control packets (lead 0xA0, sequence number, status)
        Raw = 1, // a debug-adapter command; its reply echoes the request's first byte
    };

    static constexpr uint8_t kDataFragment = 0xA1;
    static constexpr uint8_t kClosingFragment = 0xA2;
    static constexpr int kFragmentHeaderLength = 3;

    // Control packet layout: A0 group command seq(u16) 0F/status length(u16) payload 45.
    static constexpr uint8_t kControlLead = 0xA0;
    static constexpr uint8_t kControlRequestMark = 0x0F;
    static constexpr uint8_t kControlEnd = 0x45;
    static constexpr int kControlSequenceOffset = 3;
    static constexpr int kControlStatusOffset = 5;
    static constexpr int kControlLengthOffset = 6;
    static constexpr int kControlHeaderLength = 8;
    static constexpr int kControlPayloadMax = 1400;
    // Size of the request and reply records the control builders keep on the stack.
    static constexpr int kControlRecordLength = kControlHeaderLength + kControlPayloadMax;
    // The longest control reply: a full record and its end byte.
    static constexpr int kControlReplyMax = kControlRecordLength + 1;
    // The longest raw reply put together from fragments. Raw requests do not say how long their
    // replies are; none of the probe's is near this.
    static constexpr int kRawReplyMax = 64 * 1024;

    // Group 1 command 1 of the device group: the discovery and link-state request, answered with
    // the probe's scan record; harmless on any link at any time.
    static constexpr uint8_t kGroupDevice = 0x01;
    static constexpr uint8_t kCommandScanInfo = 0x01;

    // A control request: A0 group command sequence 0F length payload 45.
    static QByteArray controlRequest(uint8_t group, uint8_t command, uint16_t sequence,
                                     const QByteArray &payload = QByteArray());

    static PacketTransaction control(int packetSize, const uint8_t *request, int requestLength,
                                     int expectedReplyLength, uint16_t sequence);
    static PacketTransaction raw(int packetSize, const QByteArray &request);
    static PacketTransaction raw(int packetSize, const char *data, int length);

    // Zeroes a reply record and gives it the header of a failed exchange (A0 FF FF, status 0x0F,
    // length 0): its command never matches and its status is never 0.
    static void prefillReplyRecord(uint8_t *record);

    Kind kind() const { return m_kind; }
    bool isFragmenting() const { return m_fragmenting; }
    int expectedReplyLength() const { return m_expectedReplyLength; }
    uint16_t sequence() const { return m_sequence; }

    // The next link packet of the request; the last one sets isSent().
    QByteArray nextPacket();
    bool isSent() const { return m_allSent; }

    // Takes one received link packet. An empty packet (a read that brought nothing) is skipped.
    // Returns false for a malformed fragment (shorter than its header, or announcing more data
    // than it holds) and for fragments that add up to more than the longest reply the request
    // can have: the reply is then unusable and errorString() says why.
    bool addReceived(const QByteArray &packet);
    bool isReceived() const { return m_replyComplete; }
    int maxReplyLength() const { return m_maxReplyLength; }

    // A complete reply that cannot be this control request's: it is no control reply at all, or
    // it carries another sequence number (a late or doubled reply to an earlier request).
    bool isForeignReply() const;
    // Forgets the reply received so far, to wait for the next one.
    void discardReply();

    // The reply; firstByteMatches is true when it is not empty and starts with the request's
    // first byte.
    QByteArray getReply(bool &firstByteMatches) const;

    // Copies the control reply into a record of kControlRecordLength bytes: the header as far as
    // it arrived, then at most kControlPayloadMax payload bytes; the rest of the record is left
    // as it was. sequenceMatches: the echoed sequence number equals the request's. Returns false
    // when the reply is shorter than its header or announces more payload than arrived.
    bool parseControlReply(uint8_t *record, bool &sequenceMatches);

    QString errorString() const { return m_error; }

private:
    PacketTransaction(Kind kind, int packetSize, const QByteArray &request);

    Kind m_kind;
    bool m_fragmenting = false;
    bool m_replyComplete = false;
    bool m_allSent = false;
    int m_packetSize;
    int m_expectedReplyLength = 0;
    int m_maxReplyLength = kRawReplyMax;
    QByteArray m_request;
    QByteArray m_reply;
    uint16_t m_sequence = 0;
    uint8_t m_firstByte = 0;
    QString m_error;
};
