#pragma once

#include "base/brisktapcore_global.h"
#include "link/protocol/protocolcommand.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QVersionNumber>
#include <cstdint>

class Communication;
class ProtocolConfigure;

// The command channel of one target-access object to the probe's target interface: the port it
// drives, the probe's firmware version, the selected probe's transport, and a queue of commands
// that cross the link in batches. The commands that are exchanged one at a time (connect, clock,
// transfer configuration, abort, ID code, interface lock, shift-engine configuration, register
// reads) are members.
//
// Used by one thread at a time: the engine's device and target mutex serialises every target
// operation, so the queue has no lock of its own.
class BRISKTAP_CORE_EXPORT TargetProtocol : public QObject
{
    Q_OBJECT
public:
    // Ports of the probe's target interface, as connect asks for them and its reply names them.
    enum Port : uint32_t {
        PortInUse = 0,
        PortSwd = 1,
        PortJtag = 2,
        PortIcsp = 3,
        PortEjtag4Wire = 4,
        PortEjtag2Wire = 5,
        PortUpdi = 6,
        PortPdi = 7,
        PortAvrIsp = 8,
        PortAvrJtag = 9,
        PortRiscvJtag = 10,
        PortDebugWire = 11,
    };

    // The register-read-all reply is read into a buffer of this many bytes: id, status, u16
    // count and at most 23 values.
    static constexpr int kRegisterSetReplyLength = 96;

    explicit TargetProtocol(uint32_t port, QObject *parent = nullptr);
    ~TargetProtocol() override;

    // Reads one core register of the halted core inside the probe. Result: the probe's status
    // (signed) on an echoed reply, else the exchange's status; 1 when an echoed success carries
    // no value.
    virtual int vendorCommand80(uint32_t registerNumber, uint32_t &value);
    // Reads the probe's set of core registers and appends them to `values`: no more than the
    // reply holds, nor than its buffer takes. Result: the probe's status (signed) on an echoed
    // reply, else the exchange's status; 1 when the reply is too short to carry its count.
    virtual int vendorCommand81(QList<uint32_t> &values);

    void setCommunication(Communication *transport) { m_transport = transport; }
    Communication *getCommunication() const { return m_transport; }
    void setFirmwareVersion(const QVersionNumber &version) { m_firmwareVersion = version; }
    QVersionNumber getFirmwareVersion() const { return m_firmwareVersion; }
    void setPort(uint32_t port) { m_port = port; }
    uint32_t getPort() const { return m_port; }

    // Appends the command; with executeNow the whole queue is executed and its result returned,
    // else 0.
    int enqueue(const QSharedPointer<ProtocolCommand> &command, bool executeNow = false);
    // Sends the whole queue and empties it. Result: 0, the transport's failure (33, 254), or the
    // status of the last command in the queue that reports one.
    int execute();
    void clearQueue();
    int queuedCommands() const { return int(m_queue.size()); }

    // Opens a port of the probe's target interface. Result: 0 when the probe now serves that
    // port, else 1 (mode 0: another host or link holds the interface).
    int connect(uint8_t port);
    int disconnect();
    int transferConfigure(uint8_t idleCycles, uint16_t waitRetry, uint16_t matchRetry);
    int writeAbort(uint32_t value, uint8_t index);
    int swjClock(uint32_t hertz);
    // Serialises the configuration for the probe's firmware version and exchanges it. Result:
    // the probe's status, 255 for a reply to another command, 1 when the exchange fails.
    int configure(ProtocolConfigure &configuration);
    uint32_t idCode(uint8_t index);
    // Claims (1) or releases (0) the target interface for this host. Result: the probe's status,
    // 1 when the exchange fails.
    int command19(uint8_t lock);
    // A request built by the caller, exchanged as it is; at most replyLength reply bytes are
    // copied, the rest of the caller's buffer is zeroed.
    int rawTransfer(const uint8_t *request, uint8_t *reply, uint16_t requestLength,
                    uint16_t replyLength);

protected:
    // One request and its reply through the transport. Result: the exchange's status (33 when
    // no transport is set).
    int exchange(const QByteArray &request, QByteArray &reply);
    // A command answered with its id and a status byte: raises DapException with
    // `responseError` when the exchange fails or the reply is too short, with `failed` when the
    // status is not 0. `reply` keeps the whole reply.
    void exchangeChecked(const QByteArray &request, int replyLength, const char *failed,
                         const char *responseError, QByteArray &reply);
    void exchangeChecked(const QByteArray &request, const char *failed, const char *responseError);

private:
    QVersionNumber m_firmwareVersion;
    uint32_t m_port;
    Communication *m_transport = nullptr;
    QList<QSharedPointer<ProtocolCommand>> m_queue;
};
