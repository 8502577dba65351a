/*
 * Carries commands to the probe along two paths. Command objects are collected by enqueue and sent
 * as one batch by execute, while the direct commands build their bytes, go through exchange at
 * once and read the reply. Direct commands do not flush the queue, so one issued while commands
 * are queued reaches the probe before them. Both paths need m_transport and give
 * DeviceConnectFailed or an exception without it. Commands built on exchangeChecked throw
 * DapException on failure; the register reads, command19, configure and rawTransfer report through
 * their return value instead.
 */
#include "link/protocol/targetprotocol.h"

#include "link/transport/communication.h"
#include "link/protocol/dapexception.h"
#include "base/logging.h"
#include "link/protocol/protocolconfigure.h"
#include "base/statustable.h"

#include <QtEndian>

#include <cstring>

namespace {

// The first byte of a request. Configure is the exception: it is only compared with the echoed id
// of a reply, because the configuration object serializes its own request.
enum Command : uint8_t {
    Connect = 0x02,
    Disconnect = 0x03,
    TransferConfigure = 0x04,
    WriteAbort = 0x08,
    SwjClock = 0x11,
    Configure = 0x13,
    IdCode = 0x16,
    InterfaceLock = 0x19,
    ReadRegister = 0x80,
    ReadRegisterSet = 0x81,
};

// The shortest replies: id and status; the ID code adds a u32; a register read adds two
// reserved bytes and the u32 value; the register set adds a u16 count.
constexpr int kStatusReplyLength = 2;
constexpr int kIdCodeReplyLength = 6;
constexpr int kRegisterValueOffset = 4;
constexpr int kRegisterSetValuesOffset = 4;

// Serves the debug log only; the result of connect does not depend on this text.
QString modeText(uint8_t mode)
{
    switch (mode) {
    case TargetProtocol::PortInUse:
        return QStringLiteral("Dap port already in use.");
    case TargetProtocol::PortSwd:
        return QStringLiteral("Dap swd mode initialised");
    case TargetProtocol::PortJtag:
        return QStringLiteral("Dap jtag mode initialised");
    case TargetProtocol::PortIcsp:
        return QStringLiteral("Dap icsp mode initialised");
    case TargetProtocol::PortEjtag4Wire:
        return QStringLiteral("Dap ejtag 4-wire mode initialised");
    case TargetProtocol::PortEjtag2Wire:
        return QStringLiteral("Dap ejtag 2-wire mode initialised");
    case TargetProtocol::PortUpdi:
        return QStringLiteral("Dap updi mode initialised");
    case TargetProtocol::PortPdi:
        return QStringLiteral("Dap pdi mode initialised");
    case TargetProtocol::PortAvrIsp:
        return QStringLiteral("Dap avr isp mode initialised");
    case TargetProtocol::PortAvrJtag:
        return QStringLiteral("Dap avr jtag mode initialised");
    case TargetProtocol::PortRiscvJtag:
        return QStringLiteral("Dap riscv jtag mode initialised");
    case TargetProtocol::PortDebugWire:
        return QStringLiteral("Dap debugwire mode initialised");
    default:
        return QStringLiteral("Dap connect answered unknown mode %1").arg(mode);
    }
}

QByteArray request(uint8_t id)
{
    return QByteArray(1, static_cast<char>(id));
}

// Multi-byte fields go out low byte first whatever the host's byte order: 0x1234 is appended as 34
// 12.
void appendU16(QByteArray &bytes, uint16_t value)
{
    char raw[2];
    qToLittleEndian(value, raw);
    bytes.append(raw, 2);
}

void appendU32(QByteArray &bytes, uint32_t value)
{
    char raw[4];
    qToLittleEndian(value, raw);
    bytes.append(raw, 4);
}

} // namespace

TargetProtocol::TargetProtocol(uint32_t port, QObject *parent)
    : QObject(parent)
    , m_port(port)
{ }

// Commands still queued are dropped unsent.
TargetProtocol::~TargetProtocol() = default;

// With executeNow the whole queue is sent, including commands added earlier, and the result covers
// all of them. Without it, 0 only means that the command was queued.
int TargetProtocol::enqueue(const QSharedPointer<ProtocolCommand> &command, bool executeNow)
{
    m_queue.append(command);
    return executeNow ? execute() : 0;
}

int TargetProtocol::execute()
{
    // A missing transport is a result like any other here, so the queue is still emptied below and
    // its commands do not linger until a later batch.
    int result = m_transport ? m_transport->transferCommands(m_queue)
                             : int(Status::DeviceConnectFailed);
    // The batch stops at the first failing command; a later command's status still overrides,
    // so the result names the last failure the queue saw.
    for (const QSharedPointer<ProtocolCommand> &command : std::as_const(m_queue)) {
        if (command->getStatus() != 0)
            result = command->getStatus();
    }
    m_queue.clear();
    return result;
}

void TargetProtocol::clearQueue()
{
    m_queue.clear();
}

// Clearing the reply first means that a caller who passes a used buffer cannot mistake old bytes
// for an answer, even when there is no transport.
int TargetProtocol::exchange(const QByteArray &request, QByteArray &reply)
{
    reply.clear();
    if (!m_transport)
        return Status::DeviceConnectFailed;
    return m_transport->transfer(request, reply);
}

void TargetProtocol::exchangeChecked(const QByteArray &request, int replyLength, const char *failed,
                                     const char *responseError, QByteArray &reply)
{
    // The length test has to come before the status byte is read. It also protects callers that
    // read further: replyLength must be at least 2 and must cover every byte the caller then takes
    // from the reply. A lost or short reply raises the responseError text, a nonzero status byte
    // the failed text.
    if (exchange(request, reply) != 0 || reply.size() < replyLength)
        throw DapException(QString::fromLatin1(responseError), DapException::kCommandFailed);
    if (reply.at(1) != 0)
        throw DapException(QString::fromLatin1(failed), DapException::kCommandFailed);
}

void TargetProtocol::exchangeChecked(const QByteArray &request, const char *failed,
                                     const char *responseError)
{
    QByteArray reply;
    exchangeChecked(request, kStatusReplyLength, failed, responseError, reply);
}

// The second reply byte is the mode the probe entered, not a status. The result is 0 when it
// equals the requested port and 1 when it differs; only a lost or short reply throws.
int TargetProtocol::connect(uint8_t port)
{
    QByteArray bytes = request(Connect);
    bytes.append(static_cast<char>(port));
    QByteArray reply;
    if (exchange(bytes, reply) != 0 || reply.size() < kStatusReplyLength)
        throw DapException(QStringLiteral("Dap connect response error."),
                           DapException::kCommandFailed);
    const auto mode = static_cast<uint8_t>(reply.at(1));
    qCDebug(coredllCategory).noquote() << modeText(mode);
    return mode == port ? 0 : 1;
}

int TargetProtocol::disconnect()
{
    exchangeChecked(request(Disconnect), "Dap disconnect failed.",
                    "Dap disconnect response error.");
    return 0;
}

// Six bytes on the wire: id, idle cycles, then the two retry counts as u16. A waitRetry of 100
// goes out as 64 00.
int TargetProtocol::transferConfigure(uint8_t idleCycles, uint16_t waitRetry, uint16_t matchRetry)
{
    QByteArray bytes = request(TransferConfigure);
    bytes.append(static_cast<char>(idleCycles));
    appendU16(bytes, waitRetry);
    appendU16(bytes, matchRetry);
    exchangeChecked(bytes, "Dap transfer configure failed.",
                    "Dap transfer configure response error.");
    return 0;
}

// The index goes before the value on the wire, the reverse of the parameter order.
int TargetProtocol::writeAbort(uint32_t value, uint8_t index)
{
    QByteArray bytes = request(WriteAbort);
    bytes.append(static_cast<char>(index));
    appendU32(bytes, value);
    exchangeChecked(bytes, "Dap write abort failed.", "Dap write abort response error.");
    return 0;
}

// The frequency is sent as a u32, so 1000000 Hz (0x000F4240) goes out as 40 42 0F 00.
int TargetProtocol::swjClock(uint32_t hertz)
{
    QByteArray bytes = request(SwjClock);
    appendU32(bytes, hertz);
    exchangeChecked(bytes, "Dap swj clock failed.", "Dap swj clock response error.");
    return 0;
}

// The serialized form depends on m_firmwareVersion, so that must hold the probe's version before
// this is called. Once a reply is accepted, the configuration object judges it and its status
// becomes the result.
int TargetProtocol::configure(ProtocolConfigure &configuration)
{
    const QByteArray bytes = configuration.serialize(m_firmwareVersion);
    QByteArray reply;
    const int status = exchange(bytes, reply);
    // A reply to another command is the configuration's own failure (255); only a lost exchange
    // gives 1.
    const bool otherCommand = !reply.isEmpty() && static_cast<uint8_t>(reply.at(0)) != Configure;
    if (status != 0 && !otherCommand)
        return Status::Failed;
    configuration.parseReply(reply);
    return configuration.getStatus();
}

uint32_t TargetProtocol::idCode(uint8_t index)
{
    QByteArray bytes = request(IdCode);
    bytes.append(static_cast<char>(index));
    QByteArray reply;
    exchangeChecked(bytes, kIdCodeReplyLength, "Dap id code failed.", "Dap id code response error.",
                    reply);
    // Skips the echoed id and the status byte. The four bytes read here are covered by the minimum
    // length of 6 passed above.
    return qFromLittleEndian<uint32_t>(reply.constData() + 2);
}

// Does not throw: a lost or short reply gives Status::Failed. Otherwise the probe's status byte is
// returned unsigned, so 0xFF comes back as 255, unlike in the register reads below, where it
// becomes -1.
int TargetProtocol::command19(uint8_t lock)
{
    QByteArray bytes = request(InterfaceLock);
    bytes.append(static_cast<char>(lock));
    QByteArray reply;
    if (exchange(bytes, reply) != 0 || reply.size() < kStatusReplyLength)
        return Status::Failed;
    return static_cast<uint8_t>(reply.at(1));
}

// An exchange failure is returned as it is, otherwise the probe's own status, read as a signed
// byte. The value is written only when the reply holds all 8 bytes: id, status, two reserved bytes
// and the u32. With a shorter reply the caller's variable keeps what it had.
int TargetProtocol::vendorCommand80(uint32_t registerNumber, uint32_t &value)
{
    QByteArray bytes = request(ReadRegister);
    appendU32(bytes, registerNumber);
    QByteArray reply;
    const int status = exchange(bytes, reply);
    if (status != 0)
        return status;
    if (reply.size() < kStatusReplyLength)
        return Status::Failed;
    const int probeStatus = static_cast<int8_t>(reply.at(1));
    if (reply.size() < kRegisterValueOffset + 4) {
        qCWarning(coredllCategory).noquote()
                << QStringLiteral("Register read reply of %1 bytes carries no value")
                           .arg(reply.size());
        // A success without its value would hand the caller a value the probe never sent.
        return probeStatus != 0 ? probeStatus : int(Status::Failed);
    }
    value = qFromLittleEndian<uint32_t>(reply.constData() + kRegisterValueOffset);
    return probeStatus;
}

// Appends to the list without clearing it, so a caller who reuses a list keeps its earlier values
// in front.
int TargetProtocol::vendorCommand81(QList<uint32_t> &values)
{
    // The bare command byte, through the packet exchange like every other command: a reply
    // that arrives after its exchange gave up must never answer a later read.
    QByteArray reply;
    const int status = exchange(request(ReadRegisterSet), reply);
    if (status != 0)
        return status;
    // Bytes beyond the fixed reply length are cut off, so they cannot be counted as values. The
    // size test that follows must precede the read of the u16 count at offset 2.
    reply.truncate(kRegisterSetReplyLength);
    if (reply.size() < kRegisterSetValuesOffset)
        return Status::Failed;

    const int announced = qFromLittleEndian<uint16_t>(reply.constData() + 2);
    // Only whole words count: a 14-byte reply holds (14 - 4) / 4 = 2 values. If it announces 3,
    // the difference is logged, the 2 values are appended and the probe's status is still the
    // result.
    const int held = int(reply.size() - kRegisterSetValuesOffset) / 4;
    if (announced > held)
        qCDebug(coredllCategory).noquote()
                << QStringLiteral("Register set reply announces %1 values and holds %2")
                           .arg(announced)
                           .arg(held);
    for (int i = 0; i < qMin(announced, held); ++i)
        values.append(
                qFromLittleEndian<uint32_t>(reply.constData() + kRegisterSetValuesOffset + 4 * i));
    return static_cast<int8_t>(reply.at(1));
}

int TargetProtocol::rawTransfer(const uint8_t *request, uint8_t *reply, uint16_t requestLength,
                                uint16_t replyLength)
{
    if (!m_transport)
        return Status::DeviceConnectFailed;
    // A null reply buffer is accepted only with a replyLength of 0; then nothing is copied or
    // cleared below, and the answer is dropped.
    if (!request || (!reply && replyLength > 0))
        return Status::Failed;
    // The probe's other commands have replies of their own lengths (an SWO read says in its reply
    // how much it holds), so a reply shorter than the buffer is no failure here; the caller reads
    // what its command's reply says.
    QByteArray received;
    const int status = m_transport->transfer(
            QByteArray(reinterpret_cast<const char *>(request), requestLength), received);
    if (status != 0)
        return status;
    // A longer reply is cut to the caller's buffer and a shorter one is filled up with zeros: for
    // a buffer of 64 and 10 received bytes, 10 are copied and 54 cleared. On a failed exchange the
    // function has already returned and the buffer is untouched.
    const int copied = qMin(int(replyLength), int(received.size()));
    if (copied > 0)
        std::memcpy(reply, received.constData(), copied);
    if (replyLength > copied)
        std::memset(reply + copied, 0, replyLength - copied);
    return 0;
}
