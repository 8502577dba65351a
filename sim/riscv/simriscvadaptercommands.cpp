#include "simriscvadaptercommands.h"

#include "probesimcore.h"
#include "simadaptercontext.h"
#include "simcommandbytes.h"
#include "simriscvdtm.h"
#include "simriscvhart.h"

#include <QtEndian>

using SimCommandBytes::appendU32;
using SimCommandBytes::status;
using SimCommandBytes::u32At;

namespace {

enum Command : quint8 {
    Transfer = 0x05,
    ResetLine = 0x0A,
    Configure = 0x13,
    Sequence = 0x14,
    IdCode = 0x16,
    ReadRegister = 0x80,
    ReadAllRegisters = 0x81,
    SetTrigger = 0x82,
    ClearTrigger = 0x83,
    StartAlgorithm = 0x84,
    RunControl = 0x86,
};

// Extended transfer request bits: 0 the value is a 32-bit field, 1 the unit returns data,
// 2 the unit carries data, 3 the argument is a JTAG instruction scanned before the data.
constexpr quint8 kUnitValue32 = 1u << 0;
constexpr quint8 kUnitRead = 1u << 1;
constexpr quint8 kUnitWrite = 1u << 2;
constexpr quint8 kUnitInstruction = 1u << 3;
// 05 units16 width 00 u32
constexpr int kTransferHeader = 9;

// 0x86 sub-commands.
constexpr quint8 kResume = 0x00;
constexpr quint8 kStep = 0x01;

} // namespace

SimRiscvAdapterCommands::SimRiscvAdapterCommands(const SimRiscvPartDescription &part)
    : m_target(std::make_unique<SimRiscvTarget>(part))
{ }

std::shared_ptr<SimRiscvAdapterCommands>
SimRiscvAdapterCommands::install(ProbeSimCore &probe, const SimRiscvPartDescription &part)
{
    auto handler = std::make_shared<SimRiscvAdapterCommands>(part);
    probe.installAdapterHandler(kPort, handler);
    return handler;
}

int SimRiscvAdapterCommands::instructionLength() const
{
    QMutexLocker lock(&m_mutex);
    return m_irLength;
}

int SimRiscvAdapterCommands::dataLength() const
{
    QMutexLocker lock(&m_mutex);
    return m_drLength;
}

bool SimRiscvAdapterCommands::handleCommand(SimAdapterContext &context, const QByteArray &command,
                                            QByteArray &reply)
{
    QMutexLocker lock(&m_mutex);
    // One packet handled: a running hart moves on by its fixed share of instructions.
    m_target->advance();
    if (command.isEmpty())
        return false;
    switch (quint8(command.at(0))) {
    case Transfer:
        reply = extendedTransfer(command);
        return true;
    case ResetLine:
        reply = resetLine(context, command);
        return true;
    case Configure:
        reply = configure(context, command);
        return true;
    case Sequence:
        reply = sequence(context, command);
        return true;
    case IdCode:
        reply = idCode(command);
        return true;
    case ReadRegister:
        reply = readRegister(command);
        return true;
    case ReadAllRegisters:
        reply = readAllRegisters();
        return true;
    case SetTrigger:
        reply = setTrigger(command);
        return true;
    case ClearTrigger:
        reply = clearTrigger(command);
        return true;
    case StartAlgorithm:
        reply = startAlgorithm(command);
        return true;
    case RunControl:
        reply = runControl(command);
        return true;
    default:
        return false;
    }
}

QByteArray SimRiscvAdapterCommands::configure(SimAdapterContext &context, const QByteArray &command)
{
    // 13 ilen dlen [00 x 6] [p1 p2] extras: the shift engine takes the two lengths.
    context.state().configurations.append(command);
    if (command.size() < 3 || command.at(1) == 0 || quint8(command.at(1)) > 32
        || command.at(2) == 0)
        return status(Configure, kFailed);
    m_irLength = quint8(command.at(1));
    m_drLength = quint8(command.at(2));
    return status(Configure, kOk);
}

QByteArray SimRiscvAdapterCommands::sequence(SimAdapterContext &context, const QByteArray &command)
{
    // 14 pairs 2*pairs bytes; TMS held high all along (every byte 0xFF) walks the TAP into
    // Test-Logic-Reset.
    context.state().sequences.append(command);
    if (command.size() < 2 || command.size() < 2 + 2 * quint8(command.at(1)))
        return status(Sequence, kFailed);
    const QByteArray bits = command.mid(2, 2 * quint8(command.at(1)));
    if (!bits.isEmpty() && bits.count(char(0xFF)) == bits.size())
        m_target->dtm().tapReset();
    return status(Sequence, kOk);
}

QByteArray SimRiscvAdapterCommands::idCode(const QByteArray &command)
{
    // 16 index -> 16 status id32; the debug transport is the only device of the chain.
    const bool ok = command.size() >= 2 && command.at(1) == 0;
    QByteArray reply = status(IdCode, ok ? kOk : kFailed);
    appendU32(reply, ok ? m_target->part().common.jtagIdcode : 0);
    return reply;
}

QByteArray SimRiscvAdapterCommands::resetLine(SimAdapterContext &context, const QByteArray &command)
{
    // 0A level (queued) or 0A level 00 00 00 (direct) -> 0A 00 00. Level 1 asserts nRST.
    if (command.size() < 2)
        return status(ResetLine, kFailed) + '\0';
    context.state().resetLevel = quint8(command.at(1));
    m_target->setResetLine(command.at(1) != 0);
    return status(ResetLine, kOk) + '\0';
}

QByteArray SimRiscvAdapterCommands::extendedTransfer(const QByteArray &command)
{
    // 05 units16 width 00 u32 {request argument [data]} -> 05 count16 {width bytes per read}
    QByteArray data;
    int returned = 0;
    if (command.size() >= kTransferHeader) {
        const int units = qFromLittleEndian<quint16>(command.constData() + 1);
        const int width = quint8(command.at(3));
        SimRiscvDtm &dtm = m_target->dtm();
        int offset = kTransferHeader;
        for (int i = 0; i < units && offset + 2 <= command.size(); ++i) {
            const quint8 request = quint8(command.at(offset));
            const quint8 argument = quint8(command.at(offset + 1));
            offset += 2;
            int carried = 0;
            if (request & kUnitWrite)
                carried = (request & kUnitValue32) ? 4 : width;
            if (offset + carried > command.size())
                break;
            const QByteArray tdi = command.mid(offset, carried);
            offset += carried;
            if (request & kUnitValue32) {
                // A 32-bit-value unit (a wait, or a request of another interface) scans
                // nothing here; a read gets zeros.
                if (request & kUnitRead) {
                    data.append(QByteArray(width, '\0'));
                    ++returned;
                }
                continue;
            }
            if (request & kUnitInstruction)
                dtm.scanIr(argument, m_irLength);
            if (!(request & (kUnitRead | kUnitWrite)))
                continue;
            const QByteArray in = (request & kUnitWrite) ? tdi : QByteArray(width, '\0');
            const QByteArray out = dtm.scanDr(in, qMin(m_drLength, width * 8));
            if (request & kUnitRead) {
                data.append(out);
                ++returned;
            }
        }
    }
    QByteArray reply(3, '\0');
    reply[0] = char(Transfer);
    qToLittleEndian<quint16>(quint16(returned), reply.data() + 1);
    return reply + data;
}

QByteArray SimRiscvAdapterCommands::readRegister(const QByteArray &command)
{
    // 80 regno32 -> 80 status 00 00 value32, read as an abstract register access would.
    QByteArray reply = status(ReadRegister, kOk);
    reply.append(2, '\0');
    quint32 value = 0;
    SimRiscvHart &hart = m_target->hart();
    if (command.size() < 5)
        reply[1] = char(kFailed);
    else if (!hart.isHalted())
        reply[1] = char(kNotHalted);
    else if (!hart.readRegister(u32At(command, 1), value))
        reply[1] = char(kRejected);
    appendU32(reply, value);
    return reply;
}

QByteArray SimRiscvAdapterCommands::readAllRegisters()
{
    // 81 -> 81 status count16 count x value32: x0-x31, then the pc of the halted hart (dpc).
    QByteArray values;
    SimRiscvHart &hart = m_target->hart();
    if (hart.isHalted()) {
        for (quint32 i = 0; i < SimRiscvHart::kGprCount; ++i) {
            quint32 value = 0;
            hart.readRegister(SimRiscvHart::kRegGprBase + i, value);
            appendU32(values, value);
        }
        appendU32(values, hart.dpc());
    }
    QByteArray reply = status(ReadAllRegisters, hart.isHalted() ? kOk : kNotHalted);
    reply.resize(4);
    qToLittleEndian<quint16>(quint16(values.size() / 4), reply.data() + 2);
    return reply + values;
}

QByteArray SimRiscvAdapterCommands::setTrigger(const QByteArray &command)
{
    // 82 index addr64 -> 82 status: tselect, tdata2 and tdata1 (type 2, execute, enter debug
    // mode). An RV32 hart has no address above 32 bits.
    if (command.size() < 10)
        return status(SetTrigger, kFailed);
    const quint32 high = u32At(command, 6);
    const bool set = high == 0
            && m_target->hart().setExecuteTrigger(quint8(command.at(1)), u32At(command, 2));
    return status(SetTrigger, set ? kOk : kRejected);
}

QByteArray SimRiscvAdapterCommands::clearTrigger(const QByteArray &command)
{
    // 83 index -> 83 status; a free trigger cannot be cleared.
    if (command.size() < 2)
        return status(ClearTrigger, kFailed);
    return status(ClearTrigger,
                  m_target->hart().clearTrigger(quint8(command.at(1))) ? kOk : kRejected);
}

QByteArray SimRiscvAdapterCommands::startAlgorithm(const QByteArray &command)
{
    // 84 entry32 sp32 gp32 ra32 -> 84 status. The probe halts a running hart first, then starts
    // the algorithm with its own halt at the return address.
    if (command.size() < 17)
        return status(StartAlgorithm, kFailed);
    SimRiscvHart &hart = m_target->hart();
    hart.halt(SimRiscvHart::Cause::HaltRequest);
    const bool started = hart.startAlgorithm(u32At(command, 1), u32At(command, 5),
                                             u32At(command, 9), u32At(command, 13));
    return status(StartAlgorithm, started ? kOk : kNotHalted);
}

QByteArray SimRiscvAdapterCommands::runControl(const QByteArray &command)
{
    // 86 00 00 resume; 86 01 argument: one instruction (the argument is the probe's own).
    if (command.size() < 3 || (command.at(1) != kResume && command.at(1) != kStep))
        return status(RunControl, kFailed);
    SimRiscvHart &hart = m_target->hart();
    const bool done = command.at(1) == kResume ? hart.resume() : hart.step();
    return status(RunControl, done ? kOk : kNotHalted);
}
