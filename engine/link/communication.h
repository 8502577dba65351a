#pragma once

#include "brisktapcore_global.h"
#include "halvanetypes.h"
#include "progdevicelistitem.h"
#include "tselecteddevice.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>

class PacketTransaction;
class ProtocolCommand;

// The engine's one abstraction of the link to the probe. Every layer above (selected-probe state,
// command groups, packet layer, the target families' command channels) talks to the probe only
// through it.
class BRISKTAP_CORE_EXPORT Communication : public QObject
{
    Q_OBJECT
public:
    // The configuration option that names the serial number of the probe a transport follows.
    static constexpr int kConfigureFollowedSerial = 4;

    // The process-wide transport of a link type: the network transport for
    // COMMUNICATION_NETWORK, the USB HID transport for every other type.
    static Communication *create(COMMUNICATION_TYPE type);

    ~Communication() override;

    // The largest link packet.
    int getPacketSize() const { return m_packetSize; }
    // Replies the batch sender lets stay outstanding before it marks a packet window-full.
    uint8_t getWindow() const { return m_window; }

    virtual bool isReady() = 0;
    // False makes a connect fail with status 2.
    virtual bool isLoaded() = 0;
    // link 1: the debug link; any other value: the configuration link.
    virtual bool open(const TSelectedDevice &device, int link) = 0;
    virtual int write(QByteArray data, bool flag) = 0;
    // Result: bytes now in `into`; negative when the link is not open or was lost.
    virtual int read(QByteArray &into, int length) = 0;
    virtual bool isOpen() = 0;
    virtual int reservedOperation() = 0;
    virtual int scan(QList<ProgDeviceListItem> &found, uint16_t productId) = 0;
    virtual void close();
    virtual void configure(int option, QStringList values);
    virtual DEVICE_LINK_STATE getLinkState(TSelectedDevice &device) = 0;

    // The packet exchanges over this link (see ControlPacketLayer for their results): one control
    // packet with its sequence number, one raw request, a pipelined batch of queued commands, and
    // the send-and-receive step they share.
    int transact(uint8_t *request, int requestLength, uint8_t *replyRecord,
                 int expectedReplyLength);
    int transfer(const QByteArray &request, QByteArray &reply);
    int transfer(const char *data, int length, void *reply, int replyLength);
    int transferCommands(QList<QSharedPointer<ProtocolCommand>> &commands);
    int exchange(PacketTransaction &transaction);

    // Longest wait for the replies of one exchange (15000 ms unless set).
    void setExchangeTimeoutMs(int milliseconds) { m_exchangeTimeoutMs = milliseconds; }
    int exchangeTimeoutMs() const { return m_exchangeTimeoutMs; }

protected:
    Communication(int packetSize, uint8_t window, QObject *parent = nullptr);

    int m_packetSize;
    uint8_t m_window;
    int m_exchangeTimeoutMs;
};
