#pragma once

#include "base/brisktapcore_global.h"
#include "base/halvanetypes.h"
#include "link/records/progdevicelistitem.h"
#include "link/records/tselecteddevice.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QRecursiveMutex>
#include <QSharedPointer>
#include <QStringList>

#include <atomic>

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
    // Longest wait for the replies of one exchange unless set otherwise.
    static constexpr int kDefaultExchangeTimeoutMs = 15000;
    // The shortest reply of any probe command: its echo and a status byte.
    static constexpr int kMinRawReplyLength = 2;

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
    // Drops every link packet that has arrived and not been read, without waiting for more.
    // Result: how many were dropped. The packet layer calls it before each exchange, so that a
    // reply nobody waited for (a late or doubled one) never answers the next request. A transport
    // that cannot tell keeps the base, which drops nothing.
    virtual int discardReceived();

    // The packet exchanges over this link (see ControlPacketLayer for their results): one control
    // packet with its sequence number, one raw request, a pipelined batch of queued commands, and
    // the send-and-receive step they share. Exchanges on one link run one at a time, whichever
    // threads call them.
    int transact(uint8_t *request, int requestLength, uint8_t *replyRecord,
                 int expectedReplyLength);
    // A raw reply shorter than replyLength is cut (15).
    int transfer(const QByteArray &request, QByteArray &reply,
                 int replyLength = kMinRawReplyLength);
    int transfer(const char *data, int length, void *reply, int replyLength);
    int transferCommands(QList<QSharedPointer<ProtocolCommand>> &commands);
    int exchange(PacketTransaction &transaction);

    // Longest wait for the replies of one exchange, counted from the end of sending.
    void setExchangeTimeoutMs(int milliseconds) { m_exchangeTimeoutMs = milliseconds; }
    int exchangeTimeoutMs() const { return m_exchangeTimeoutMs; }
    // Longest wait for the first reply on a new connection: the time the user gives a probe to
    // answer at all. The exchange time-out unless a transport has a setting of its own.
    virtual int firstAnswerTimeoutMs() const { return m_exchangeTimeoutMs; }

    // How many exchanges have ended without their reply within the time-out, and how long the
    // probe has not answered: the time the exchanges took that went unanswered (or found the link
    // closed after that) since the last answered one. A caller compares the count before and
    // after its work.
    unsigned unansweredCount() const { return m_unanswered; }
    int silentForMs() const { return m_silentForMs; }
    // The time every exchange that went unanswered (or found the link closed after that) has
    // taken on this link, in all; never set back. A caller that compares it before and after its
    // work has the time its own work waited for the probe.
    qint64 unansweredWaitMs() const { return m_unansweredWaitMs; }
    // How many exchanges have found the link gone (the probe closed it, the device went away,
    // or it was never open); counted and compared as the unanswered ones are.
    unsigned linkFailureCount() const { return m_linkFailures; }
    // How many replies have not answered their requests (another request's sequence number,
    // command or length), counted and compared as the unanswered ones are; and what was wrong
    // with the last one ("reply to command 0x19 starts with 0x11").
    unsigned badReplyCount() const { return m_badReplies; }
    QString lastBadReply() const;

    // True after an exchange that may have left a reply on its way (a time-out, a reply that did
    // not answer its request): the next exchange first brings the link back in step.
    bool isOutOfStep() const { return m_outOfStep; }

protected:
    Communication(int packetSize, uint8_t window, QObject *parent = nullptr);

    // For transports: a new connection (or none) has no replies of earlier requests on its way.
    void forgetOutOfStep()
    {
        m_outOfStep = false;
        m_repliesOwed = 0;
    }

    int m_packetSize;
    uint8_t m_window;
    std::atomic<int> m_exchangeTimeoutMs;

private:
    friend class ControlPacketLayer;

    int countUnanswered(int status, int tookMs);
    // Runs one exchange of the packet layer and counts how it ended, with the time it took.
    template<typename Exchange> int counted(const Exchange &exchange);
    std::atomic<unsigned> m_unanswered{0};
    std::atomic<int> m_silentForMs{0};
    std::atomic<qint64> m_unansweredWaitMs{0};
    std::atomic<unsigned> m_linkFailures{0};
    // Called by the packet layer for each reply that does not answer its request.
    void countBadReply(const QString &what);
    std::atomic<unsigned> m_badReplies{0};
    mutable QMutex m_badReplyMutex;
    QString m_lastBadReply; // guarded by m_badReplyMutex

    // Held by the packet layer for the whole of one exchange; recursive because a control
    // exchange runs the shared send-and-receive step inside its own.
    QRecursiveMutex m_exchangeMutex;
    // Set by the packet layer under m_exchangeMutex; cleared there or by the transport when a
    // connection starts or ends.
    std::atomic<bool> m_outOfStep{false};
    // Requests sent whose replies were never read: the probe may still send them.
    std::atomic<int> m_repliesOwed{0};
};
