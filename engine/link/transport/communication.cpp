#include "link/transport/communication.h"

#include "link/packets/controlpacketlayer.h"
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

int Communication::transact(uint8_t *request, int requestLength, uint8_t *replyRecord,
                            int expectedReplyLength)
{
    return ControlPacketLayer(*this, m_exchangeTimeoutMs)
            .transact(request, requestLength, replyRecord, expectedReplyLength);
}

int Communication::transfer(const QByteArray &request, QByteArray &reply, int replyLength)
{
    return ControlPacketLayer(*this, m_exchangeTimeoutMs).transfer(request, reply, replyLength);
}

int Communication::transfer(const char *data, int length, void *reply, int replyLength)
{
    return ControlPacketLayer(*this, m_exchangeTimeoutMs)
            .transfer(data, length, reply, replyLength);
}

int Communication::transferCommands(QList<QSharedPointer<ProtocolCommand>> &commands)
{
    return ControlPacketLayer(*this, m_exchangeTimeoutMs).transferCommands(commands);
}

int Communication::exchange(PacketTransaction &transaction)
{
    return ControlPacketLayer(*this, m_exchangeTimeoutMs).exchange(transaction);
}
