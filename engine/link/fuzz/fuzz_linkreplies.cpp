// libFuzzer target for the link layer's reply parsing: control replies and fragment reassembly,
// the reply parser of every queued probe command, and discovery answers. Besides crashes and
// sanitizer reports it checks that a reassembled reply never outgrows its bound and that a
// command whose reply lacks its echo reports a failure.
//
// Input: one selector byte, then link packets, each a length byte and that many bytes.

#include "link/packets/discoveryreply.h"
#include "link/packets/packettransaction.h"
#include "link/protocol/protocol_singlewiresequencecmsisdap.h"
#include "link/protocol/protocolconfigurejtag.h"
#include "link/protocol/protocolconfigureswd.h"
#include "link/protocol/protocoldelay.h"
#include "link/protocol/protocolreset.h"
#include "link/protocol/protocoltransfer1.h"
#include "link/protocol/protocoltransferarm.h"
#include "link/protocol/protocoltransferblockcmsisdap.h"

#include <QByteArray>
#include <QList>
#include <QSharedPointer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Aborts instead of returning an error, because libFuzzer keeps an input as a finding only when
// the process dies on it.
void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz-linkreplies: %s\n", what);
        std::abort();
    }
}

QList<QByteArray> splitPackets(const uint8_t *data, size_t size)
{
    QList<QByteArray> packets;
    size_t at = 0;
    while (at < size) {
        // The length byte is capped at what is left: input 05 AA BB gives min(5, 2) = 2, so the
        // packet is AA BB and the next start is 3, the end. The loop condition keeps size - at - 1
        // from wrapping. A zero length, or a length byte at the very end, yields an empty packet.
        const size_t length = qMin<size_t>(data[at], size - at - 1);
        packets << QByteArray(reinterpret_cast<const char *>(data + at + 1), qsizetype(length));
        at += 1 + length;
    }
    return packets;
}

void reassemble(PacketTransaction transaction, const QList<QByteArray> &packets)
{
    for (const QByteArray &packet : packets) {
        // A refused packet ends the run, as it ends an exchange, but the transaction must be able
        // to say why.
        if (!transaction.addReceived(packet)) {
            check(!transaction.errorString().isEmpty(), "malformed reply without a reason");
            return;
        }
        if (!transaction.isReceived())
            continue;
        bool firstByteMatches = false;
        const QByteArray reply = transaction.getReply(firstByteMatches);
        // A single packet may by itself exceed maxReplyLength, so the larger of the two is the
        // bound.
        check(reply.size() <= qMax<qsizetype>(transaction.maxReplyLength(), packet.size()),
              "reassembled reply longer than its bound");
        // Same order as transact: a control reply is parsed only once it is known not to be
        // foreign.
        if (transaction.kind() == PacketTransaction::Control && !transaction.isForeignReply()) {
            uint8_t record[PacketTransaction::kControlRecordLength];
            PacketTransaction::prefillReplyRecord(record);
            bool sequenceMatches = false;
            transaction.parseControlReply(record, sequenceMatches);
        }
        // Empties the transaction so that the next packet starts a new reply instead of extending
        // this one.
        transaction.discardReply();
    }
}

// The commands as a batch would use them: packets built first, so that each knows what it
// waits for, then one reply per packet.
QSharedPointer<ProtocolCommand> makeCommand(uint8_t which)
{
    // The remainder picks the command and the quotient its size: 19 gives case 1 with 1 + 19 / 9 =
    // 3 requests.
    switch (which % 9) {
    case 0: {
        auto command = makeProtocolTransfer1(which / 9 % 8, uint8_t(1 + which / 72 % 4));
        command->addRequest(0x02, 0x11, 0);
        command->addRequest(0x06, 0x12, 0x12345678);
        command->addRequest(0x23, 0x13, 0);
        return command;
    }
    case 1: {
        auto command = QSharedPointer<ProtocolTransferArm>::create();
        for (int i = 0; i < 1 + which / 9; ++i)
            command->addRequest(i % 2 ? 0x06 : 0x04, 0xA5A5A5A5);
        return command;
    }
    case 2: {
        auto command = QSharedPointer<ProtocolTransferBlockCmsisdap>::create();
        command->setRead(0x0F, uint16_t(1 + which));
        return command;
    }
    case 3:
        return QSharedPointer<Protocol_SingleWireSequenceCmsisdap>::create(QByteArray(9, '\xFF'));
    case 4:
        return QSharedPointer<ProtocolReset>::create(uint8_t(1));
    case 5:
        return QSharedPointer<ProtocolDelay>::create(uint32_t(10));
    case 6:
        return QSharedPointer<ProtocolConfigureSwd>::create(uint8_t(0));
    case 7:
        return QSharedPointer<ProtocolConfigureJtag>::create(QByteArray(1 + which / 9, '\x04'));
    default: {
        auto command = QSharedPointer<ProtocolTransferBlockCmsisdap>::create();
        command->setWrite(0x0B, QList<uint32_t>(1 + which / 9, 0x11223344));
        return command;
    }
    }
}

void parseCommandReplies(uint8_t which, const QList<QByteArray> &replies)
{
    const QSharedPointer<ProtocolCommand> command = makeCommand(which);
    constexpr int kPacketSize = 64;
    // A command that refuses to build a packet returns an empty one and may never become complete;
    // the guard ends the loop then.
    for (int guard = 0; !command->isComplete() && guard < 1000; ++guard)
        command->getPacket(kPacketSize, false, false);
    // The number of replies is independent of the number of packets built, so commands also meet
    // missing and surplus replies.
    for (const QByteArray &reply : replies) {
        command->parseResponse(reply);
        // An empty reply has no first byte to compare, and at(0) must not be called on it.
        if (!reply.isEmpty() && uint8_t(reply.at(0)) != command->commandId())
            check(command->getStatus() == ProtocolCommand::kStatusBadReply,
                  "reply without the echo accepted");
    }
    // Results are fetched whatever the status, since reading them after failed or absent replies
    // must not crash either.
    uint32_t word = 0;
    command->takeWord(word);
    command->getResponse();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Without a selector byte, size - 1 below would wrap.
    if (size == 0)
        return 0;
    const uint8_t selector = data[0];
    const QList<QByteArray> packets = splitPackets(data + 1, size - 1);
    switch (selector % 4) {
    case 0: {
        // The sequence in the request and the one given to control() must agree, so that replies
        // carrying 0x1234 count as its own.
        const QByteArray request = PacketTransaction::controlRequest(1, 2, 0x1234);
        reassemble(PacketTransaction::control(
                           1024, reinterpret_cast<const uint8_t *>(request.constData()),
                           int(request.size()), 498, 0x1234),
                   packets);
        break;
    }
    case 1:
        // The request is the selector itself, so the first byte expected back varies with the
        // input.
        reassemble(PacketTransaction::raw(1024, QByteArray(1, char(selector))), packets);
        break;
    case 2:
        // The quotient runs from 0 to 63: selector 78 has remainder 2 and passes 19 on.
        parseCommandReplies(uint8_t(selector / 4), packets);
        break;
    default:
        // The whole input is tried as well, selector included, because a split packet cannot
        // exceed 255 bytes.
        for (const QByteArray &datagram : packets
                     + QList<QByteArray>{
                             QByteArray(reinterpret_cast<const char *>(data), qsizetype(size))}) {
            TScanInfo info{};
            QByteArray featureList;
            // The feature list must be exactly what follows the fixed part; accepting a shorter
            // datagram makes the right side negative and fails too.
            if (DiscoveryReply::parse(datagram, info, featureList))
                check(featureList.size() == datagram.size() - DiscoveryReply::kMinimumLength,
                      "feature list of the wrong length");
            DiscoveryReply::parseLinkState(datagram, info);
        }
        break;
    }
    return 0;
}
