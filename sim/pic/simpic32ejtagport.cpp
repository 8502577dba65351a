/*
 * Simulates a PIC32 target behind a debug probe, from the adapter's command bytes down to flash
 * cells and core registers. handleCommand takes a command under the mutex and passes transfer
 * units to a simulated TAP, where data shifts poll CONTROL, feed instructions in debug mode, or
 * talk to the RAM loader and then the executive. Those three share one memory model (RAM, flash,
 * boot flash) and the state flags that decide who receives the next FASTDATA word. The usual order
 * is reset, boot request, release, fed instructions, loader, executive. The remaining methods let
 * a test inspect that state or arrange failures.
 */
#include "simpic32ejtagport.h"

#include "probesimcore.h"
#include "simpictransferplayer.h"
#include "simtransferunits.h"

#include <QFile>
#include <QJsonDocument>
#include <QtEndian>

#include <utility>

namespace {

// The first byte of an adapter command; handleCommand picks the handler by it and leaves other
// values unhandled.
enum Command : quint8 {
    Transfer = 0x05,
    TransferBlock = 0x06,
    ResetLine = 0x0A,
    SwjSequence = 0x12,
    Configure = 0x13,
    Sequence = 0x14,
    IdCode = 0x16,
};

// The TAP instructions of the part.
enum Instruction : quint8 {
    SelectMtap = 4,
    SelectEtap = 5,
    MtapCommand = 7,
    Data = 9,
    Control = 10,
    EjtagBoot = 12,
    FastData = 14,
};

enum Request : quint8 {
    Select = 8,
    ShiftOut = 4,
    ShiftInOut = 6,
    SelectShift = 12,
    SelectShiftRead = 14,
    Wait = 29,
    BlockRead = 2,
};

// MTAP status bits.
constexpr quint8 kFcBusy = 0x04;

// CONTROL bits.
constexpr quint32 kRocc = 1u << 31;
// PrAcc is not stored in m_control: controlValue works it out on every read from what the part is
// waiting for.
constexpr quint32 kPrAcc = 1u << 18;
// The CONTROL bits that a write replaces as they stand. Bit 12 is among them, so it reads back as
// written, while the break itself is remembered apart in m_breakRequested.
constexpr quint32 kWritable = (1u << 15) | (1u << 14) | (1u << 12);
constexpr quint32 kDm = 1u << 3;
constexpr quint32 kEjtagBrk = 1u << 12;

// Debug-mode registers: CP0 Debug and DEPC (register * 8 + select) and their bits.
constexpr int kDebugReg = 23 * 8;
constexpr int kDepc = 24 * 8;
constexpr int kStatusReg = 12 * 8;
constexpr quint32 kDebugDss = 1u << 0;
constexpr quint32 kDebugDib = 1u << 4;
constexpr quint32 kDebugDint = 1u << 5;
constexpr quint32 kDebugSst = 1u << 8;
constexpr quint32 kDebugDm = 1u << 30;
constexpr quint32 kStatusCu1 = 1u << 29;
// Compared as a whole word: its top six bits select case 0x10, but its rs field is 16, which
// neither the move-from (0) nor the move-to (4) branch accepts.
constexpr quint32 kDeret = 0x4200001F;
constexpr quint32 kDrseg = 0xFF300000;
constexpr quint32 kDcr = 0xFF300000;
constexpr quint32 kIbs = 0xFF301000;
// Slot n starts at kIbBase + n * 0x100, so slot 1's control register is at 0xFF301218. The index
// of an offset in kIbOffsets is also the register's index in m_ib[n]: 0 address, 1 mask, 3
// control.
constexpr quint32 kIbBase = 0xFF301100;
// Offsets of IBAn, IBMn, IBASIDn, IBCn and IBPCn inside slot n's 0x100 bytes.
constexpr quint32 kIbOffsets[5] = {0x00, 0x08, 0x10, 0x18, 0x28};

// The flash controller's registers, offsets from its base.
constexpr quint32 kNvmCon = 0x00;
constexpr quint32 kNvmConClear = 0x04;
constexpr quint32 kNvmConSet = 0x08;
constexpr quint32 kNvmKey = 0x10;
constexpr quint32 kNvmAddress = 0x20;
constexpr quint32 kNvmBootProtect = 0x90;
constexpr quint32 kWr = 1u << 15;
constexpr quint32 kWren = 1u << 14;
// Both keys must reach NVMKEY in this order, with no other flash-controller write between them or
// before the protected write.
constexpr quint32 kUnlock1 = 0xAA996655;
constexpr quint32 kUnlock2 = 0x556699AA;
constexpr quint32 kBootUnprotected = 0x8080;
constexpr quint32 kOpPageErase = 4;
constexpr quint32 kOpRowProgram = 3;

constexpr quint32 kLoaderAddress = 0xA0000800;
constexpr quint32 kExecutiveAddress = 0x900;
// Sent to the loader in the place of a word count, it ends loading and starts the executive.
constexpr quint32 kStartExecutive = 0xDEAD0000;
constexpr quint32 kBusMatrix = 0x1F882000;

// Bitwise CRC-16, most significant bit first, polynomial 0x1021, start value 0xFFFF and no final
// inversion. The ASCII text 123456789 gives 0x29B1, and empty input gives 0xFFFF.
quint16 crc16(const QByteArray &bytes)
{
    quint16 crc = 0xFFFF;
    for (const char byte : bytes) {
        crc ^= quint16(quint8(byte) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

QString hex(quint32 value)
{
    return QString::number(value, 16);
}

// A JSON string is read as hexadecimal and a JSON number is taken by value, so "1000" and 4096
// both give 0x1000. The fallback applies only when the member is neither; a string that does not
// parse gives 0.
quint32 hexMember(const QJsonObject &json, const char *key, quint32 fallback)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isString())
        return value.toString().toUInt(nullptr, 16);
    return value.isDouble() ? quint32(value.toDouble()) : fallback;
}

} // namespace

bool SimPic32EjtagPort::Config::fromJson(const QJsonObject &json, Config &out, QString *error)
{
    // Values collect in a local copy, so `out` keeps its old contents when a check below fails.
    Config config;
    config.name = json.value(QLatin1String("name")).toString();
    config.nvmLayout = json.value(QLatin1String("nvmLayout")).toInt(1);
    config.idCode = hexMember(json, "deviceId", 0);
    config.ramBytes = hexMember(json, "ramBytes", config.ramBytes);
    config.flashBytes = hexMember(json, "flashBytes", config.flashBytes);
    config.bootBytes = hexMember(json, "bootBytes", config.bootBytes);
    config.rowBytes = quint32(json.value(QLatin1String("rowBytes")).toInt(int(config.rowBytes)));
    config.pageBytes = quint32(json.value(QLatin1String("pageBytes")).toInt(int(config.pageBytes)));
    config.executiveMagic = hexMember(json, "executiveMagic", config.executiveMagic);
    config.executiveVersion = quint16(hexMember(json, "executiveVersion", config.executiveVersion));
    config.breakpoints = json.value(QLatin1String("breakpoints")).toInt(config.breakpoints);
    config.fpu = json.value(QLatin1String("fpu")).toBool(config.fpu);
    config.ejtagVersion = json.value(QLatin1String("ejtagVersion")).toInt(config.ejtagVersion);
    config.loopStart = hexMember(json, "loopStart", config.loopStart);
    config.loopEnd = hexMember(json, "loopEnd", config.loopEnd);
    config.loopCounter = hexMember(json, "loopCounter", config.loopCounter);
    // The limits follow the register fields: the breakpoint count goes into IBS from bit 24 and
    // its hit bits are masked to 15, and the version takes three bits of Debug from bit 15. walk
    // needs a loop that does not end before it starts.
    if (config.breakpoints < 0 || config.breakpoints > 15 || config.ejtagVersion < 0
        || config.ejtagVersion > 7 || config.loopEnd < config.loopStart) {
        if (error)
            *error = QStringLiteral("breakpoints, ejtagVersion or the loop are out of range");
        return false;
    }
    if (config.nvmLayout != 1 && config.nvmLayout != 2) {
        if (error)
            *error = QStringLiteral("nvmLayout must be 1 or 2");
        return false;
    }
    // Rows are programmed as rowBytes / 4 words, and pageErase takes a remainder by pageBytes, so
    // a zero there would divide by zero.
    if (config.rowBytes == 0 || config.pageBytes == 0 || config.rowBytes % 4 != 0) {
        if (error)
            *error = QStringLiteral("rowBytes and pageBytes must be whole words");
        return false;
    }
    out = config;
    return true;
}

bool SimPic32EjtagPort::Config::fromFile(const QString &path, Config &out, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    return fromJson(QJsonDocument::fromJson(file.readAll()).object(), out, error);
}

// RAM starts as zeros and both flash areas start erased, as 0xFF bytes, so a row can be programmed
// without an erase first.
SimPic32EjtagPort::SimPic32EjtagPort(const Config &config)
    : m_config(config)
    , m_ram(int(config.ramBytes), char(0))
    , m_flash(int(config.flashBytes), char(0xFF))
    , m_boot(int(config.bootBytes), char(0xFF))
{
    // ROCC reads 1 from the start, as after a reset, until a CONTROL write with that bit 0 clears
    // it.
    m_control = kRocc;
    // The slot count sits above the hit bits: 6 breakpoints give 0x06000000.
    m_ibs = quint32(config.breakpoints) << 24;
    for (int i = 0; i < config.breakpoints; ++i)
        m_ib.append(QList<quint32>(5, 0));
    // EJTAG version 5, for instance, is stored as 0x28000; enterDebug and deret change other bits
    // only, so the field survives them.
    m_cp0[kDebugReg] = quint32(config.ejtagVersion) << 15;
}

// One object serves both ports, so memory and core state carry over when the probe switches port.
// The caller gets the same object to inspect and to arrange failures on.
std::shared_ptr<SimPic32EjtagPort> SimPic32EjtagPort::install(ProbeSimCore &probe,
                                                              const Config &config)
{
    auto port = std::make_shared<SimPic32EjtagPort>(config);
    probe.installAdapterHandler(kPort4Wire, port);
    probe.installAdapterHandler(kPort2Wire, port);
    return port;
}

// Returns false for an empty command, a foreign port or an unknown opcode, leaving `reply` alone.
// The lock is held for the whole command; the helpers called from here take no lock themselves and
// rely on it.
bool SimPic32EjtagPort::handleCommand(SimAdapterContext &context, const QByteArray &command,
                                      QByteArray &reply)
{
    const int port = context.connectedPort();
    if (command.isEmpty() || (port != kPort4Wire && port != kPort2Wire))
        return false;
    QMutexLocker lock(&m_mutex);
    if (port != m_port) {
        m_port = port;
        // The key opens the two-wire TAP only for the connection it came on.
        m_keyAccepted = false;
    }
    switch (quint8(command.at(0))) {
    case Transfer:
    case TransferBlock:
        reply = dataCommand(command);
        return true;
    case ResetLine:
        reply = resetLine(context, command);
        return true;
    case SwjSequence:
        reply = sequence(command, true);
        return true;
    case Sequence:
        reply = sequence(command, false);
        return true;
    case Configure: {
        QStringList values;
        for (int i = 1; i < command.size(); ++i)
            values << QString::number(quint8(command.at(i)));
        log(QStringLiteral("configure %1").arg(values.join(QLatin1Char(' '))));
        // The settings are only recorded, in the log and in the adapter's state; nothing in the
        // simulated part changes.
        context.state().configurations.append(command);
        reply = QByteArray::fromHex("1300");
        return true;
    }
    // Answered from the configuration without going through the TAP, so no entry key is needed.
    case IdCode:
        reply = QByteArray::fromHex("1600");
        // Two header bytes plus the four ID bytes, little-endian; the array must have its full
        // size before the ID is written through the raw pointer.
        reply.resize(6);
        qToLittleEndian<quint32>(m_config.idCode, reply.data() + 2);
        return true;
    default:
        return false;
    }
}

// Transfer units go to the TAPs. Block items move FASTDATA words: items with data shift them in,
// reading items shift out.
QByteArray SimPic32EjtagPort::dataCommand(const QByteArray &command)
{
    SimPicTransferPlayer player;
    // The player calls back for each unit. A nonzero width marks a transfer unit, which goes
    // through runUnit and its key check; width 0 marks a block item, which goes straight to
    // FASTDATA.
    const bool played = player.play(command, [this](const Unit &unit, int width) {
        if (width != 0)
            return runUnit(unit);
        if (unit.hasValue)
            return fastData(unit.value, false);
        return (unit.request & SimTransferUnits::kReturnsData) ? fastData(0, true) : 0u;
    });
    // The cut stays armed until a 0x05 command counts more than the limit. With a limit of 2, a
    // count of 2 passes whole and leaves it armed; a count of 3 is cut to 2 and disarms it.
    if (played && quint8(command.at(0)) == Transfer && m_replyCut >= 0
        && player.count() > m_replyCut) {
        log(QStringLiteral("fault: reply cut after %1 words").arg(m_replyCut));
        player.keepWords(m_replyCut);
        m_replyCut = -1;
    }
    return player.reply();
}

// Pairs of (bit, 0). On 0x12 while the reset line is held: 32 pairs forming the entry key, sent
// most significant bit first. 0x14 drives the TAP to Run-Test/Idle and changes nothing here.
QByteArray SimPic32EjtagPort::sequence(const QByteArray &command, bool entryKey)
{
    // The pairs start after the opcode and one further byte.
    const QByteArray pairs = command.mid(2);
    if (entryKey) {
        // The first byte of a pair is the bit and the second is skipped: pairs (1,0) (0,0) (1,0)
        // shift in as binary 101. The limit of 64 bytes keeps the key within 32 bits.
        quint32 key = 0;
        for (int i = 0; i + 1 < pairs.size() && i < 64; i += 2)
            key = (key << 1) | (pairs.at(i) ? 1u : 0u);
        log(QStringLiteral("key %1").arg(key, 8, 16, QLatin1Char('0')));
        // All 32 pairs, the right key and a held reset line are needed together. The reply is the
        // same either way, so a refusal shows in the log and in a TAP that stays closed.
        if (pairs.size() == 64 && key == kEntryKey && m_resetLine == 1) {
            m_keyAccepted = true;
        } else {
            log(QStringLiteral("error key refused"));
        }
    } else {
        QStringList bits;
        for (int i = 0; i < pairs.size(); i += 2)
            bits << QString::number(quint8(pairs.at(i)));
        log(QStringLiteral("mode %1").arg(bits.join(QLatin1Char(','))));
    }
    return QByteArray(1, char(command.at(0))) + QByteArray(1, '\0');
}

QByteArray SimPic32EjtagPort::resetLine(SimAdapterContext &context, const QByteArray &command)
{
    // Any nonzero byte holds the line; a missing one counts as released.
    const quint8 level = command.size() > 1 && command.at(1) ? 1 : 0;
    context.state().resetLevel = level;
    // Kept apart from m_deviceResetHeld, which MTAP commands change too: the entry key is accepted
    // only while this line itself is held.
    m_resetLine = level;
    log(QStringLiteral("reset %1").arg(level));
    // The reset line holds the device in reset on either port.
    deviceReset(level == 1);
    return QByteArray::fromHex("0a0000");
}

// The four-wire port needs no key. On the two-wire port an accepted key outlasts resets and ends
// when the connected port changes.
bool SimPic32EjtagPort::tapOpen() const
{
    return m_port == kPort4Wire || m_keyAccepted;
}

quint32 SimPic32EjtagPort::runUnit(const Unit &unit)
{
    // Waits are handled before the TAP check, so they also pass while the two-wire TAP is still
    // closed.
    if (unit.request == Wait) {
        log(QStringLiteral("wait %1 us").arg(unit.value));
        return 0;
    }
    if (!tapOpen()) {
        log(QStringLiteral("error TAP closed: no entry key"));
        return 0;
    }
    switch (unit.request) {
    // Selecting EJTAG boot only leaves a note; deviceReset acts on it at the next release, so the
    // selection must come while the part is held in reset.
    case Select:
        m_ir = unit.argument;
        if (m_ir == SelectMtap) {
            m_mtapSelected = true;
        } else if (m_ir == SelectEtap) {
            m_mtapSelected = false;
        } else if (m_ir == EjtagBoot) {
            m_bootRequested = true;
            log(QStringLiteral("EJTAG boot requested"));
        }
        return 0;
    // Both forms return the captured word, after making the argument the current instruction.
    case SelectShift:
    case SelectShiftRead:
        m_ir = unit.argument;
        return shiftDr(m_ir, unit.value);
    case ShiftOut:
    case ShiftInOut:
        // Argument 0 keeps the instruction selected; another one is selected first.
        if (unit.argument != 0)
            m_ir = unit.argument;
        return shiftDr(m_ir, unit.value);
    default:
        log(QStringLiteral("error unsupported request %1").arg(unit.request));
        return 0;
    }
}

// A data shift works both ways at once: `in` goes into the register chosen by `ir`, and what the
// register held comes back.
quint32 SimPic32EjtagPort::shiftDr(quint8 ir, quint32 in)
{
    switch (ir) {
    case MtapCommand:
        return mtapCommand(quint8(in));
    // The new word waits in m_data until a CONTROL write with PrAcc 0 executes it. A response is
    // only looked at here and leaves the queue with that same kind of write, so reading DATA twice
    // gives the same word.
    case Data: {
        // With a response waiting, the executive's word is what DATA holds.
        const quint32 captured
                = (m_executiveRunning && !m_responses.isEmpty()) ? m_responses.first() : m_data;
        m_data = in;
        return captured;
    }
    case Control:
        return writeControl(in);
    // Passed on as a write even when the host wants the captured word; a due store still returns
    // its value this way.
    case FastData:
        return fastData(in, false);
    default:
        log(QStringLiteral("error data shift under instruction %1").arg(ir));
        return 0;
    }
}

quint32 SimPic32EjtagPort::mtapCommand(quint8 command)
{
    m_mtapCommands.append(command);
    switch (command) {
    case 0x00: {
        quint8 status = m_mtapStatus;
        // The busy bit goes into a copy of the status. A count of 2 gives two busy answers and
        // then a free one; a negative count is not decremented, so the controller stays busy.
        if (m_busyPolls != 0) {
            status |= kFcBusy;
            if (m_busyPolls > 0)
                --m_busyPolls;
        }
        log(QStringLiteral("MTAP status %1").arg(hex(status)));
        return status;
    }
    case 0xD1:
        log(QStringLiteral("MTAP assert reset"));
        deviceReset(true);
        return m_mtapStatus;
    case 0xD0:
        log(QStringLiteral("MTAP release reset"));
        deviceReset(false);
        return m_mtapStatus;
    case 0xFC:
        // The erase is done at once, boot flash included and whatever its protection; RAM is kept.
        // Only the following status reads pretend that it takes time.
        log(QStringLiteral("MTAP chip erase"));
        m_flash.fill(char(0xFF));
        m_boot.fill(char(0xFF));
        ++m_chipErases;
        m_busyPolls = m_eraseBusyPolls;
        // The setting covers one erase, so the next is free at once unless it is set again.
        m_eraseBusyPolls = 0;
        return m_mtapStatus;
    case 0xFE:
        log(QStringLiteral("MTAP flash enable"));
        return m_mtapStatus;
    default:
        log(QStringLiteral("error MTAP command %1").arg(hex(command)));
        return m_mtapStatus;
    }
}

// The reset line and the MTAP reset commands both end here and share one flag, so repeating the
// current level changes nothing.
void SimPic32EjtagPort::deviceReset(bool held)
{
    if (held == m_deviceResetHeld)
        return;
    m_deviceResetHeld = held;
    if (held) {
        // The part stops: the executive and the loader are gone with the core's state.
        m_debugMode = false;
        m_loaderRunning = false;
        m_executiveRunning = false;
        m_responses.clear();
        m_readOut.clear();
        m_command.clear();
        m_due = Due();
        return;
    }
    // A new reset shows as ROCC again, whichever way the part starts.
    m_control = kRocc;
    // The request is used up by this release: the core halts in debug mode at the reset vector.
    // Without a request it starts running at loopStart.
    if (m_bootRequested) {
        m_bootRequested = false;
        m_debugMode = true;
        m_cp0[kDepc] = 0xBFC00000; // DEPC: the reset vector
        m_cp0[kDebugReg] |= kDebugDm;
        log(QStringLiteral("debug mode"));
    } else {
        m_pc = m_config.loopStart;
        log(QStringLiteral("running"));
    }
}

quint32 SimPic32EjtagPort::controlValue() const
{
    quint32 value = m_control;
    // A core in debug mode is always waiting for its next instruction, so PrAcc stays 1 there.
    // Under the executive it means that a response can be fetched; a silent executive hides it.
    const bool fetchPending = m_debugMode && !m_loaderRunning && !m_executiveRunning;
    const bool response = m_executiveRunning && !m_executiveSilent && !m_responses.isEmpty();
    if (fetchPending || response)
        value |= kPrAcc;
    // DM reads 0 under the loader and the executive, because the jump to the loader ends debug
    // mode.
    if (m_debugMode)
        value |= kDm;
    return value | m_forcedControl;
}

quint32 SimPic32EjtagPort::writeControl(quint32 value)
{
    // The simulated core advances by one step per CONTROL write, and does so before the capture,
    // so a stop reached in this step already shows in the returned value.
    if (running())
        tick();
    const quint32 captured = controlValue();
    // Tested after the tick, so a break asked for now is acted on from the next CONTROL write on.
    // With a delay of 0 that write enters debug mode; with a delay of 2 the third one does.
    if ((value & kEjtagBrk) && running() && !m_breakRequested) {
        m_breakRequested = true;
        m_breakDelay = m_breakDelayConfig;
        log(QStringLiteral("break requested"));
    }
    m_control = (m_control & ~kWritable) | (value & kWritable);
    // ROCC can only be cleared here: writing 0 drops it, writing 1 leaves it as it was.
    if (!(value & kRocc))
        m_control &= ~kRocc;
    // PrAcc written as 1 is a plain poll: nothing is completed.
    if (value & kPrAcc)
        return captured;
    // PrAcc 0 completes the pending access.
    if (m_executiveRunning && !m_responses.isEmpty() && !m_executiveSilent) {
        m_responses.removeFirst();
    } else if (m_debugMode && !m_loaderRunning && !m_executiveRunning) {
        executeInstruction(m_data);
    } else {
        log(QStringLiteral("completion with nothing pending"));
    }
    return captured;
}

// The state decides who gets the word: the loader, then the executive, then a FASTDATA access the
// core has due, and last the core itself as an instruction.
quint32 SimPic32EjtagPort::fastData(quint32 in, bool read)
{
    if (m_loaderRunning) {
        if (!read)
            loaderWord(in);
        return 0;
    }
    if (m_executiveRunning) {
        // Reads take the words queued by the executive's read command, oldest first, and give 0
        // once the queue is empty.
        if (read)
            return m_readOut.isEmpty() ? 0 : m_readOut.takeFirst();
        executiveWord(in);
        return 0;
    }
    if (!m_debugMode) {
        log(QStringLiteral("FASTDATA shift while the core runs"));
        return 0;
    }
    // An earlier load or store to the FASTDATA address is completed here, once the instruction
    // after it has been fed. A load puts `in` into its register, and a load to register 0 uses the
    // word up; a store returns the value saved for the probe.
    if (m_due.pending && m_due.fetchesLeft == 0) {
        const Due due = m_due;
        m_due = Due();
        if (due.store)
            return due.value;
        if (due.reg != 0)
            m_regs[due.reg] = in;
        return 0;
    }
    if (read)
        return 0;
    // With nothing due, a written word is executed directly, so a program can be fed through
    // FASTDATA without any CONTROL handshake.
    executeInstruction(in);
    return 0;
}

// Runs one instruction supplied by the probe. There is no program counter in debug mode: jumps and
// branches move nothing, because the probe decides which word comes next.
void SimPic32EjtagPort::executeInstruction(quint32 word)
{
    // Counted before decoding, so a FASTDATA access set up below waits for the instruction after
    // it and not for itself.
    if (m_due.pending && m_due.fetchesLeft > 0)
        --m_due.fetchesLeft;
    const quint32 op = word >> 26;
    const int rs = int((word >> 21) & 31);
    const int rt = int((word >> 16) & 31);
    const int rd = int((word >> 11) & 31);
    const quint32 imm = word & 0xFFFF;
    // The sign-extended immediate makes negative offsets work through wraparound: 0xFFFC becomes
    // 0xFFFFFFFC, and adding that subtracts 4.
    const quint32 simm = quint32(qint32(qint16(imm)));
    // Writes to register 0 are dropped, as MIPS requires; this also makes the all-zero word, a
    // shift into register 0, a no-op.
    auto set = [this](int reg, quint32 value) {
        if (reg != 0)
            m_regs[reg] = value;
    };
    switch (op) {
    case 0x00: {
        const quint32 funct = word & 0x3F;
        if (funct == 0x00) {
            set(rd, m_regs[rt] << ((word >> 6) & 31));
        } else if (funct == 0x08) {
            const quint32 target = m_regs[rs];
            // Only the exact loader address is accepted. From here on FASTDATA words go to
            // loaderWord instead of being executed, and the first one is taken as an address.
            if (target == kLoaderAddress) {
                log(QStringLiteral("loader started"));
                m_loaderRunning = true;
                m_loaderWantsAddress = true;
                m_loaderLeft = 0;
                m_debugMode = false;
            } else {
                log(QStringLiteral("error jr to %1").arg(hex(target)));
            }
        } else if (funct == 0x10) {
            set(rd, m_hi);
        } else if (funct == 0x11) {
            m_hi = m_regs[rs];
        } else if (funct == 0x12) {
            set(rd, m_lo);
        } else if (funct == 0x13) {
            m_lo = m_regs[rs];
        } else if (funct == 0x21) {
            set(rd, m_regs[rs] + m_regs[rt]);
        } else if (funct == 0x24) {
            set(rd, m_regs[rs] & m_regs[rt]);
        } else if (funct == 0x25) {
            set(rd, m_regs[rs] | m_regs[rt]);
        } else {
            log(QStringLiteral("error unsupported instruction %1").arg(hex(word)));
        }
        break;
    }
    case 0x02: // j: the probe feeds the stream
        break;
    case 0x04: // beq, b: the loop back to the debug segment
        // A taken conditional branch would need the probe to feed a different path, so it is
        // logged as an error. Only the unconditional form, which compares register 0 with itself,
        // passes.
        if (m_regs[rs] == m_regs[rt] && !(rs == 0 && rt == 0))
            log(QStringLiteral("error taken branch %1").arg(hex(word)));
        break;
    case 0x05: // bne, bnez: the flash completes at once, so a wait loop never turns
        if (m_regs[rs] != m_regs[rt])
            log(QStringLiteral("error taken branch %1").arg(hex(word)));
        break;
    case 0x09:
        set(rt, m_regs[rs] + simm);
        break;
    // The logical immediates are not sign-extended, so an or can fill the low half left by 0x0F:
    // 0xBF80 << 16 with 0xF400 gives 0xBF80F400.
    case 0x0C:
        set(rt, m_regs[rs] & imm);
        break;
    case 0x0D:
        set(rt, m_regs[rs] | imm);
        break;
    case 0x0F:
        set(rt, imm << 16);
        break;
    case 0x10: {
        // The register number comes from rd and the select from the low three bits, matching the
        // keys of m_cp0: Debug is 23 * 8 + 0 = 184.
        const int index = rd * 8 + int(word & 7);
        if (word == kDeret)
            deret();
        else if (rs == 4 && index == kDebugReg) // only SSt is writable
            m_cp0[index] = (m_cp0.value(index) & ~kDebugSst) | (m_regs[rt] & kDebugSst);
        else if (rs == 4)
            m_cp0[index] = m_regs[rt];
        else if (rs == 0)
            set(rt, m_cp0.value(index));
        else
            log(QStringLiteral("error unsupported instruction %1").arg(hex(word)));
        break;
    }
    case 0x11:
        executeCop1(word);
        break;
    case 0x23: {
        const quint32 address = m_regs[rs] + simm;
        if (isFastData(address)) {
            // Recorded here because FASTDATA accesses bypass load(), which records the others.
            m_loads.append(address);
            m_due = Due{true, false, 1, rt, 0};
        } else {
            set(rt, load(address));
        }
        break;
    }
    case 0x2B: {
        const quint32 address = m_regs[rs] + simm;
        if (isFastData(address)) {
            m_stores.append(address);
            // The value is taken now, so later changes to rt do not alter what the probe reads.
            m_due = Due{true, true, 1, 0, m_regs[rt]};
        } else {
            store(address, m_regs[rt]);
        }
        break;
    }
    default:
        log(QStringLiteral("error unsupported instruction %1").arg(hex(word)));
        break;
    }
}

bool SimPic32EjtagPort::isFastData(quint32 address) const
{
    return (address & ~3u) == kFastData;
}

// Physical base of the flash controller; the two layouts place it differently, and nvmStore also
// picks the source register's offset by layout.
quint32 SimPic32EjtagPort::nvmBase() const
{
    return m_config.nvmLayout == 1 ? 0x1F80F400 : 0x1F800600;
}

// Every address is recorded before it is decoded, so refused loads are listed as well. The debug
// segment must be tested on the full address, since the mask below removes its top bits.
quint32 SimPic32EjtagPort::load(quint32 address)
{
    m_loads.append(address);
    if (isDrseg(address))
        return drsegLoad(address);
    // Dropping the top three bits maps the cached and uncached views to one place: 0x80000800 and
    // 0xA0000800 both become 0x800.
    const quint32 physical = address & 0x1FFFFFFF;
    if (physical >= nvmBase() && physical < nvmBase() + 0x100)
        return nvmLoad(physical - nvmBase());
    if (physical >= kBusMatrix && physical < kBusMatrix + 0x100)
        return 0;
    quint32 offset = 0;
    if (!region(physical, offset)) {
        log(QStringLiteral("error load from %1").arg(hex(address)));
        return 0;
    }
    return readWord(physical);
}

void SimPic32EjtagPort::store(quint32 address, quint32 value)
{
    m_stores.append(address);
    if (isDrseg(address)) {
        drsegStore(address, value);
        return;
    }
    const quint32 physical = address & 0x1FFFFFFF;
    if (physical >= nvmBase() && physical < nvmBase() + 0x100) {
        nvmStore(physical - nvmBase(), value);
        return;
    }
    if (physical >= kBusMatrix && physical < kBusMatrix + 0x100) {
        log(QStringLiteral("bus matrix +%1 = %2").arg(hex(physical - kBusMatrix), hex(value)));
        return;
    }
    // Flash cells change only through the controller, the loader or the executive. region() would
    // accept a flash address, so this test has to come before it.
    if (physical >= kFlashBase) {
        log(QStringLiteral("error bus store to %1").arg(hex(address)));
        return;
    }
    quint32 offset = 0;
    if (!region(physical, offset)) {
        log(QStringLiteral("error store to %1").arg(hex(address)));
        return;
    }
    writeWord(physical, value);
}

quint32 SimPic32EjtagPort::nvmLoad(quint32 offset)
{
    switch (offset) {
    case kNvmCon:
        // The operation finished at once: WR and the low-voltage error read 0.
        return m_nvmcon & ~(kWr | 0x800);
    case kNvmAddress:
        return m_nvmAddress;
    default:
        return 0;
    }
}

void SimPic32EjtagPort::nvmStore(quint32 offset, quint32 value)
{
    const quint32 sourceOffset = m_config.nvmLayout == 1 ? 0x70 : 0x40;
    if (offset == kNvmKey) {
        // The steps go 0, 1, 2; a wrong key, or the second without the first, goes back to 0. The
        // early return keeps the step, which any other controller write clears at the end.
        if (value == kUnlock1)
            m_unlockStep = 1;
        else if (value == kUnlock2 && m_unlockStep == 1)
            m_unlockStep = 2;
        else
            m_unlockStep = 0;
        return;
    }
    // WR is stripped from a direct write, so an operation starts only through the SET register.
    if (offset == kNvmCon) {
        m_nvmcon = value & ~kWr;
    } else if (offset == kNvmConClear) {
        m_nvmcon &= ~value;
    } else if (offset == kNvmConSet) {
        // Example: write 0x4003 to NVMCON, send both keys, then write 0x8000 to SET. The operation
        // code comes from the NVMCON value already stored, since this write is merged only
        // afterwards.
        if ((value & kWr) && (m_nvmcon & kWren) && m_unlockStep == 2)
            runNvmOperation();
        else if (value & kWr)
            log(QStringLiteral("error NVM write without unlock or write enable"));
        m_nvmcon |= value & ~kWr;
    } else if (offset == kNvmAddress) {
        m_nvmAddress = value;
    } else if (offset == sourceOffset) {
        m_nvmSource = value;
    } else if (offset == kNvmBootProtect && m_config.nvmLayout == 2) {
        if (m_unlockStep == 2) {
            m_bootProtect = value;
            log(QStringLiteral("boot-flash protect %1").arg(hex(value)));
        } else {
            log(QStringLiteral("error boot-flash protect written without unlock"));
        }
    } else {
        log(QStringLiteral("NVM +%1 = %2").arg(hex(offset), hex(value)));
    }
    // Every write other than a key uses up the unlock, so WREN and the address must be set up
    // before the keys are sent.
    m_unlockStep = 0;
}

void SimPic32EjtagPort::runNvmOperation()
{
    // The address and source registers may hold virtual addresses; both are reduced to physical
    // ones before use.
    const quint32 address = m_nvmAddress & 0x1FFFFFFF;
    const quint32 op = m_nvmcon & 0xF;
    if (op == kOpPageErase) {
        pageErase(address);
    } else if (op == kOpRowProgram) {
        QList<quint32> words;
        const quint32 source = m_nvmSource & 0x1FFFFFFF;
        // A row of 512 bytes, for example, is gathered as 128 words, so the whole row must be in
        // memory before WR is set.
        for (quint32 i = 0; i < m_config.rowBytes / 4; ++i)
            words << readWord(source + 4 * i);
        bool erased = true;
        programRow(address, words, &erased);
    } else {
        log(QStringLiteral("error NVM operation %1").arg(op));
    }
}

void SimPic32EjtagPort::pageErase(quint32 physical)
{
    // Any address inside a page selects it: with pages of 0x1000 bytes, 0x1D001234 erases from
    // 0x1D001000.
    const quint32 page = physical - physical % m_config.pageBytes;
    quint32 offset = 0;
    QByteArray *bytes = region(page, offset);
    // region() also finds RAM, so addresses below flash are ruled out separately.
    if (!bytes || (page < kFlashBase)) {
        log(QStringLiteral("error page erase at %1").arg(hex(physical)));
        return;
    }
    const bool isBoot = page >= kBootBase;
    if (isBoot && m_config.nvmLayout == 2 && m_bootProtect != kBootUnprotected) {
        log(QStringLiteral("error refused write: boot flash protected"));
        return;
    }
    // A page that runs past the end of its area is shortened; replacing as many bytes as are
    // removed keeps the area's size.
    const int length = qMin(int(m_config.pageBytes), int(bytes->size() - offset));
    bytes->replace(int(offset), length, QByteArray(length, char(0xFF)));
    ++m_pageErases[page];
    log(QStringLiteral("page erase %1").arg(hex(page)));
}

// Programs consecutive words and reports through `wasErased` whether all the cells were blank. It
// returns false and leaves `wasErased` alone when the range does not lie wholly in one flash area
// or the boot flash is protected.
bool SimPic32EjtagPort::programRow(quint32 physical, const QList<quint32> &words, bool *wasErased)
{
    quint32 offset = 0;
    QByteArray *bytes = region(physical, offset);
    if (!bytes || physical < kFlashBase
        || offset + quint32(words.size()) * 4 > quint32(bytes->size())) {
        log(QStringLiteral("error row program at %1").arg(hex(physical)));
        return false;
    }
    if (physical >= kBootBase && m_config.nvmLayout == 2 && m_bootProtect != kBootUnprotected) {
        log(QStringLiteral("error refused write: boot flash protected"));
        return false;
    }
    *wasErased = true;
    for (int i = 0; i < words.size(); ++i) {
        // Programming can only clear bits: a cell of 0xFFFF0000 given 0x12345678 ends as
        // 0x12340000. The row is still finished after a cell that was not erased.
        const quint32 cell = readWord(physical + 4 * quint32(i));
        if (cell != 0xFFFFFFFF)
            *wasErased = false;
        writeWord(physical + 4 * quint32(i), cell & words.at(i));
    }
    ++m_rowPrograms[physical];
    log(QStringLiteral("row program %1").arg(hex(physical)));
    return true;
}

// Takes blocks of address, word count and data, then expects the next address. The words
// 0xA0000900, 2, w0, w1 store two words; the end is any address word followed by kStartExecutive
// in the place of the count.
void SimPic32EjtagPort::loaderWord(quint32 word)
{
    // Data is handled first, so a data word equal to kStartExecutive is stored like any other.
    if (m_loaderLeft > 0) {
        writeWord(m_loaderAddress & 0x1FFFFFFF, word);
        m_loaderAddress += 4;
        if (--m_loaderLeft == 0)
            m_loaderWantsAddress = true;
        return;
    }
    if (m_loaderWantsAddress) {
        m_loaderAddress = word;
        m_loaderWantsAddress = false;
        return;
    }
    if (word == kStartExecutive) {
        m_loaderRunning = false;
        // The executive starts only if the expected magic word is in memory at its address; the
        // loader has ended either way.
        if (readWord(kExecutiveAddress) == m_config.executiveMagic) {
            m_executiveRunning = true;
            log(QStringLiteral("executive started"));
        } else {
            log(QStringLiteral("error executive image refused"));
        }
        return;
    }
    // A count of 0 brings no data, so the next word is an address again.
    m_loaderLeft = word;
    m_loaderWantsAddress = word == 0;
}

// Collects words until the command is complete; the opcode in the first word's high half fixes how
// many follow.
void SimPic32EjtagPort::executiveWord(quint32 word)
{
    m_command.append(word);
    const quint32 opcode = m_command.first() >> 16;
    int dataWords = 0;
    switch (opcode) {
    case 0:
        // An address and a full row: with 512-byte rows, 129 words follow and the command runs on
        // the 130th.
        dataWords = 1 + int(m_config.rowBytes / 4);
        break;
    case 1:
    case 5:
        dataWords = 1;
        break;
    case 6:
    case 8:
        dataWords = 2;
        break;
    default:
        dataWords = 0;
        break;
    }
    if (m_command.size() > dataWords)
        runExecutiveCommand();
}

void SimPic32EjtagPort::respond(quint32 word)
{
    // A silent executive still does the work of a command; only its answers are dropped.
    if (m_executiveSilent)
        return;
    // An arranged status replaces only a success, a response whose low half is 0, and is then used
    // up: status 3 turns 0x00050000 into 0x00050003. Other responses pass and leave it armed.
    if (m_nextStatus != 0 && (word & 0xFFFF) == 0) {
        word |= m_nextStatus;
        m_nextStatus = 0;
    }
    m_responses.append(word);
}

void SimPic32EjtagPort::runExecutiveCommand()
{
    // Emptied before the command runs, so the next word begins a new one.
    const QList<quint32> command = std::exchange(m_command, {});
    const quint32 opcode = command.at(0) >> 16;
    const quint32 operand = command.at(0) & 0xFFFF;
    log(QStringLiteral("executive command %1 operand %2").arg(opcode).arg(operand));
    switch (opcode) {
    case 0: {
        bool erased = true;
        const bool written = programRow(command.at(1) & 0x1FFFFFFF, command.mid(2), &erased);
        // Programming over cells that were not erased counts as a failure, although the data has
        // by then been merged into them.
        respond(written && erased ? 0x00000000 : 0x00000001);
        break;
    }
    case 1: {
        const quint32 address = command.at(1) & 0x1FFFFFFF;
        // The status is fetched through DATA, while the words themselves wait in m_readOut for
        // FASTDATA reads.
        respond(0x00010000);
        for (quint32 i = 0; i < operand; ++i)
            m_readOut.append(readWord(address + 4 * i));
        break;
    }
    case 5: {
        quint32 address = command.at(1) & 0x1FFFFFFF;
        bool failed = false;
        for (quint32 page = 0; page < operand; ++page, address += m_config.pageBytes) {
            // The address the loop has reached must equal the arranged one exactly. The command
            // stops there, and the pages before it stay erased.
            if (m_failingPages.contains(address)) {
                log(QStringLiteral("fault: page erase at %1 fails").arg(hex(address)));
                failed = true;
                break;
            }
            pageErase(address);
        }
        respond(failed ? 0x00050001 : 0x00050000);
        break;
    }
    case 6: {
        const QByteArray bytes = bytesAt(command.at(1) & 0x1FFFFFFF, int(command.at(2)));
        // bytesAt shortens a range that leaves its area, so the size check makes such a range
        // count as not blank.
        const bool blank
                = bytes.size() == int(command.at(2)) && bytes.count(char(0xFF)) == bytes.size();
        respond(blank ? 0x00060000 : 0x00060001);
        break;
    }
    case 7:
        respond(0x00070000 | m_config.executiveVersion);
        break;
    case 8: {
        const QByteArray bytes = bytesAt(command.at(1) & 0x1FFFFFFF, int(command.at(2)));
        respond(0x00080000);
        // The checksum is a second response after the status. It is queued directly, so a checksum
        // of 0 is not mistaken for a success that an arranged status may replace.
        if (!m_executiveSilent)
            m_responses.append(crc16(bytes));
        break;
    }
    default:
        respond((opcode << 16) | 0x0001);
        break;
    }
}

QByteArray *SimPic32EjtagPort::region(quint32 physical, quint32 &offset)
{
    return const_cast<QByteArray *>(std::as_const(*this).region(physical, offset));
}

// Finds the memory area holding a physical address; `offset` is set only on a match, and nullptr
// means no area.
const QByteArray *SimPic32EjtagPort::region(quint32 physical, quint32 &offset) const
{
    const struct
    {
        quint32 base;
        const QByteArray *bytes;
    } regions[] = {{kRamBase, &m_ram}, {kFlashBase, &m_flash}, {kBootBase, &m_boot}};
    for (const auto &r : regions) {
        // The first comparison keeps the unsigned subtraction from wrapping for addresses below
        // the base.
        if (physical >= r.base && physical - r.base < quint32(r.bytes->size())) {
            offset = physical - r.base;
            return r.bytes;
        }
    }
    return nullptr;
}

// Rounds the address down to a whole word and reads it little-endian. Outside memory it gives 0
// without a log entry, whereas writeWord logs an error.
quint32 SimPic32EjtagPort::readWord(quint32 physical) const
{
    quint32 offset = 0;
    const QByteArray *bytes = region(physical & ~3u, offset);
    if (!bytes || offset + 4 > quint32(bytes->size()))
        return 0;
    return qFromLittleEndian<quint32>(bytes->constData() + offset);
}

void SimPic32EjtagPort::writeWord(quint32 physical, quint32 value)
{
    quint32 offset = 0;
    QByteArray *bytes = region(physical & ~3u, offset);
    if (!bytes || offset + 4 > quint32(bytes->size())) {
        log(QStringLiteral("error store to %1").arg(hex(physical)));
        return;
    }
    qToLittleEndian<quint32>(value, bytes->data() + offset);
}

// Callers must already hold m_mutex.
void SimPic32EjtagPort::log(const QString &event)
{
    m_events.append(event);
}

// Like the accessors below, it takes the lock that handleCommand holds for a whole command, so it
// shows the state between commands.
bool SimPic32EjtagPort::inDebugMode() const
{
    QMutexLocker lock(&m_mutex);
    return m_debugMode;
}

bool SimPic32EjtagPort::executiveRunning() const
{
    QMutexLocker lock(&m_mutex);
    return m_executiveRunning;
}

QStringList SimPic32EjtagPort::events() const
{
    QMutexLocker lock(&m_mutex);
    return m_events;
}

// Clears the traces only; the erase and program counters, the step count and the register
// snapshots keep accumulating.
void SimPic32EjtagPort::clearEvents()
{
    QMutexLocker lock(&m_mutex);
    m_events.clear();
    m_loads.clear();
    m_stores.clear();
    m_mtapCommands.clear();
}

QList<quint32> SimPic32EjtagPort::loads() const
{
    QMutexLocker lock(&m_mutex);
    return m_loads;
}

QList<quint32> SimPic32EjtagPort::stores() const
{
    QMutexLocker lock(&m_mutex);
    return m_stores;
}

QByteArray SimPic32EjtagPort::memory(quint32 physical, int length) const
{
    QMutexLocker lock(&m_mutex);
    return bytesAt(physical, length);
}

// Shortens the range at the end of its area and gives nothing for a start outside memory. Negative
// lengths are refused because mid() takes -1 as everything up to the end.
QByteArray SimPic32EjtagPort::bytesAt(quint32 physical, int length) const
{
    quint32 offset = 0;
    const QByteArray *bytes = region(physical, offset);
    if (!bytes || length < 0)
        return {};
    return bytes->mid(int(offset), length);
}

// Places bytes directly, without the AND of programming, protection, counters or log. What would
// run past the area's end is cut off, and a start outside memory is ignored.
void SimPic32EjtagPort::setMemory(quint32 physical, const QByteArray &bytes)
{
    QMutexLocker lock(&m_mutex);
    quint32 offset = 0;
    QByteArray *target = region(physical, offset);
    if (!target)
        return;
    const int length = qMin(int(bytes.size()), int(target->size() - offset));
    target->replace(int(offset), length, bytes.left(length));
}

// Keyed by the page's first physical address; chip erases are counted separately.
QMap<quint32, int> SimPic32EjtagPort::pageErases() const
{
    QMutexLocker lock(&m_mutex);
    return m_pageErases;
}

QMap<quint32, int> SimPic32EjtagPort::rowPrograms() const
{
    QMutexLocker lock(&m_mutex);
    return m_rowPrograms;
}

int SimPic32EjtagPort::chipErases() const
{
    QMutexLocker lock(&m_mutex);
    return m_chipErases;
}

QList<quint8> SimPic32EjtagPort::mtapCommands() const
{
    QMutexLocker lock(&m_mutex);
    return m_mtapCommands;
}

// Takes effect with the next chip erase; a negative value keeps the controller busy from then on.
void SimPic32EjtagPort::setEraseBusyPolls(int polls)
{
    QMutexLocker lock(&m_mutex);
    m_eraseBusyPolls = polls;
}

void SimPic32EjtagPort::setIdCode(quint32 idCode)
{
    QMutexLocker lock(&m_mutex);
    m_config.idCode = idCode;
}

// Responses already queued are kept: they are hidden from CONTROL while silent and show again
// afterwards.
void SimPic32EjtagPort::setExecutiveSilent(bool silent)
{
    QMutexLocker lock(&m_mutex);
    m_executiveSilent = silent;
}

void SimPic32EjtagPort::setNextExecutiveStatus(quint16 status)
{
    QMutexLocker lock(&m_mutex);
    m_nextStatus = status;
}

// Affects the executive's erase command, not erases through the flash controller, and stays in
// force for later commands.
void SimPic32EjtagPort::failPageEraseAt(quint32 physical)
{
    QMutexLocker lock(&m_mutex);
    m_failingPages.insert(physical);
}

void SimPic32EjtagPort::cutNextReply(int words)
{
    QMutexLocker lock(&m_mutex);
    m_replyCut = words;
}

// --- Debug side: run control, instruction breakpoints, drseg ---

bool SimPic32EjtagPort::running() const
{
    // The core runs its own loop only when nothing else has it: not debug mode, reset, the loader
    // or the executive.
    return !m_debugMode && !m_deviceResetHeld && !m_loaderRunning && !m_executiveRunning;
}

void SimPic32EjtagPort::tick()
{
    if (m_breakRequested) {
        // With a negative delay the break stays requested but is not taken, like a core that does
        // not react; the loop keeps running.
        if (m_breakDelay < 0)
            return walk();
        if (m_breakDelay > 0) {
            --m_breakDelay;
            return walk();
        }
        m_breakRequested = false;
        enterDebug(kDebugDint);
        return;
    }
    walk();
}

void SimPic32EjtagPort::walk()
{
    // Breakpoints are tested before the step, so the core stops with the matching address as its
    // PC, and resuming there with the slot still enabled hits again.
    for (int n = 0; n < m_ib.size(); ++n) {
        const QList<quint32> &slot = m_ib.at(n);
        // Bit 0 of the control register enables the slot, and mask bits set to 1 are ignored:
        // address 0x9D000100 with mask 0xF also matches 0x9D00010C.
        if ((slot.at(3) & 1) && (m_pc & ~slot.at(1)) == (slot.at(0) & ~slot.at(1))) {
            m_ibs |= 1u << n;
            log(QStringLiteral("instruction breakpoint %1 at %2").arg(n).arg(hex(m_pc)));
            enterDebug(kDebugDib);
            return;
        }
    }
    m_pc += 4;
    // loopEnd is part of the loop: from 0x100 to 0x108 the PC goes 100, 104, 108 and back to 100,
    // and each return adds 1 to the counter word.
    if (m_pc > m_config.loopEnd || m_pc < m_config.loopStart) {
        m_pc = m_config.loopStart;
        const quint32 physical = m_config.loopCounter & 0x1FFFFFFF;
        quint32 offset = 0;
        // Checked first, so a counter address outside memory does not log an error on every round.
        if (region(physical, offset))
            writeWord(physical, readWord(physical) + 1);
    }
}

void SimPic32EjtagPort::enterDebug(quint32 cause)
{
    m_debugMode = true;
    m_cp0[kDepc] = m_pc;
    // The old cause bits go before the new one is set; SSt and the version field are kept.
    m_cp0[kDebugReg] = (m_cp0.value(kDebugReg) & ~(kDebugDss | kDebugDib | kDebugDint | 2u))
            | cause | kDebugDm;
    // A FASTDATA access left over from an earlier debug session must not swallow the first word of
    // this one.
    m_due = Due();
    log(QStringLiteral("debug mode at %1").arg(hex(m_pc)));
}

void SimPic32EjtagPort::deret()
{
    // The core resumes where DEPC points, so the debugger can move it by writing that register
    // first.
    m_pc = m_cp0.value(kDepc);
    m_cp0[kDebugReg] &= ~kDebugDm;
    // Cleared before the step below, so that the flag afterwards tells whether a breakpoint has
    // stopped the core.
    m_debugMode = false;
    m_deretRegs.append(QList<quint32>(std::begin(m_regs), std::end(m_regs)));
    log(QStringLiteral("deret to %1").arg(hex(m_pc)));
    if (m_cp0.value(kDebugReg) & kDebugSst) {
        ++m_singleSteps;
        log(QStringLiteral("single step"));
        walk();
        // If the step hit a breakpoint, debug mode is already entered with that cause, which must
        // not be replaced by the single-step one.
        if (!m_debugMode)
            enterDebug(kDebugDss);
    }
}

void SimPic32EjtagPort::executeCop1(quint32 word)
{
    const int rs = int((word >> 21) & 31);
    const int rt = int((word >> 16) & 31);
    const int fs = int((word >> 11) & 31);
    // Needs both an FPU in the configuration and CU1 set in Status, so the debugger must set CU1
    // before reading FPU registers.
    if (!m_config.fpu || !(m_cp0.value(kStatusReg) & kStatusCu1)) {
        log(QStringLiteral("error coprocessor 1 unusable: %1").arg(hex(word)));
        return;
    }
    // Only moves out of the FPU are handled. For a register holding 0x400921FB54442D18, rs 0 gives
    // 0x54442D18 and rs 3 gives 0x400921FB; rs 2 reads control registers 0 and 31.
    quint32 value = 0;
    if (rs == 0)
        value = quint32(m_fpr[fs]);
    else if (rs == 3)
        value = quint32(m_fpr[fs] >> 32);
    else if (rs == 2 && (fs == 0 || fs == 31))
        value = fs == 0 ? m_fir : m_fcsr;
    else
        return log(QStringLiteral("error unsupported instruction %1").arg(hex(word)));
    if (rt != 0)
        m_regs[rt] = value;
}

bool SimPic32EjtagPort::isDrseg(quint32 address) const
{
    return (address & 0xFFF00000) == kDrseg;
}

quint32 SimPic32EjtagPort::drsegLoad(quint32 address)
{
    if (address == kDcr)
        return m_dcr;
    if (address == kIbs)
        return m_ibs;
    // For an address below kIbBase the subtraction wraps; the address test in the loop turns such
    // a slot number away. 0xFF301218 gives slot 1, offset 0x18.
    const quint32 slot = (address - kIbBase) / 0x100;
    const quint32 offset = (address - kIbBase) % 0x100;
    for (int r = 0; r < 5 && address >= kIbBase && slot < quint32(m_ib.size()); ++r) {
        if (kIbOffsets[r] == offset)
            return m_ib.at(int(slot)).at(r);
    }
    log(QStringLiteral("error drseg load from %1").arg(hex(address)));
    return 0;
}

void SimPic32EjtagPort::drsegStore(quint32 address, quint32 value)
{
    log(QStringLiteral("drseg %1 = %2").arg(hex(address), hex(value)));
    if (address == kDcr) {
        // Bit 4 is the only one the debugger can change; setDcr writes them all.
        m_dcr = (m_dcr & ~0x10u) | (value & 0x10u);
        return;
    }
    // Example: with IBS at 0x06000003, writing 0x2 leaves 0x06000002. Writing 1 to a clear hit bit
    // does not set it.
    if (address == kIbs) {
        // The hit bits clear where written 0; the slot count is read-only.
        m_ibs = (m_ibs & 0xFF000000) | (m_ibs & value & 0x7FFF);
        return;
    }
    const quint32 slot = (address - kIbBase) / 0x100;
    const quint32 offset = (address - kIbBase) % 0x100;
    for (int r = 0; r < 5 && address >= kIbBase && slot < quint32(m_ib.size()); ++r) {
        if (kIbOffsets[r] == offset) {
            m_ib[int(slot)][r] = value;
            return;
        }
    }
    log(QStringLiteral("error drseg store to %1").arg(hex(address)));
}

quint32 SimPic32EjtagPort::gpr(int index) const
{
    QMutexLocker lock(&m_mutex);
    return index > 0 && index < 32 ? m_regs[index] : 0;
}

void SimPic32EjtagPort::setGpr(int index, quint32 value)
{
    QMutexLocker lock(&m_mutex);
    if (index > 0 && index < 32)
        m_regs[index] = value;
}

quint32 SimPic32EjtagPort::cp0(int reg, int select) const
{
    QMutexLocker lock(&m_mutex);
    return m_cp0.value(reg * 8 + select);
}

// Writes the register whole, without the SSt-only limit that applies to Debug when an instruction
// writes it.
void SimPic32EjtagPort::setCp0(int reg, int select, quint32 value)
{
    QMutexLocker lock(&m_mutex);
    m_cp0[reg * 8 + select] = value;
}

quint32 SimPic32EjtagPort::hi() const
{
    QMutexLocker lock(&m_mutex);
    return m_hi;
}

quint32 SimPic32EjtagPort::lo() const
{
    QMutexLocker lock(&m_mutex);
    return m_lo;
}

void SimPic32EjtagPort::setHiLo(quint32 hi, quint32 lo)
{
    QMutexLocker lock(&m_mutex);
    m_hi = hi;
    m_lo = lo;
}

void SimPic32EjtagPort::setFpr(int index, quint64 value)
{
    QMutexLocker lock(&m_mutex);
    if (index >= 0 && index < 32)
        m_fpr[index] = value;
}

void SimPic32EjtagPort::setFpuControl(quint32 fir, quint32 fcsr)
{
    QMutexLocker lock(&m_mutex);
    m_fir = fir;
    m_fcsr = fcsr;
}

quint32 SimPic32EjtagPort::pc() const
{
    QMutexLocker lock(&m_mutex);
    return m_pc;
}

// Sets the core running at `pc` without a reset or a deret, so no register snapshot is taken and
// no single step follows.
void SimPic32EjtagPort::startRunning(quint32 pc)
{
    QMutexLocker lock(&m_mutex);
    m_pc = pc;
    m_debugMode = false;
    m_cp0[kDebugReg] &= ~kDebugDm;
    m_due = Due();
}

quint32 SimPic32EjtagPort::dcr() const
{
    QMutexLocker lock(&m_mutex);
    return m_dcr;
}

void SimPic32EjtagPort::setDcr(quint32 value)
{
    QMutexLocker lock(&m_mutex);
    m_dcr = value;
}

quint32 SimPic32EjtagPort::ibs() const
{
    QMutexLocker lock(&m_mutex);
    return m_ibs;
}

// The five registers in the order of kIbOffsets, or an empty list when there is no such slot.
QList<quint32> SimPic32EjtagPort::instructionBreakpoint(int slot) const
{
    QMutexLocker lock(&m_mutex);
    return m_ib.value(slot);
}

QList<QList<quint32>> SimPic32EjtagPort::deretRegisters() const
{
    QMutexLocker lock(&m_mutex);
    return m_deretRegs;
}

int SimPic32EjtagPort::singleSteps() const
{
    QMutexLocker lock(&m_mutex);
    return m_singleSteps;
}

// Copied when a break is requested, so a change does not affect one already pending.
void SimPic32EjtagPort::setBreakDelay(int ticks)
{
    QMutexLocker lock(&m_mutex);
    m_breakDelayConfig = ticks;
}

// These bits are ORed into every CONTROL value read until set back to 0; the stored register and
// the core's behaviour do not change.
void SimPic32EjtagPort::forceControlBits(quint32 bits)
{
    QMutexLocker lock(&m_mutex);
    m_forcedControl = bits;
}
