#include "link/packets/controlpacketlayer.h"

#include "link/transport/communication.h"
#include "link/packets/linkcounters.h"
#include "base/logging.h"
#include "base/statustable.h"

#include <QMutexLocker>
#include <QThread>
#include <QtEndian>
#include <cstring>

namespace {

// Exchanges read one link packet per call: a long control reply arrives as several fragments,
// and a read that asked for their total length would run them together.
constexpr int kOneLinkPacket = 0;

// A transport whose read returns at once with nothing must not turn the wait into a busy loop.
constexpr int kIdleReadPauseMs = 1;

// The calling thread's operation (see SilentProbeScope): how many scopes are open, and whether
// the probe gave nothing at all for a whole wait in it.
struct SilentProbeState
{
    int depth = 0;
    bool silent = false;
};
thread_local SilentProbeState tSilentProbe;

QString commandText(const ProtocolCommand &command)
{
    return QStringLiteral("Command 0x%1").arg(command.commandId(), 2, 16, QLatin1Char('0'));
}

} // namespace

ControlPacketLayer::ControlPacketLayer(Communication &link, int exchangeTimeoutMs)
    : m_link(link)
    , m_exchangeTimeoutMs(exchangeTimeoutMs)
{ }

ControlPacketLayer::SilentProbeScope::SilentProbeScope()
{
    if (tSilentProbe.depth++ == 0)
        tSilentProbe.silent = false;
}

ControlPacketLayer::SilentProbeScope::~SilentProbeScope()
{
    if (--tSilentProbe.depth == 0)
        tSilentProbe.silent = false;
}

int ControlPacketLayer::transact(uint8_t *request, int requestLength, uint8_t *replyRecord,
                                 int expectedReplyLength)
{
    // The smallest control request: 8 header bytes and the end byte.
    if (!request || !replyRecord || requestLength < PacketTransaction::kControlHeaderLength + 1)
        return Status::Failed;

    QMutexLocker lock(&m_link.m_exchangeMutex);
    const uint16_t sequence = LinkCounters::takeSequence();
    qToLittleEndian(sequence, request + PacketTransaction::kControlSequenceOffset);
    PacketTransaction transaction = PacketTransaction::control(
            m_link.getPacketSize(), request, requestLength, expectedReplyLength, sequence);
    const int status = exchange(transaction);
    if (status != 0)
        return status;

    const QString what = QStringLiteral("Control packet %1/%2").arg(request[1]).arg(request[2]);
    bool sequenceMatches = false;
    if (!transaction.parseControlReply(replyRecord, sequenceMatches))
        return settle(badReply(what + QStringLiteral(": ") + transaction.errorString()), false);
    if (!sequenceMatches) {
        return settle(badReply(what
                               + QStringLiteral(": reply sequence %1 instead of %2")
                                         .arg(qFromLittleEndian<uint16_t>(
                                                 replyRecord
                                                 + PacketTransaction::kControlSequenceOffset))
                                         .arg(sequence)),
                      false);
    }
    // The reply carries this request's sequence number, so the link is in step; it still does
    // not answer the request when it names another command.
    if (replyRecord[1] != request[1] || replyRecord[2] != request[2])
        return badReply(what
                        + QStringLiteral(": reply echoes %1/%2")
                                  .arg(replyRecord[1])
                                  .arg(replyRecord[2]));
    return 0;
}

int ControlPacketLayer::transfer(const QByteArray &request, QByteArray &reply, int replyLength)
{
    if (request.isEmpty() || replyLength < 0)
        return Status::Failed;
    QMutexLocker lock(&m_link.m_exchangeMutex);
    PacketTransaction transaction = PacketTransaction::raw(m_link.getPacketSize(), request);
    const int status = exchange(transaction);
    if (status != 0)
        return status;
    bool firstByteMatches = false;
    reply = transaction.getReply(firstByteMatches);
    const QString command = QStringLiteral("command 0x%1")
                                    .arg(static_cast<uint8_t>(request.at(0)), 2, 16,
                                         QLatin1Char('0'));
    // Without the echo the reply may belong to an earlier request.
    if (!firstByteMatches) {
        const QString first = reply.isEmpty()
                ? QStringLiteral("is empty")
                : QStringLiteral("starts with 0x%1")
                          .arg(static_cast<uint8_t>(reply.at(0)), 2, 16, QLatin1Char('0'));
        return settle(badReply(QStringLiteral("reply to %1 %2").arg(command, first), false),
                      false);
    }
    if (reply.size() < replyLength)
        return badReply(QStringLiteral("Reply to 0x%1: %2 bytes, expected %3")
                                .arg(static_cast<uint8_t>(request.at(0)), 2, 16, QLatin1Char('0'))
                                .arg(reply.size())
                                .arg(replyLength));
    return 0;
}

int ControlPacketLayer::transfer(const char *data, int length, void *reply, int replyLength)
{
    if (!data || length <= 0 || replyLength < 0 || (!reply && replyLength > 0))
        return Status::Failed;
    QByteArray received;
    const int status = transfer(QByteArray(data, length), received, replyLength);
    if (status != 0)
        return status;
    if (replyLength > 0)
        std::memcpy(reply, received.constData(), replyLength);
    return 0;
}

int ControlPacketLayer::exchange(PacketTransaction &transaction)
{
    QMutexLocker lock(&m_link.m_exchangeMutex);
    if (!m_link.isOpen())
        return finishExchange(settle(Status::DeviceConnectFailed, true));
    int status = prepareLink();
    if (status == 0) {
        int foreignReplies = 0;
        m_heard = false;
        status = runTransaction(transaction, foreignReplies, nullptr);
        if (status == Status::Timeout) {
            owe(1);
            noteTimeout();
        }
        // Replies came, none of them this request's: report them rather than the silence.
        if (status == Status::Timeout && foreignReplies > 0)
            status = badReply(QStringLiteral("Control packet with sequence %1: only replies to "
                                             "other requests arrived")
                                      .arg(transaction.sequence()));
    }
    return finishExchange(settle(status, status == 0));
}

int ControlPacketLayer::badReply(const QString &what, bool logged)
{
    if (logged)
        qCWarning(coredllCategory).noquote() << what;
    m_link.countBadReply(what);
    return kStatusBadReply;
}

int ControlPacketLayer::settle(int status, bool inStep)
{
    if (status == Status::DeviceConnectFailed)
        m_link.forgetOutOfStep();
    else if (!inStep)
        m_link.m_outOfStep = true;
    return status;
}

void ControlPacketLayer::owe(int count)
{
    m_link.m_repliesOwed += count;
}

void ControlPacketLayer::noteTimeout()
{
    if (!m_heard && tSilentProbe.depth > 0)
        tSilentProbe.silent = true;
}

int ControlPacketLayer::prepareLink()
{
    const int dropped = m_link.discardReceived();
    if (dropped > 0) {
        qCWarning(coredllCategory).noquote()
                << QStringLiteral("Dropped %1 link packet(s) nobody asked for").arg(dropped);
        m_link.m_outOfStep = true;
    }
    // The probe gave nothing for a whole wait of this operation and nothing since: it is frozen
    // or gone, and a resync would only wait for it several times over.
    if (tSilentProbe.silent) {
        if (dropped == 0)
            return Status::Timeout;
        tSilentProbe.silent = false;
    }
    return m_link.m_outOfStep ? resynchronise() : 0;
}

int ControlPacketLayer::dropOwedReplies(Wait &wait)
{
    int dropped = 0;
    // The deadline is checked after every packet too: a peer that keeps sending never lets a
    // read come back empty.
    while (m_link.m_repliesOwed > m_link.getWindow() && !wait.deadline.hasExpired()) {
        QByteArray packet;
        if (readPacket(packet, kOneLinkPacket, wait) != 0)
            break;
        ++dropped;
        // A data fragment is followed by more of the same reply.
        if (static_cast<uint8_t>(packet.at(0)) != PacketTransaction::kDataFragment)
            --m_link.m_repliesOwed;
    }
    return dropped;
}

int ControlPacketLayer::resynchronise()
{
    // One deadline and one byte budget for the whole resync, whatever the peer sends: the
    // replies still owed, then the reply to a fresh control packet.
    Wait wait;
    wait.deadline = QDeadlineTimer(qint64(m_exchangeTimeoutMs) * kResyncTimeouts);
    const qint64 budget = qint64(m_link.m_repliesOwed + 1) * PacketTransaction::kRawReplyMax
            + PacketTransaction::kControlReplyMax;
    wait.bytesLeft = budget;
    // The probe takes at most window + 1 packets in flight: while more replies are owed than
    // that leaves room for, a packet sent now could be refused.
    const int droppedFirst = dropOwedReplies(wait);
    // The probe answers in the order it was asked: once the reply to a fresh control packet is
    // in, every reply sent before it has been read and dropped.
    const uint16_t sequence = LinkCounters::takeSequence();
    const QByteArray request = PacketTransaction::controlRequest(
            PacketTransaction::kGroupDevice, PacketTransaction::kCommandScanInfo, sequence);
    PacketTransaction transaction = PacketTransaction::control(
            m_link.getPacketSize(), reinterpret_cast<const uint8_t *>(request.constData()),
            int(request.size()), 0, sequence);
    int foreignReplies = 0;
    // A budget the owed replies already used up leaves nothing to wait for.
    const int status = wait.bytesLeft < 0 || wait.deadline.hasExpired()
            ? int(Status::Timeout)
            : runTransaction(transaction, foreignReplies, &wait);
    m_link.forgetOutOfStep();
    if (status == 0) {
        const int dropped = droppedFirst + foreignReplies;
        qCInfo(coredllCategory).noquote()
                << QStringLiteral("Link back in step; %1 late repl%2 dropped")
                           .arg(dropped)
                           .arg(dropped == 1 ? QStringLiteral("y") : QStringLiteral("ies"));
        return 0;
    }
    if (wait.bytesLeft < 0)
        qCWarning(coredllCategory).noquote()
                << QStringLiteral("More than %1 bytes arrived while the link was brought back "
                                  "in step")
                           .arg(budget);
    qCWarning(coredllCategory) << "Link out of step and not coming back in step; closing it";
    m_link.close();
    return Status::DeviceConnectFailed;
}

int ControlPacketLayer::runTransaction(PacketTransaction &transaction, int &foreignReplies,
                                       Wait *given)
{
    while (!transaction.isSent()) {
        if (!writePacket(transaction.nextPacket()))
            return Status::DeviceConnectFailed;
    }

    Wait own;
    own.deadline = QDeadlineTimer(m_exchangeTimeoutMs);
    Wait &wait = given ? *given : own;
    forever {
        QByteArray packet;
        const int status = readPacket(packet, kOneLinkPacket, wait);
        if (status != 0)
            return status;
        if (!transaction.addReceived(packet))
            return badReply(QStringLiteral("Malformed reply: ") + transaction.errorString());
        if (transaction.isReceived()) {
            if (!transaction.isForeignReply())
                return 0;
            ++foreignReplies;
            transaction.discardReply();
        }
        if (wait.deadline.hasExpired())
            return Status::Timeout;
    }
}

int ControlPacketLayer::finishExchange(int status)
{
    LinkCounters::countTransfer();
    return status;
}

bool ControlPacketLayer::writePacket(const QByteArray &packet)
{
    // A failed write means the link is gone; waiting for a reply would only run into the time-out.
    return m_link.write(packet, false) > 0;
}

int ControlPacketLayer::readPacket(QByteArray &packet, int lengthHint, Wait &wait)
{
    forever {
        packet.clear();
        const int result = m_link.read(packet, lengthHint);
        if (result < 0 || (packet.isEmpty() && !m_link.isOpen()))
            return Status::DeviceConnectFailed;
        if (!packet.isEmpty()) {
            m_heard = true;
            wait.bytesLeft -= packet.size();
            return wait.bytesLeft < 0 ? int(kStatusBadReply) : 0;
        }
        if (wait.deadline.hasExpired())
            return Status::Timeout;
        QThread::msleep(kIdleReadPauseMs);
    }
}

int ControlPacketLayer::transferCommands(QList<QSharedPointer<ProtocolCommand>> &commands)
{
    QMutexLocker lock(&m_link.m_exchangeMutex);
    int status = m_link.isOpen() ? prepareLink() : settle(Status::DeviceConnectFailed, true);
    if (status == 0)
        status = runBatch(commands);
    if (status != 0) {
        // What a stopped batch did not send must not go ahead of the next one.
        for (const QSharedPointer<ProtocolCommand> &command : commands)
            command->discardUnsent();
    }
    return status;
}

int ControlPacketLayer::runBatch(QList<QSharedPointer<ProtocolCommand>> &commands)
{
    const int packetSize = m_link.getPacketSize();
    const int window = m_link.getWindow();
    // The batch's last packet is the last one any command produces: a command at the end of the
    // list that has nothing to send must not keep the packets before it from being flushed.
    int lastWithPackets = -1;
    for (int i = 0; i < commands.size(); ++i) {
        if (!commands.at(i)->isComplete())
            lastWithPackets = i;
    }

    // Packets are made ahead of writing. A batch of up to window + 1 packets leaves at once and
    // its replies are read afterwards. A longer one slides its window: once `window` packets are
    // in flight the oldest reply is read before the next packet goes out, so the probe has the
    // next requests at hand while the replies come back; its last `window` packets are held back
    // and leave together once every earlier reply is in. A reply the probe doubled anywhere then
    // arrives among the replies of packets that left together and tells that the replies read
    // were shifted onto the wrong packets; and the one packet of room the probe has beyond the
    // window keeps a doubled reply from making it refuse a packet, which would hide the shift.
    // On a link with a window of 1 the batch goes in turns of window + 1 packets instead.
    struct Made
    {
        Outstanding entry;
        QByteArray packet;
        // Every packet but the batch's last is made with its lead byte.
        bool hasLead;
    };
    QList<Outstanding> outstanding;
    QList<Made> made;
    const bool slides = window > 1;
    qsizetype madeAhead = window + 1;
    // Writes the oldest packet made. Without the lead byte the probe knows the host reads replies
    // before it writes again: so for the packet written while `window` replies are outstanding,
    // and for every packet of a sliding window.
    const auto writeOldest = [&](bool sliding) {
        if (sliding && outstanding.size() >= window) {
            const int status = readReplies(outstanding, outstanding.size() - window + 1);
            if (status != 0)
                return status;
        }
        Made next = made.takeFirst();
        if (next.hasLead && (sliding || outstanding.size() >= window))
            next.packet.remove(0, 1);
        outstanding.append(next.entry);
        if (!writePacket(next.packet))
            return settle(Status::DeviceConnectFailed, true);
        return 0;
    };
    // Reads every reply owed, then writes the packets made, together, but the `keep` newest.
    const auto flushTogether = [&](qsizetype keep) {
        int status = readReplies(outstanding, outstanding.size());
        while (status == 0 && made.size() > keep)
            status = writeOldest(false);
        return status;
    };
    for (int i = 0; i < commands.size(); ++i) {
        const QSharedPointer<ProtocolCommand> &command = commands.at(i);
        while (!command->isComplete()) {
            const bool isLast = i == lastWithPackets;
            const QByteArray packet = command->getPacket(packetSize, isLast, false);
            if (packet.isEmpty()) {
                // Refused by the command itself: nothing of it goes out; what was made before it
                // is sent and what is in flight is read, so that the link stays in step.
                qCWarning(coredllCategory).noquote() << commandText(*command)
                                + QStringLiteral(" not sent: ") + command->errorString();
                int status = flushTogether(0);
                if (status == 0)
                    status = readReplies(outstanding, outstanding.size());
                return status != 0 ? status : command->getStatus();
            }
            made.append({{command, command->getResponseLength()},
                         packet,
                         !(isLast && command->isComplete())});
            if (made.size() <= madeAhead)
                continue;
            int status = 0;
            if (slides) {
                madeAhead = window;
                while (status == 0 && made.size() > madeAhead)
                    status = writeOldest(true);
            } else {
                status = flushTogether(made.size() - madeAhead);
            }
            if (status != 0)
                return status;
        }
    }
    const int status = flushTogether(0);
    return status != 0 ? status : readReplies(outstanding, outstanding.size());
}

int ControlPacketLayer::readReplies(QList<Outstanding> &outstanding, qsizetype count)
{
    Wait wait;
    wait.deadline = QDeadlineTimer(m_exchangeTimeoutMs);
    m_heard = false;
    QSharedPointer<ProtocolCommand> failed;
    for (; count > 0; --count) {
        const Outstanding entry = outstanding.takeFirst();
        QByteArray reply;
        const int linkStatus = readPacket(reply, entry.replyLength, wait);
        if (linkStatus != 0) {
            if (linkStatus == Status::Timeout)
                noteTimeout();
            owe(int(outstanding.size()) + 1);
            outstanding.clear();
            return settle(linkStatus, false);
        }
        entry.command->parseResponse(reply);
        if (entry.command->getStatus() != 0) {
            failed = entry.command;
            break;
        }
    }
    if (!failed) {
        // Replies of packets still in flight may have arrived already: only once every packet
        // has had its reply does one more tell that a reply was doubled and the ones read were
        // shifted onto the wrong packets.
        if (!outstanding.isEmpty())
            return 0;
        const int extra = m_link.discardReceived();
        if (extra == 0)
            return 0;
        return settle(badReply(QStringLiteral("Batch out of step: %1 more repl%2 than packets")
                                       .arg(extra)
                                       .arg(extra == 1 ? QStringLiteral("y")
                                                       : QStringLiteral("ies"))),
                      false);
    }

    qCWarning(coredllCategory).noquote() << commandText(*failed)
                    + QStringLiteral(" failed with status %1%2")
                              .arg(failed->getStatus())
                              .arg(failed->errorString().isEmpty()
                                           ? QString()
                                           : QStringLiteral(": ") + failed->errorString());
    const int status = failed->getStatus();
    // A reply that names another command, or is too short for its request, may answer
    // another request; the command's own status stands, and the link knows the reply was not
    // this request's.
    if (failed->lastReplyLackedEcho() || failed->lastReplyMalformed())
        m_link.countBadReply(failed->errorString());
    // The replies of the packets still in flight would otherwise answer the next exchange.
    bool inStep = !failed->lastReplyLackedEcho();
    const QList<Outstanding> stale = std::exchange(outstanding, QList<Outstanding>());
    wait.deadline = QDeadlineTimer(m_exchangeTimeoutMs);
    for (qsizetype next = 0; next < stale.size(); ++next) {
        QByteArray dropped;
        if (readPacket(dropped, stale.at(next).replyLength, wait) != 0) {
            owe(int(stale.size() - next));
            inStep = false;
            break;
        }
    }
    return settle(status, inStep);
}
