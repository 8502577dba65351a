#include "link/transport/communication.h"

#include "link/packets/controlpacketlayer.h"
#include "base/statustable.h"
#include "link/transport/hidcontroller.h"
#include "link/transport/networkcontroller.h"

Communication *Communication::create(COMMUNICATION_TYPE type)
{
    if (type == COMMUNICATION_NETWORK)
        return NetworkController::instance();
    return HidController::instance();
}

Communication::Communication(int packetSize, uint8_t window, QObject *parent)
    : QObject(parent)
    , m_packetSize(packetSize)
    , m_window(window)
    , m_exchangeTimeoutMs(kDefaultExchangeTimeoutMs)
{
    // The link types and states travel through queued signals of the engine.
    registerHalvaneMetaTypes();
}

Communication::~Communication() = default;

void Communication::close() { }

void Communication::configure(int option, QStringList values)
{
    Q_UNUSED(option);
    Q_UNUSED(values);
}

int Communication::discardReceived()
{
    return 0;
}

int Communication::countUnanswered(int status, int waitedMs)
{
    if (status == Status::Timeout) {
        m_lastUnansweredWaitMs = waitedMs;
        ++m_unanswered;
    } else if (status == Status::DeviceConnectFailed) {
        ++m_linkFailures;
    }
    return status;
}

int Communication::transact(uint8_t *request, int requestLength, uint8_t *replyRecord,
                            int expectedReplyLength)
{
    const int waitMs = m_exchangeTimeoutMs;
    return countUnanswered(ControlPacketLayer(*this, waitMs)
                                   .transact(request, requestLength, replyRecord,
                                             expectedReplyLength),
                           waitMs);
}

int Communication::transfer(const QByteArray &request, QByteArray &reply, int replyLength)
{
    const int waitMs = m_exchangeTimeoutMs;
    return countUnanswered(
            ControlPacketLayer(*this, waitMs).transfer(request, reply, replyLength), waitMs);
}

int Communication::transfer(const char *data, int length, void *reply, int replyLength)
{
    const int waitMs = m_exchangeTimeoutMs;
    return countUnanswered(
            ControlPacketLayer(*this, waitMs).transfer(data, length, reply, replyLength), waitMs);
}

int Communication::transferCommands(QList<QSharedPointer<ProtocolCommand>> &commands)
{
    const int waitMs = m_exchangeTimeoutMs;
    return countUnanswered(ControlPacketLayer(*this, waitMs).transferCommands(commands), waitMs);
}

int Communication::exchange(PacketTransaction &transaction)
{
    const int waitMs = m_exchangeTimeoutMs;
    return countUnanswered(ControlPacketLayer(*this, waitMs).exchange(transaction), waitMs);
}
