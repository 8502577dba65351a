#include "controlpacketlayer.h"

#include "communication.h"
#include "logging.h"
#include "statustable.h"

#include <QThread>
#include <QTime>
#include <QtEndian>
#include <atomic>
#include <cstring>

namespace {

// Seeded once when the library is loaded from the time of day, so that two runs in a row do not
// start with the same sequence numbers (0 when the clock gives no valid time).
uint16_t initialSequence()
{
    const QTime now = QTime::currentTime();
    return now.isValid() ? static_cast<uint16_t>(now.msecsSinceStartOfDay() & 0xFFFF) : 0;
}

std::atomic<uint16_t> s_nextSequence{initialSequence()};
std::atomic<int> s_transferCount{0};

// Exchanges read one link packet per call: a long control reply arrives as several fragments,
// and a read that asked for their total length would run them together.
constexpr int kOneLinkPacket = 0;

// A transport whose read returns at once with nothing must not turn the wait into a busy loop.
constexpr int kIdleReadPauseMs = 1;

} // namespace

ControlPacketLayer::ControlPacketLayer(Communication &link, int exchangeTimeoutMs)
    : m_link(link)
    , m_exchangeTimeoutMs(exchangeTimeoutMs)
{ }

int ControlPacketLayer::transferCount()
{
    return s_transferCount.load();
}

void ControlPacketLayer::resetTransferCount()
{
    s_transferCount.store(0);
}

uint16_t ControlPacketLayer::takeSequence()
{
    return s_nextSequence.fetch_add(1);
}

uint16_t ControlPacketLayer::nextSequence()
{
    return s_nextSequence.load();
}

void ControlPacketLayer::setNextSequence(uint16_t sequence)
{
    s_nextSequence.store(sequence);
}

int ControlPacketLayer::transact(uint8_t *request, int requestLength, uint8_t *replyRecord,
                                 int expectedReplyLength)
{
    // The smallest control request: 8 header bytes and the end byte.
    if (!request || !replyRecord || requestLength < PacketTransaction::kControlHeaderLength + 1)
        return Status::Failed;

    const uint16_t sequence = takeSequence();
    qToLittleEndian(sequence, request + PacketTransaction::kControlSequenceOffset);
    PacketTransaction transaction = PacketTransaction::control(
            m_link.getPacketSize(), request, requestLength, expectedReplyLength, sequence);
    const int status = exchange(transaction);
    if (status != 0)
        return status;

    bool sequenceMatches = false;
    if (!transaction.parseControlReply(replyRecord, sequenceMatches)) {
        qCWarning(coredllCategory).noquote() << QStringLiteral("Control packet %1/%2: %3")
                                                        .arg(int(request[1]))
                                                        .arg(int(request[2]))
                                                        .arg(transaction.errorString());
        return kStatusBadReply;
    }
    if (!sequenceMatches) {
        qCWarning(coredllCategory).noquote()
                << QStringLiteral("Control packet %1/%2: reply sequence %3 instead of %4")
                           .arg(int(request[1]))
                           .arg(int(request[2]))
                           .arg(qFromLittleEndian<uint16_t>(
                                   replyRecord + PacketTransaction::kControlSequenceOffset))
                           .arg(sequence);
        return kStatusBadReply;
    }
    return 0;
}

int ControlPacketLayer::transfer(const QByteArray &request, QByteArray &reply)
{
    if (request.isEmpty())
        return Status::Failed;
    PacketTransaction transaction = PacketTransaction::raw(m_link.getPacketSize(), request);
    const int status = exchange(transaction);
    if (status != 0)
        return status;
    bool firstByteMatches = false;
    reply = transaction.getReply(firstByteMatches);
    return firstByteMatches ? 0 : kStatusBadReply;
}

int ControlPacketLayer::transfer(const char *data, int length, void *reply, int replyLength)
{
    if (!data || length <= 0 || (!reply && replyLength > 0))
        return Status::Failed;
    PacketTransaction transaction = PacketTransaction::raw(m_link.getPacketSize(), data, length);
    const int status = exchange(transaction);
    if (status != 0)
        return status;
    bool firstByteMatches = false;
    const QByteArray received = transaction.getReply(firstByteMatches);
    if (!firstByteMatches)
        return kStatusBadReply;
    const int copied = qMin(replyLength, int(received.size()));
    if (replyLength > 0) {
        std::memcpy(reply, received.constData(), copied);
        std::memset(static_cast<char *>(reply) + copied, 0, replyLength - copied);
    }
    return 0;
}

int ControlPacketLayer::exchange(PacketTransaction &transaction)
{
    if (!m_link.isOpen())
        return finishExchange(Status::DeviceConnectFailed);
    while (!transaction.isSent()) {
        if (!writePacket(transaction.nextPacket()))
            return finishExchange(Status::DeviceConnectFailed);
    }

    QElapsedTimer clock;
    clock.start();
    while (!transaction.isReceived()) {
        QByteArray packet;
        const int status = readPacket(packet, kOneLinkPacket, clock);
        if (status != 0)
            return finishExchange(status);
        if (!transaction.addReceived(packet)) {
            qCWarning(coredllCategory).noquote() << "Malformed reply:" << transaction.errorString();
            return finishExchange(kStatusBadReply);
        }
        if (!transaction.isReceived() && clock.hasExpired(m_exchangeTimeoutMs))
            return finishExchange(Status::Timeout);
    }
    return finishExchange(0);
}

int ControlPacketLayer::finishExchange(int status)
{
    s_transferCount.fetch_add(1);
    return status;
}

bool ControlPacketLayer::writePacket(const QByteArray &packet)
{
    // A failed write means the link is gone; waiting for a reply would only run into the time-out.
    return m_link.write(packet, false) > 0;
}

int ControlPacketLayer::readPacket(QByteArray &packet, int lengthHint, const QElapsedTimer &clock)
{
    forever {
        packet.clear();
        const int result = m_link.read(packet, lengthHint);
        if (result < 0 || (packet.isEmpty() && !m_link.isOpen()))
            return Status::DeviceConnectFailed;
        if (!packet.isEmpty())
            return 0;
        if (clock.hasExpired(m_exchangeTimeoutMs))
            return Status::Timeout;
        QThread::msleep(kIdleReadPauseMs);
    }
}

int ControlPacketLayer::transferCommands(QList<QSharedPointer<ProtocolCommand>> &commands)
{
    if (!m_link.isOpen())
        return Status::DeviceConnectFailed;

    const int packetSize = m_link.getPacketSize();
    const int window = m_link.getWindow();
    // The batch's last packet is the last one any command produces: a command at the end of the
    // list that has nothing to send must not keep the packets before it from being flushed.
    int lastWithPackets = -1;
    for (int i = 0; i < commands.size(); ++i) {
        if (!commands.at(i)->isComplete())
            lastWithPackets = i;
    }

    QList<Outstanding> outstanding;
    for (int i = 0; i < commands.size(); ++i) {
        const QSharedPointer<ProtocolCommand> &command = commands.at(i);
        while (!command->isComplete()) {
            // The packet written while `window` replies are outstanding closes the window.
            const bool windowFull = outstanding.size() >= window;
            const bool isLast = i == lastWithPackets;
            const QByteArray packet = command->getPacket(packetSize, isLast, windowFull);
            outstanding.append({command, command->getResponseLength()});
            const bool flush = windowFull || (isLast && command->isComplete());
            if (!writePacket(packet))
                return Status::DeviceConnectFailed;
            if (flush) {
                const int status = readReplies(outstanding);
                if (status != 0)
                    return status;
            }
        }
    }
    return outstanding.isEmpty() ? 0 : readReplies(outstanding);
}

int ControlPacketLayer::readReplies(QList<Outstanding> &outstanding)
{
    QElapsedTimer clock;
    clock.start();
    int next = 0;
    for (; next < outstanding.size(); ++next) {
        const Outstanding &entry = outstanding.at(next);
        QByteArray reply;
        const int linkStatus = readPacket(reply, entry.replyLength, clock);
        if (linkStatus != 0) {
            outstanding.clear();
            return linkStatus;
        }
        entry.command->parseResponse(reply);
        if (entry.command->getStatus() != 0)
            break;
    }
    if (next == outstanding.size()) {
        outstanding.clear();
        return 0;
    }

    const ProtocolCommand &failed = *outstanding.at(next).command;
    qCWarning(coredllCategory).noquote()
            << QStringLiteral("Command 0x%1 failed with status %2%3")
                       .arg(failed.commandId(), 2, 16, QLatin1Char('0'))
                       .arg(failed.getStatus())
                       .arg(failed.errorString().isEmpty()
                                    ? QString()
                                    : QStringLiteral(": ") + failed.errorString());
    const int status = failed.getStatus();
    // The replies of the packets still in flight would otherwise answer the next exchange.
    clock.restart();
    for (++next; next < outstanding.size(); ++next) {
        QByteArray stale;
        if (readPacket(stale, outstanding.at(next).replyLength, clock) != 0)
            break;
    }
    outstanding.clear();
    return status;
}
