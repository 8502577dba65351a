#pragma once

#include "base/brisktapcore_global.h"

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <cstdint>

class ProtocolTransfer1;
class TargetProtocol;

// The UPDI and PDI instructions (LDS, STS, LD, ST, LDCS, STCS, REPEAT, KEY) as requests of one
// extended transfer that the probe plays on its UPDI or PDI port:
//   request 8  sends the instruction byte given as the argument,
//   request 4  sends one address or data byte (the value),
//   request 2  receives one byte (an acknowledge or a data byte; 4 reply bytes, low byte first),
//   request 29 makes the probe wait the value in microseconds before the next request.
// UPDI acknowledges every address and data unit of a store with 0x40; PDI has no acknowledges.
//
// Requests accumulate until an operation is called with execute, so a caller can queue several
// instructions and send them with the last one in one probe exchange. The size codes come from
// the callers already in instruction position: address code (address bytes - 1) x 4, data code 0
// (byte) or 1 (word), pointer mode 0 (*ptr), 4 (*ptr++) or 8 (the pointer itself, ST only).
class BRISKTAP_CORE_EXPORT UpdiAccess : public QObject
{
    Q_OBJECT
public:
    enum Mode : uint32_t { Updi = 0, Pdi = 1 };

    static constexpr uint8_t kAcknowledge = 0x40;
    // Requests of the probe's extended transfer on the UPDI and PDI ports.
    static constexpr uint8_t kRequestReceive = 2;
    static constexpr uint8_t kRequestSend = 4;
    static constexpr uint8_t kRequestInstruction = 8;
    static constexpr uint8_t kRequestEntry = 13;
    static constexpr uint8_t kRequestWait = 29;

    UpdiAccess(TargetProtocol *protocol, uint32_t mode);
    ~UpdiAccess() override;

    void setProtocol(TargetProtocol *protocol) { m_protocol = protocol; }
    uint32_t mode() const { return m_mode; }

    // KEY: the 8 key bytes in array order; reading, the 32 system-information bytes appended to
    // data (four response bytes each). Result: the transfer's status (0 when only queued).
    int key(bool readInformation, QByteArray &data, bool execute);
    // LD through the pointer. Result: the raw response (four bytes per received byte); empty
    // when only queued.
    QByteArray load(uint8_t pointerMode, uint8_t dataCode, bool execute);
    // LDCS: the register's value, or -1 when the transfer failed or brought no byte; 0 when only
    // queued.
    int loadControl(uint8_t reg, bool execute);
    QByteArray loadDirect(uint32_t address, uint8_t dataCode, uint8_t addressCode, bool execute);
    // The next LD, LDS, ST or STS runs n + 1 times.
    void repeat(uint32_t n);
    // ST: pointer mode 8 sets the pointer to `address`; the other modes store `data` through it,
    // which must hold (repeat count) x (data code + 1) bytes, else 1 and nothing is queued.
    // Result when sent: the transfer's status when every acknowledge is 0x40, else 1.
    int store(uint8_t pointerMode, uint32_t address, uint8_t addressCode, const QByteArray &data,
              uint8_t dataCode, bool execute);
    int storeControl(uint8_t reg, uint8_t value, bool execute);
    int storeDirect(uint32_t address, const QByteArray &data, uint8_t addressCode, uint8_t dataCode,
                    bool execute);
    void setAckWait(uint8_t wait) { m_ackWait = wait; }
    uint8_t ackWait() const { return m_ackWait; }

    // Points at `address` (one exchange), then reads `count` bytes (1 or more) through the
    // pointer in one burst. Result: the pointer store's status; `bytes` holds what came, which
    // may be fewer than asked.
    int readBurst(uint32_t address, uint8_t addressCode, uint32_t count, QByteArray &bytes);

    // The received bytes of a raw response: every fourth byte, starting with the first.
    static QByteArray receivedBytes(const QByteArray &raw);

    // Requests queued and not yet sent.
    int queuedReceives() const { return m_receives; }

private:
    void instruction(uint8_t byte);
    void sendByte(uint32_t value);
    void receive();
    // The acknowledge of one unit (UPDI only): a receive and the acknowledge wait.
    void acknowledged();
    void repeatPrefix();
    void address(uint32_t value, uint8_t addressCode);
    // Sends the list. Result: the transfer's status; `response` receives the raw answer.
    int send(QByteArray &response);
    int sendStore(bool execute);

    QSharedPointer<ProtocolTransfer1> m_requests;
    TargetProtocol *m_protocol;
    uint32_t m_mode;
    uint32_t m_repeatCount = 1;
    uint8_t m_ackWait = 0;
    int m_receives = 0;
    int m_acknowledges = 0;
};
