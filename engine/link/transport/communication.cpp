#include "link/transport/communication.h"

#include "link/packets/controlpacketlayer.h"
#include "base/operationstop.h"
#include "base/statustable.h"
#include <QElapsedTimer>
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

QString Communication::lastBadReply() const
{
    QMutexLocker lock(&m_badReplyMutex);
    return m_lastBadReply;
}

void Communication::countBadReply(const QString &what)
{
    {
        QMutexLocker lock(&m_badReplyMutex);
        m_lastBadReply = what;
    }
    ++m_badReplies;
}

int Communication::countUnanswered(int status, int tookMs)
{
    if (status == Status::Timeout) {
        // The waits add up while nothing answers: an operation that goes on asking a silent
        // probe, or brings the link back in step after it, waits for every exchange.
        m_silentForMs += tookMs;
        m_unansweredWaitMs += tookMs;
        ++m_unanswered;
    } else if (status == Status::DeviceConnectFailed) {
        // A link closed after it fell silent (it did not come back in step) was waited for too.
        if (m_silentForMs > 0) {
            m_silentForMs += tookMs;
            m_unansweredWaitMs += tookMs;
        }
        ++m_linkFailures;
    } else if (status == Status::Success) {
        m_silentForMs = 0;
    }
    return status;
}

template<typename Exchange> int Communication::counted(const Exchange &exchange)
{
    // Nothing more is sent for an operation the host has asked to stop; the probe has answered
    // everything sent so far, so the link stays in step for the steps after it.
    if (OperationStop::refusesExchange())
        return Status::Failed;
    QElapsedTimer took;
    took.start();
    ControlPacketLayer layer(*this, m_exchangeTimeoutMs);
    const int status = exchange(layer);
    return countUnanswered(status, int(took.elapsed()));
}

int Communication::transact(uint8_t *request, int requestLength, uint8_t *replyRecord,
                            int expectedReplyLength)
{
    return counted([&](ControlPacketLayer &layer) {
        return layer.transact(request, requestLength, replyRecord, expectedReplyLength);
    });
}

int Communication::transfer(const QByteArray &request, QByteArray &reply, int replyLength)
{
    return counted([&](ControlPacketLayer &layer) {
        return layer.transfer(request, reply, replyLength);
    });
}

int Communication::transfer(const char *data, int length, void *reply, int replyLength)
{
    return counted([&](ControlPacketLayer &layer) {
        return layer.transfer(data, length, reply, replyLength);
    });
}

int Communication::transferCommands(QList<QSharedPointer<ProtocolCommand>> &commands)
{
    return counted([&](ControlPacketLayer &layer) { return layer.transferCommands(commands); });
}

int Communication::exchange(PacketTransaction &transaction)
{
    return counted([&](ControlPacketLayer &layer) { return layer.exchange(transaction); });
}
