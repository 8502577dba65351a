/*
 * Answers debug-adapter packets for one simulated Cortex-M part: each packet is decoded, carried
 * out on the part's debug port or core, and answered with reply bytes. handleCommand takes the
 * mutex, lets the core advance, selects SWD or JTAG and dispatches on the first byte. DAP
 * transfers go through runTransfer to the debug port, but only once swjSequence has clocked the
 * line into the connected port's protocol; register reads, trace and algorithm start go straight
 * to the core. SWO commands on non-ARM ports arrive through a small forwarding handler and
 * handleSwoCommand. Both entries work on the same target and trace switch, so the private handlers
 * rely on the lock their caller holds.
 */
#include "simarmadaptercommands.h"

#include "probesimcore.h"
#include "simadaptercontext.h"
#include "simarmdebugport.h"
#include "simbus.h"
#include "simcommandbytes.h"
#include "simcortexmcore.h"
#include "simitm.h"

#include <QtEndian>

#include <algorithm>
#include <iterator>

using SimCommandBytes::appendU32;
using SimCommandBytes::status;
using SimCommandBytes::u32At;

namespace {

constexpr quint8 kOk = 0x00;
constexpr quint8 kFailed = 0xFF;
// Status of the register commands when the core is not halted.
constexpr quint8 kNotHalted = 0x01;

enum Command : quint8 {
    Transfer = 0x05,
    TransferBlock = 0x06,
    WriteAbort = 0x08,
    ResetLine = 0x0A,
    SwjSequence = 0x12,
    JtagConfigure = 0x15,
    JtagIdCode = 0x16,
    SwoRead = 0x17,
    SwoSetup = 0x18,
    ReadRegister = 0x80,
    ReadAllRegisters = 0x81,
    StartAlgorithm = 0x84,
};

// DAP_Transfer request bits: 0 APnDP, 1 RnW, 3:2 A[3:2]; value match (4), match mask (5) and
// timestamp (7) are not served by this probe.
constexpr quint8 kRequestAp = 1u << 0;
constexpr quint8 kRequestRead = 1u << 1;
// A request with one of these bits set is answered with a protocol error before it reaches the
// debug port.
constexpr quint8 kRequestUnsupported = (1u << 4) | (1u << 5) | (1u << 7);

// The order carries no meaning, but the numbers do: handleCommand and lineReady take port 2 as
// JTAG and the other as SWD.
constexpr int kArmPorts[] = {1, 2};

// A debug port whose line is not in its protocol's state does not drive the acknowledge: the
// probe sees the pulled-up line, 0b111.
constexpr quint8 kNoAck = 0x07;

// Nothing executed: 05 00 07, or 06 00 00 07 for a block (its count is 16 bits).
QByteArray noAckReply(quint8 id)
{
    // The zero fill doubles as the executed count, one byte for a transfer and two for a block, so
    // only the id and the acknowledge need setting.
    QByteArray reply(id == 0x06 ? 3 : 2, '\0');
    reply[0] = char(id);
    return reply + char(kNoAck);
}

bool isArmPort(int port)
{
    return std::find(std::begin(kArmPorts), std::end(kArmPorts), port) != std::end(kArmPorts);
}

// The trace is captured from the part's SWO pin by the probe itself: its set-up and reads reach
// the part's handler also on a link that has connected no ARM port.
class SwoOnEveryPort : public SimAdapterCommandHandler
{
public:
    explicit SwoOnEveryPort(std::shared_ptr<SimArmAdapterCommands> arm)
        : m_arm(std::move(arm))
    { }

    // Declines on ports 1 and 2, where handleCommand serves the SWO commands itself; on other
    // ports handleSwoCommand decides by the command byte.
    bool handleCommand(SimAdapterContext &context, const QByteArray &command,
                       QByteArray &reply) override
    {
        return !isArmPort(context.connectedPort()) && m_arm->handleSwoCommand(command, reply);
    }

private:
    std::shared_ptr<SimArmAdapterCommands> m_arm;
};

} // namespace

SimArmAdapterCommands::SimArmAdapterCommands(const SimPartDescription &part)
    : m_target(std::make_unique<SimArmTarget>(part))
{ }

std::shared_ptr<SimArmAdapterCommands>
SimArmAdapterCommands::install(ProbeSimCore &probe, const SimPartDescription &part)
{
    // One object serves both ARM ports and, through the forwarder, the others, so a trace set up
    // on one link can be read on another and all see the same core.
    auto handler = std::make_shared<SimArmAdapterCommands>(part);
    for (int port : kArmPorts)
        probe.installAdapterHandler(port, handler);
    probe.installAdapterHandler(ProbeSimCore::kAnyPort, std::make_shared<SwoOnEveryPort>(handler));
    return handler;
}

// A new call replaces an injection still pending. A transfer number of 0 or less cancels it, since
// runTransfer counts down only from positive values.
void SimArmAdapterCommands::injectTransferResponse(int transfer, quint8 ack)
{
    QMutexLocker lock(&m_mutex);
    m_injectAt = transfer;
    m_injectAck = ack;
}

bool SimArmAdapterCommands::handleCommand(SimAdapterContext &context, const QByteArray &command,
                                          QByteArray &reply)
{
    QMutexLocker lock(&m_mutex);
    // One packet handled: a running core moves on by its fixed share of instructions.
    m_target->advance();
    // The core has already advanced here, so even an empty or unknown packet moves a running core
    // on.
    if (command.isEmpty())
        return false;
    // Set again for each packet because both ports share this debug port. The mode changes its
    // behaviour: in JTAG mode a failed AP access returns OK with the sticky flag set, and ABORT
    // writes clear nothing.
    m_target->debugPort().setJtag(context.connectedPort() == 2);

    const quint8 id = quint8(command.at(0));
    switch (id) {
    case Transfer:
        reply = lineReady(context) ? transfer(command) : noAckReply(Transfer);
        return true;
    case TransferBlock:
        reply = lineReady(context) ? transferBlock(command) : noAckReply(TransferBlock);
        return true;
    case WriteAbort:
        if (command.size() < 6) {
            reply = status(id, kFailed);
            return true;
        }
        // The index and value are kept in the context as well as acted on, so the write stays
        // visible there even in JTAG mode, where the debug port ignores it.
        context.state().abortIndex = quint8(command.at(1));
        context.state().abortValue = u32At(command, 2);
        m_target->debugPort().writeAbort(u32At(command, 2));
        reply = status(id, kOk);
        return true;
    case ResetLine:
        if (command.size() < 2) {
            reply = status(id, kFailed);
            return true;
        }
        // Level 1 asserts nRST ("reset ON"), 0 releases it. Queued and direct forms both get
        // three bytes back.
        context.state().resetLevel = quint8(command.at(1));
        m_target->setResetLine(command.at(1) != 0);
        reply = status(id, kOk);
        reply.append('\0');
        return true;
    case SwjSequence:
        reply = swjSequence(context, command);
        return true;
    case JtagConfigure:
        reply = jtagConfigure(context, command);
        return true;
    case JtagIdCode:
        reply = jtagIdCode(command);
        return true;
    case SwoSetup:
        reply = swoSetup(command);
        return true;
    case SwoRead:
        reply = swoRead();
        return true;
    case ReadRegister:
        reply = readRegister(command);
        return true;
    case ReadAllRegisters:
        reply = readAllRegisters();
        return true;
    case StartAlgorithm:
        reply = startAlgorithm(command);
        return true;
    default:
        return false;
    }
}

// Takes the mutex itself, and QMutex is not recursive by default, so this must not be called from
// code that already holds it, such as handleCommand. Other commands are turned away before the
// lock and leave the core where it was.
bool SimArmAdapterCommands::handleSwoCommand(const QByteArray &command, QByteArray &reply)
{
    if (command.isEmpty() || (quint8(command.at(0)) != SwoSetup && quint8(command.at(0)) != SwoRead))
        return false;
    QMutexLocker lock(&m_mutex);
    m_target->advance();
    reply = quint8(command.at(0)) == SwoSetup ? swoSetup(command) : swoRead();
    return true;
}

bool SimArmAdapterCommands::lineReady(const SimAdapterContext &context) const
{
    return m_line.isReady(context.connectedPort() == 2 ? SimSwjLine::Protocol::Jtag
                                                       : SimSwjLine::Protocol::Swd);
}

QByteArray SimArmAdapterCommands::swjSequence(SimAdapterContext &context,
                                              const QByteArray &command)
{
    // 12 bits bytes: bits 0 stands for 256; exactly the bytes that hold them must follow.
    if (command.size() < 2)
        return status(SwjSequence, kFailed);
    // With 51 bits the data take (51 + 7) / 8 = 7 bytes and the packet must be 9 long; a count
    // byte of 0 means 256 bits, 32 data bytes and a packet of 34.
    const int bits = quint8(command.at(1)) ? quint8(command.at(1)) : 256;
    if (command.size() != 2 + (bits + 7) / 8)
        return status(SwjSequence, kFailed);
    // Recorded and clocked only after the length check, so a malformed sequence leaves both the
    // log and the line state unchanged.
    context.state().sequences.append(command);
    m_line.clock(command.mid(2), bits);
    return status(SwjSequence, kOk);
}

// Single path for the words of both transfer commands, which is what lets the injection count span
// packets.
quint8 SimArmAdapterCommands::runTransfer(bool ap, quint8 a32, bool read, quint32 &value)
{
    // With m_injectAt at 3, two transfers execute and the third finds the count reaching 0 and
    // returns the injected acknowledge. The count then stays at 0, which disarms it.
    if (m_injectAt > 0 && --m_injectAt == 0) {
        // The sticky flag makes later AP accesses fail too until the host clears it, just as after
        // a real failed access.
        if (m_injectAck == SimArmDebugPort::AckFault)
            m_target->debugPort().setStickyError();
        return m_injectAck;
    }
    return m_target->debugPort().transfer(ap, a32, read, value);
}

QByteArray SimArmAdapterCommands::transfer(const QByteArray &command)
{
    // 05 index count {request [value32]} -> 05 executed response {value32 per read}
    QByteArray data;
    int executed = 0;
    // Stays 0 when the packet asks for no transfers, as no acknowledge was ever received.
    quint8 response = 0;
    if (command.size() < 3) {
        response = SimArmDebugPort::AckProtocolError;
    } else {
        const int count = quint8(command.at(2));
        int offset = 3;
        for (int i = 0; i < count; ++i) {
            if (offset >= command.size()) {
                response = SimArmDebugPort::AckProtocolError;
                break;
            }
            const quint8 request = quint8(command.at(offset++));
            const bool read = request & kRequestRead;
            // Lengths are checked request by request, so transfers ahead of a truncated or
            // unsupported one have already taken effect and are counted in the reply.
            if ((request & kRequestUnsupported) || (!read && offset + 4 > command.size())) {
                response = SimArmDebugPort::AckProtocolError;
                break;
            }
            quint32 value = 0;
            if (!read) {
                value = u32At(command, offset);
                offset += 4;
            }
            // A[3:2] is passed unshifted as a register offset: request 0x0F is an AP read at 0xC,
            // request 0x04 a DP write at 0x4.
            response = runTransfer(request & kRequestAp, request & 0x0C, read, value);
            // The first acknowledge other than OK ends the packet, and the failed transfer is
            // neither counted nor given data. On JTAG a failed AP access still reads as OK, so the
            // loop goes on.
            if (response != SimArmDebugPort::AckOk)
                break;
            ++executed;
            if (read)
                appendU32(data, value);
        }
    }
    QByteArray reply;
    reply.append(char(Transfer));
    reply.append(char(executed));
    reply.append(char(response));
    return reply + data;
}

QByteArray SimArmAdapterCommands::transferBlock(const QByteArray &command)
{
    // 06 index count16 request [count x value32] -> 06 executed16 response [value32 per read]
    QByteArray data;
    int executed = 0;
    quint8 response = 0;
    if (command.size() < 5) {
        response = SimArmDebugPort::AckProtocolError;
    } else {
        const int count = qFromLittleEndian<quint16>(command.constData() + 2);
        const quint8 request = quint8(command.at(4));
        const bool read = request & kRequestRead;
        // Unlike in transfer(), the whole length is checked first: a write block of 3 words needs
        // 5 + 12 = 17 bytes, and a shorter one executes nothing.
        if ((request & kRequestUnsupported) || (!read && command.size() < 5 + 4 * count)) {
            response = SimArmDebugPort::AckProtocolError;
        } else {
            for (int i = 0; i < count; ++i) {
                quint32 value = read ? 0 : u32At(command, 5 + 4 * i);
                response = runTransfer(request & kRequestAp, request & 0x0C, read, value);
                if (response != SimArmDebugPort::AckOk)
                    break;
                ++executed;
                if (read)
                    appendU32(data, value);
            }
        }
    }
    QByteArray reply(3, '\0');
    reply[0] = char(TransferBlock);
    qToLittleEndian<quint16>(quint16(executed), reply.data() + 1);
    reply.append(char(response));
    return reply + data;
}

QByteArray SimArmAdapterCommands::jtagConfigure(SimAdapterContext &context,
                                                const QByteArray &command)
{
    // 15 n irlen... : the chain must be the part's.
    if (command.size() < 2 || command.size() < 2 + quint8(command.at(1)))
        return status(JtagConfigure, kFailed);
    const QByteArray lengths = command.mid(2, quint8(command.at(1)));
    // Stored before the comparison, so the context shows what the host sent even when the chain is
    // refused.
    context.state().jtagIrLengths = lengths;
    return status(JtagConfigure, lengths == m_target->part().jtagIrLengths ? kOk : kFailed);
}

QByteArray SimArmAdapterCommands::jtagIdCode(const QByteArray &command)
{
    // 16 index -> 16 status id32; the ARM DAP is device 0 of the chain.
    QByteArray reply = status(JtagIdCode, kOk);
    quint32 id = m_target->part().jtagIdcode;
    if (command.size() < 2 || command.at(1) != 0) {
        reply[1] = char(kFailed);
        id = 0;
    }
    appendU32(reply, id);
    return reply;
}

QByteArray SimArmAdapterCommands::swoSetup(const QByteArray &command)
{
    // 18 baud32 -> 18 status; a baud rate of 0 cannot be set up.
    if (command.size() < 5 || u32At(command, 1) == 0) {
        // A refused set-up also switches off a capture that was running, and later reads then
        // return no bytes.
        m_swoEnabled = false;
        return status(SwoSetup, kFailed);
    }
    // Drops trace left from before, so the first read after a set-up starts with fresh bytes.
    m_target->core().itm().clearSwo();
    m_swoEnabled = true;
    return status(SwoSetup, kOk);
}

QByteArray SimArmAdapterCommands::swoRead()
{
    // 17 -> 17 status count16 bytes
    bool overflow = false;
    QByteArray block;
    // Reading without a set-up is not an error: the reply is OK with a count of 0.
    if (m_swoEnabled)
        block = m_target->core().itm().takeSwo(kMaxSwoBlock, &overflow);
    QByteArray reply = status(SwoRead, overflow ? kSwoOverflow : kOk);
    reply.resize(4);
    qToLittleEndian<quint16>(quint16(block.size()), reply.data() + 2);
    return reply + block;
}

QByteArray SimArmAdapterCommands::readRegister(const QByteArray &command)
{
    // 80 reg32 -> 80 status 00 00 value32: a DCRSR read done inside the probe.
    QByteArray reply = status(ReadRegister, kOk);
    reply.append(2, '\0');
    quint32 value = 0;
    if (command.size() < 5)
        reply[1] = char(kFailed);
    else if (!m_target->core().readCoreRegister(u32At(command, 1), value))
        reply[1] = char(kNotHalted);
    appendU32(reply, value);
    return reply;
}

QByteArray SimArmAdapterCommands::readAllRegisters()
{
    // 81 -> 81 status count16 count x value32, registers 0 to 24.
    QByteArray values;
    // All or nothing: one refused register discards the values gathered so far, and the empty set
    // then becomes the not-halted status with a count of 0. A full set is 25 registers, 100 bytes.
    for (quint32 regsel = 0; regsel < kRegisterSetSize; ++regsel) {
        quint32 value = 0;
        if (!m_target->core().readCoreRegister(regsel, value)) {
            values.clear();
            break;
        }
        appendU32(values, value);
    }
    QByteArray reply = status(ReadAllRegisters, values.isEmpty() ? kNotHalted : kOk);
    reply.resize(4);
    qToLittleEndian<quint16>(quint16(values.size() / 4), reply.data() + 2);
    return reply + values;
}

QByteArray SimArmAdapterCommands::startAlgorithm(const QByteArray &command)
{
    // 84 entry32 sp32 ret32 -> 84 status. The probe halts the core when it runs, then starts
    // the algorithm with its own halt at the return address.
    if (command.size() < 13)
        return status(StartAlgorithm, kFailed);
    SimCortexMCore &core = m_target->core();
    // The DHCSR write carries the key 0xA05F in its upper half, without which the core ignores it,
    // and sets C_DEBUGEN and C_HALT. A core already halted is left alone.
    if (!core.isHalted())
        m_target->bus().write(SimCortexMCore::kDhcsr, 4, 0xA05F0003, SimBusMaster::Debugger);
    const bool started
            = core.startAlgorithm(u32At(command, 1), u32At(command, 5), u32At(command, 9));
    return status(StartAlgorithm, started ? kOk : kFailed);
}
