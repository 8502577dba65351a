/*
 * Answers the debug commands its range of ports has in common from in-memory state instead of
 * hardware. handleCommand picks the state of the connected port and passes it to a helper for the
 * command kind. The two data commands check the whole request first, then go through store and
 * load, which work on registers, write logs and queued read words. Configurations and sequences
 * are checked and logged. The getters and setters let a test prepare and inspect that same state
 * under the same mutex.
 */
#include "simgenericportcommands.h"

#include "probesimcore.h"
#include "simtransferunits.h"

#include <QtEndian>

namespace {
constexpr quint8 kOk = 0x00;
constexpr quint8 kFailed = 0xFF;
// The probe's answer to a request it cannot execute: the CMSIS-DAP "invalid command" byte alone.
constexpr char kInvalidCommand = char(0xFF);

enum Command : quint8 {
    Transfer = 0x05,
    TransferBlock = 0x06,
    SwjSequence = 0x12,
    Configure = 0x13,
    Sequence = 0x14,
};

// Request bits of the transfer units and block items.
constexpr quint8 kReturnsData = 0x02;
constexpr quint8 kCarriesData = 0x04;
constexpr quint8 kIsCommand = 0x08;

// Both data commands start with: id, u16 count (units or cycles), u8 word width, u8, u32 0.
constexpr int kDataHeaderLength = 9;
constexpr int kMaxWidth = 4;

const QVersionNumber kReservedBytesFrom(1, 6, 7);
const QVersionNumber kParametersAbove(1, 3, 0);
constexpr int kReservedLength = 6;

// The lowest byte comes first, so 34 12 with width 2 gives 0x1234. The caller must have checked
// the bounds.
quint32 wordAt(const QByteArray &bytes, int offset, int width)
{
    quint32 word = 0;
    for (int i = 0; i < width; ++i)
        word |= quint32(quint8(bytes.at(offset + i))) << (8 * i);
    return word;
}

void appendWord(QByteArray &bytes, quint32 word, int width)
{
    for (int i = 0; i < width; ++i)
        bytes.append(char((word >> (8 * i)) & 0xFF));
}

quint32 maskToWidth(quint32 value, int width)
{
    // Shifting a 32-bit value by 32 would be undefined, so width 4 returns early. Width 2 turns
    // 0x12345678 into 0x5678.
    return width >= 4 ? value : value & ((1u << (8 * width)) - 1);
}

QByteArray countedReply(quint8 id, int count, const QByteArray &data)
{
    QByteArray reply(3, '\0');
    reply[0] = char(id);
    qToLittleEndian<quint16>(quint16(count), reply.data() + 1);
    return reply + data;
}

QByteArray status(quint8 id, quint8 value)
{
    QByteArray reply(2, '\0');
    reply[0] = char(id);
    reply[1] = char(value);
    return reply;
}
} // namespace

std::shared_ptr<SimGenericPortCommands> SimGenericPortCommands::install(ProbeSimCore &probe)
{
    auto model = std::make_shared<SimGenericPortCommands>();
    probe.installAdapterHandler(ProbeSimCore::kAnyPort, model);
    return model;
}

int SimGenericPortCommands::configurationFixedLength(const QVersionNumber &firmware)
{
    // The first version bound includes its own release and the second does not: 1.3.0 gives 3,
    // 1.3.1 gives 7 and 1.6.7 gives 13.
    int length = 3;
    if (firmware >= kReservedBytesFrom)
        length += kReservedLength;
    if (firmware > kParametersAbove)
        length += 4;
    return length;
}

bool SimGenericPortCommands::handleCommand(SimAdapterContext &context, const QByteArray &command,
                                           QByteArray &reply)
{
    const int port = context.connectedPort();
    // Refusing here keeps m_ports from gaining an entry for a port outside the range, and
    // guarantees that byte 0 exists.
    if (command.isEmpty() || port < kFirstPort || port > kLastPort)
        return false;
    // Held until the reply is built. QMutex is not recursive, so the helpers must not call the
    // public getters or setters, which lock it again.
    QMutexLocker lock(&m_mutex);
    PortState &state = m_ports[port];
    switch (quint8(command.at(0))) {
    case Transfer:
        reply = transfer(state, command);
        return true;
    case TransferBlock:
        reply = transferBlock(state, command);
        return true;
    case Configure:
        reply = configure(context, state, command);
        return true;
    case SwjSequence:
    case Sequence:
        reply = sequence(context, state, command);
        return true;
    default:
        return false;
    }
}

// The units of an extended transfer run on the register file; a malformed request changes
// nothing and is answered with the invalid-command byte.
QByteArray SimGenericPortCommands::transfer(PortState &port, const QByteArray &command)
{
    int width = 0;
    QList<SimTransferUnits::Unit> units;
    if (!SimTransferUnits::parse(command, width, units))
        return QByteArray(1, kInvalidCommand);

    QByteArray data;
    int count = 0;
    for (const SimTransferUnits::Unit &unit : std::as_const(units)) {
        // Storing comes before loading, so a unit with bits 1 and 2 both set reads back its own
        // value unless a queued word takes precedence.
        if (unit.request & kCarriesData)
            store(port, unit.argument, unit.value);
        if (unit.request & kIsCommand)
            port.commands.append(unit.argument);
        if (unit.request & kReturnsData) {
            appendWord(data, load(port, unit.argument, width), width);
            ++count;
        }
    }
    return countedReply(Transfer, count, data);
}

// 06 cycles16 width items u32 0, a request and an argument byte per item, then per cycle one
// `width`-byte word per item that carries data. Reply 06 count16 and one word per cycle and read
// item (bit 1 without bit 2).
QByteArray SimGenericPortCommands::transferBlock(PortState &port, const QByteArray &command)
{
    if (command.size() < kDataHeaderLength)
        return QByteArray(1, kInvalidCommand);
    const int cycles = qFromLittleEndian<quint16>(command.constData() + 1);
    const int width = quint8(command.at(3));
    const int items = quint8(command.at(4));
    if (width < 1 || width > kMaxWidth || command.size() < kDataHeaderLength + 2 * items)
        return QByteArray(1, kInvalidCommand);

    QList<quint8> requests;
    QList<quint8> arguments;
    int writeItems = 0;
    for (int item = 0; item < items; ++item) {
        requests.append(quint8(command.at(kDataHeaderLength + 2 * item)));
        arguments.append(quint8(command.at(kDataHeaderLength + 2 * item + 1)));
        if (requests.last() & kCarriesData)
            ++writeItems;
    }
    int at = kDataHeaderLength + 2 * items;
    // Everything the cycles will read is checked before the first store, so a short block leaves
    // no partial change. With two items, one of them writing, width 2 and three cycles, the data
    // starts at 13 and the command needs 19 bytes. Extra bytes are ignored.
    if (command.size() < at + qint64(cycles) * writeItems * width)
        return QByteArray(1, kInvalidCommand);

    QByteArray data;
    int count = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        for (int item = 0; item < items; ++item) {
            const quint8 request = requests.at(item);
            const quint8 argument = arguments.at(item);
            // Values lie cycle by cycle in item order, so the offset moves only on items that
            // carry data. Each takes width bytes; request bit 0 makes no difference here, unlike
            // in the extended transfer.
            if (request & kCarriesData) {
                store(port, argument, wordAt(command, at, width));
                at += width;
            }
            if (request & kIsCommand)
                port.commands.append(argument);
            // An item that also carries data returns nothing, whereas transfer answers such a
            // unit.
            if ((request & kReturnsData) && !(request & kCarriesData)) {
                appendWord(data, load(port, argument, width), width);
                ++count;
            }
        }
    }
    return countedReply(TransferBlock, count, data);
}

// 13 instructionLength dataLength, [six reserved bytes from firmware 1.6.7], [u16 parameter 1,
// u16 parameter 2 above firmware 1.3.0], then the interface's own bytes.
QByteArray SimGenericPortCommands::configure(SimAdapterContext &context, PortState &port,
                                             const QByteArray &command)
{
    const QVersionNumber &firmware = context.firmwareVersion();
    const int fixedLength = configurationFixedLength(firmware);
    if (command.size() < fixedLength)
        return status(Configure, kFailed);

    Configuration configuration;
    configuration.instructionLength = quint8(command.at(1));
    configuration.dataLength = quint8(command.at(2));
    int at = 3;
    // These conditions must match configurationFixedLength, whose result is the only length check
    // before the reads. At 1.6.7 the parameters sit at offsets 9 and 11 and the extras start at
    // 13; at 1.3.1 these are 3, 5 and 7.
    if (firmware >= kReservedBytesFrom)
        at += kReservedLength;
    if (firmware > kParametersAbove) {
        configuration.parameter1 = qFromLittleEndian<quint16>(command.constData() + at);
        configuration.parameter2 = qFromLittleEndian<quint16>(command.constData() + at + 2);
        at += 4;
    }
    configuration.extras = command.mid(at);
    port.configurations.append(configuration);
    // The shared adapter state gets the raw command, the port the decoded form. A rejected command
    // reaches neither.
    context.state().configurations.append(command);
    return status(Configure, kOk);
}

// 12 or 14, the number of pairs, then the pairs' bytes.
QByteArray SimGenericPortCommands::sequence(SimAdapterContext &context, PortState &port,
                                            const QByteArray &command)
{
    const quint8 id = quint8(command.at(0));
    if (command.size() < 2)
        return status(id, kFailed);
    const int length = 2 * quint8(command.at(1));
    if (command.size() < 2 + length)
        return status(id, kFailed);
    // Bytes past the announced pairs are dropped from this log but stay in the raw command logged
    // next.
    port.sequences.append(command.mid(2, length));
    context.state().sequences.append(command);
    return status(id, kOk);
}

// The value is kept at its full 32 bits; the register holds the latest one while the log keeps
// them all.
void SimGenericPortCommands::store(PortState &port, quint8 argument, quint32 value)
{
    port.registers[argument] = value;
    port.written[argument].append(value);
}

// A queued word is consumed and leaves the register untouched; with none queued, an argument never
// set reads as 0. Only the returned value is cut to width, not the stored one.
quint32 SimGenericPortCommands::load(PortState &port, quint8 argument, int width)
{
    QList<quint32> &queued = port.readQueues[argument];
    const quint32 value = queued.isEmpty() ? port.registers.value(argument) : queued.takeFirst();
    return maskToWidth(value, width);
}

// value() yields a default state for a port not used yet, so asking gives 0 without creating an
// entry.
quint32 SimGenericPortCommands::registerValue(int port, quint8 argument) const
{
    QMutexLocker lock(&m_mutex);
    return m_ports.value(port).registers.value(argument);
}

// Leaves the write log alone, so writtenWords shows only what arrived in commands.
void SimGenericPortCommands::setRegisterValue(int port, quint8 argument, quint32 value)
{
    QMutexLocker lock(&m_mutex);
    m_ports[port].registers[argument] = value;
}

void SimGenericPortCommands::queueReadWords(int port, quint8 argument, const QList<quint32> &words)
{
    QMutexLocker lock(&m_mutex);
    m_ports[port].readQueues[argument].append(words);
}

QList<quint32> SimGenericPortCommands::writtenWords(int port, quint8 argument) const
{
    QMutexLocker lock(&m_mutex);
    return m_ports.value(port).written.value(argument);
}

QList<quint8> SimGenericPortCommands::commands(int port) const
{
    QMutexLocker lock(&m_mutex);
    return m_ports.value(port).commands;
}

QList<SimGenericPortCommands::Configuration> SimGenericPortCommands::configurations(int port) const
{
    QMutexLocker lock(&m_mutex);
    return m_ports.value(port).configurations;
}

QList<QByteArray> SimGenericPortCommands::sequences(int port) const
{
    QMutexLocker lock(&m_mutex);
    return m_ports.value(port).sequences;
}
