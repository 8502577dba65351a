/*
 * Answers the simulated probe's plain debug-adapter commands by reading or changing the shared
 * adapter state and building a short reply. A command passes two gates in order: an unknown id is
 * handed back as not taken, then a known id with too few bytes gets a failure reply. The second
 * switch reads its fixed fields without further checks, so it relies on the length table. Port and
 * lock ownership are stored as link ids in the state, which is how one link's command can block
 * another's.
 */
#include "simbasicadaptercommands.h"

#include "simcommandbytes.h"

#include <QtEndian>

using SimCommandBytes::status;
using SimCommandBytes::u32At;

namespace {
constexpr quint8 kOk = 0x00;
// Second reply byte for a malformed command. Refusals differ: a refused connect answers 0 there
// and a refused interface lock answers 1.
constexpr quint8 kFailed = 0xFF;

// A new id must also be listed in the first switch of handleCommand, or it is reported as not
// taken, and in minimumLength when its fixed part is not two bytes long.
enum Command : quint8 {
    Info = 0x00,
    HostStatus = 0x01,
    Connect = 0x02,
    Disconnect = 0x03,
    TransferConfigure = 0x04,
    WriteAbort = 0x08,
    Delay = 0x09,
    ResetLine = 0x0A,
    Pins = 0x10,
    SwjClock = 0x11,
    SwjSequence = 0x12,
    Configure = 0x13,
    Sequence = 0x14,
    JtagConfigure = 0x15,
    JtagIdCode = 0x16,
    SwoRead = 0x17,
    SwoSetup = 0x18,
    InterfaceLock = 0x19,
};

// Shortest well-formed request of each command, command id included.
int minimumLength(quint8 id)
{
    switch (id) {
    case TransferConfigure:
    case WriteAbort:
        return 6;
    case HostStatus:
        return 3;
    case Delay:
    case SwjClock:
    case SwoSetup:
        return 5;
    case Pins:
        return 5;
    case Disconnect:
    case SwoRead:
        return 1;
    default:
        return 2;
    }
}

// DAP_Info identifiers.
enum InfoId : quint8 {
    InfoSerialNumber = 0x03,
    InfoProtocolVersion = 0x04,
    InfoFirmwareVersion = 0x09,
    InfoCapabilities = 0xF0,
    InfoPacketCount = 0xFE,
    InfoPacketSize = 0xFF,
};

// Capabilities byte 0: SWD and JTAG. The probe's trace commands are its own (0x17, 0x18 do not
// follow the CMSIS-DAP SWO commands), so no SWO capability is claimed.
constexpr quint8 kCapabilities = 0x03;
constexpr char kProtocolVersion[] = "2.1.0";

// 00 length data: strings zero-terminated (the length counts the zero), numbers little-endian;
// an identifier without an answer gives length 0.
QByteArray info(const SimAdapterState &state, quint8 infoId)
{
    QByteArray data;
    switch (infoId) {
    case InfoSerialNumber:
        data = state.serial + '\0';
        break;
    case InfoProtocolVersion:
        data = QByteArray(kProtocolVersion) + '\0';
        break;
    case InfoFirmwareVersion:
        data = state.firmwareVersion + '\0';
        break;
    case InfoCapabilities:
        data = QByteArray(1, char(kCapabilities));
        break;
    case InfoPacketCount:
        data = QByteArray(1, char(state.packetsInFlight));
        break;
    case InfoPacketSize:
        data.resize(2);
        qToLittleEndian<quint16>(quint16(state.packetSize), data.data());
        break;
    default:
        break;
    }
    // Byte 0 stays zero, which is also the DAP_Info id, and byte 1 takes the data length. The
    // protocol version "2.1.0" with its zero gives 00 06 and then six bytes.
    QByteArray reply(2, '\0');
    reply[1] = char(data.size());
    return reply + data;
}

// kHeldElsewhere is -1, so it counts as another holder for any positive link id.
bool lockHeldByAnotherLink(const SimAdapterState &state, int linkId)
{
    return state.lockHolder != 0 && state.lockHolder != linkId;
}
} // namespace

bool SimBasicAdapterCommands::handleCommand(SimAdapterContext &context, const QByteArray &command,
                                            QByteArray &reply)
{
    if (command.isEmpty())
        return false;
    const quint8 id = quint8(command.at(0));
    SimAdapterState &state = context.state();
    // Only decides whether the id is taken. It comes before the length check so that an unknown id
    // returns false whatever its length, while a known but short command is answered here.
    switch (id) {
    case Info:
    case HostStatus:
    case Connect:
    case Disconnect:
    case TransferConfigure:
    case WriteAbort:
    case Delay:
    case ResetLine:
    case Pins:
    case SwjClock:
    case SwjSequence:
    case Configure:
    case Sequence:
    case JtagConfigure:
    case JtagIdCode:
    case SwoRead:
    case SwoSetup:
    case InterfaceLock:
        break;
    default:
        return false;
    }
    if (command.size() < minimumLength(id)) {
        reply = status(id, kFailed);
        return true;
    }

    switch (id) {
    case Info:
        reply = info(state, quint8(command.at(1)));
        break;
    case HostStatus:
        // 01 type status: the probe has no status lights to drive.
        reply = status(id, kOk);
        break;
    case Connect: {
        const int port = quint8(command.at(1));
        // Mode 0 tells the host the port is in use: by another host (injected), by another link
        // with a port connected, or by another link holding the interface lock.
        const bool refused = state.portBusy || context.portHeldByAnotherLink()
                || lockHeldByAnotherLink(state, context.linkId()) || port < 1 || port > kLastPort;
        const int mode = refused ? 0 : port;
        // Runs on refusal too: mode 0 clears the port this link had, so a link on port 1 that asks
        // for port 12 ends with none. Another link's hold stays, because only the holder can give
        // it up.
        context.setConnectedPort(mode);
        reply = status(id, quint8(mode));
        break;
    }
    case Disconnect:
        // Gives up the port only. lockHolder is untouched, so an interface lock outlasts a
        // disconnect.
        context.setConnectedPort(0);
        reply = status(id, kOk);
        break;
    case TransferConfigure:
        state.transferIdleCycles = quint8(command.at(1));
        state.transferWaitRetries = qFromLittleEndian<quint16>(command.constData() + 2);
        state.transferMatchRetries = qFromLittleEndian<quint16>(command.constData() + 4);
        reply = status(id, kOk);
        break;
    case WriteAbort:
        state.abortIndex = quint8(command.at(1));
        state.abortValue = u32At(command, 2);
        reply = status(id, kOk);
        break;
    case Delay: {
        const quint32 us = u32At(command, 1);
        state.delayTotalUs += us;
        // The total records the full request, but the reply waits at most one second, which also
        // fits an int: 3000000 us adds 3000000 to the total and 1000000 to the reply delay.
        context.addReplyDelayUs(int(qMin<quint32>(us, 1000000u)));
        reply = status(id, kOk);
        break;
    }
    case ResetLine:
        // Queued form "0A level", direct form "0A level 00 00 00"; both answer 3 bytes.
        state.resetLevel = quint8(command.at(1));
        reply = status(id, kOk);
        reply.append(char(0));
        break;
    case Pins: {
        // Read form "10 00 00 00 00"; write form "10 a b c d32". Reports may be padded, so the
        // write form is told by its non-zero bytes, not by its length.
        const QByteArray arguments = command.mid(1, 7);
        if (arguments.count('\0') != arguments.size()) {
            // Any non-zero a sets bit 1 and any non-zero b sets bit 0, so 10 01 00 00 00 gives
            // pins 0x02.
            state.pins = quint8((command.at(1) ? 0x02 : 0) | (command.at(2) ? 0x01 : 0));
            state.pinsExtra = quint8(command.at(3));
            if (command.size() >= 8)
                state.pinsWriteValue = u32At(command, 4);
        }
        reply = QByteArray(1, char(id));
        reply.append(char(state.pins));
        reply.append(char(state.pinsExtra));
        break;
    }
    case SwjClock:
        state.swjClockHz = u32At(command, 1);
        reply = status(id, kOk);
        break;
    case SwjSequence:
    case Sequence:
        state.sequences.append(command);
        reply = status(id, kOk);
        break;
    case Configure:
        state.configurations.append(command);
        reply = status(id, kOk);
        break;
    case JtagConfigure: {
        const int count = quint8(command.at(1));
        // The count comes from the command itself, so minimumLength cannot cover it. 15 02 04 05
        // passes with 4 bytes against 2 + 2; one byte less fails and keeps the earlier lengths.
        if (command.size() < 2 + count) {
            reply = status(id, kFailed);
            break;
        }
        state.jtagIrLengths = command.mid(2, count);
        reply = status(id, kOk);
        break;
    }
    case JtagIdCode:
        reply = status(id, kOk);
        reply.resize(6);
        qToLittleEndian<quint32>(state.jtagIdCode, reply.data() + 2);
        break;
    case SwoRead: {
        // Reading consumes the data: with 1500 bytes waiting, successive replies carry 1024, then
        // 476, then length 0 with no data.
        const QByteArray block = state.swoData.left(kMaxSwoBlock);
        state.swoData.remove(0, block.size());
        reply = status(id, kOk);
        reply.resize(4);
        qToLittleEndian<quint16>(quint16(block.size()), reply.data() + 2);
        reply.append(block);
        break;
    }
    case SwoSetup:
        state.swoBaud = u32At(command, 1);
        reply = status(id, kOk);
        break;
    case InterfaceLock: {
        const bool lock = command.at(1) != 0;
        if (lockHeldByAnotherLink(state, context.linkId())) {
            reply = status(id, 1);
            break;
        }
        // Reached by the holder or when nobody holds the lock, so repeating a lock or an unlock
        // succeeds and changes nothing.
        state.lockHolder = lock ? context.linkId() : 0;
        reply = status(id, kOk);
        break;
    }
    }
    return true;
}
