#pragma once

#include "base/brisktapcore_global.h"

#include <QByteArray>

// The interface every queued probe command offers to the packet layer's batch: it produces its
// request packets one by one for the room it is given, and takes one reply per packet it produced.
class BRISKTAP_CORE_EXPORT CommunicationPacket1
{
public:
    virtual ~CommunicationPacket1();

    // The next request packet, at most maxLength bytes. windowFull: this packet closes the window
    // of packets in flight; isLast: it belongs to the last command of the batch.
    virtual QByteArray getPacket(int maxLength, bool isLast, bool windowFull) = 0;
    // The reply data gathered so far (what the class keeps of it after the call is its own rule).
    virtual QByteArray getResponse() = 0;
    // One reply, to the oldest packet of this command whose reply has not been parsed yet.
    virtual void parseResponse(const QByteArray &reply) = 0;
    // Reply bytes to read for the packet just produced.
    virtual int getResponseLength() const = 0;
    // Bytes still to send including the command id; 0 when nothing is left.
    virtual int getRequestLength() const = 0;
    // True once every request has been put into a packet.
    virtual bool isComplete() const = 0;
    // 0 while every reply was good.
    virtual int getStatus() const = 0;

protected:
    virtual void parsePayload(const QByteArray &payload) = 0;
    virtual QByteArray buildPayload(int room) = 0;
    virtual int getPayloadLength() const = 0;
};
