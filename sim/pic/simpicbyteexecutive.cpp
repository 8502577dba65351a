/*
 * Simulates a byte-at-a-time debug protocol together with the small core it controls. Each
 * transfer unit enters through unit(), where a sync opens a command, the code and parameter bytes
 * collect, and execute() runs as soon as the last parameter is in. Memory commands do no transfer
 * themselves: they set an address, direction and count that later block items use up. Time
 * advances separately through tick(), which moves the PC and the timer, while pins() can stop a
 * running core. Both paths share the running flag, so once a run command sets it, unit() answers
 * 0xFF until a breakpoint, a pin halt or a reset clears it.
 */
#include "simpicbyteexecutive.h"

#include "simpicmemory.h"

#include <QJsonArray>

namespace {

// Request numbers that unit() tells apart. kByteIn serves two purposes: outside a block it takes
// the next answer byte, and inside a block it reads memory.
constexpr quint8 kSyncRequest = 10;
constexpr quint8 kByteOut = 8;
constexpr quint8 kByteIn = 2;
constexpr quint8 kBlockWrite = 4;
constexpr quint8 kSyncByte = 0xA5;
// Bits of the run flags. The step bit acts at once in runWith(), while the freeze bit is kept in
// m_lastFlags and consulted later by tick() while the core is halted.
constexpr quint8 kStepFlag = 0x20;
constexpr quint8 kFreezeFlag = 0x40;
constexpr quint16 kMagic0 = 0x1A5E;
constexpr quint16 kMagic1 = 0x05C3;

// Reads a number written either way: a string is parsed as hex, a JSON number is taken at its
// value, so "100" gives 256 and 100 gives 100. The fallback covers a missing member or another
// type. A string that does not parse gives 0, not the fallback.
quint32 hexMember(const QJsonObject &json, const char *key, quint32 fallback = 0)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isString())
        return value.toString().toUInt(nullptr, 16);
    if (value.isDouble())
        return quint32(value.toInteger());
    return fallback;
}

QString hex(quint32 value)
{
    return QString::number(value, 16);
}

} // namespace

// Builds the whole state from the configuration. Optional addresses stay at -1 when their member
// is missing, which keeps address 0 usable. The memories must be sized before the saved registers
// are copied in, and the loop start must be known before partReset() loads it into the PC.
SimPicByteExecutive::SimPicByteExecutive(const QJsonObject &config)
{
    m_codes16F = config.value(QLatin1String("codes")).toString() == QLatin1String("16F");
    m_core16 = config.value(QLatin1String("core16")).toBool();
    // At least 1, because the flash address arithmetic divides by it.
    m_wordWidth = qMax<quint32>(1, hexMember(config, "wordWidth", 1));
    m_present = config.value(QLatin1String("present")).toBool();
    const QJsonArray version = config.value(QLatin1String("version")).toArray();
    m_major = quint8(version.at(0).toInt());
    m_minor = quint8(version.at(1).toInt());
    if (config.contains(QLatin1String("jumpAddress"))) {
        m_jumpAddress = hexMember(config, "jumpAddress");
        m_jumpBytes = QByteArray::fromHex(config.value(QLatin1String("jumpBytes")).toString().toLatin1());
    }
    m_sharedDebugRam = config.value(QLatin1String("sharedDebugRam")).toBool();
    m_blockAddress = hexMember(config, "blockAddress");
    m_loopStart = hexMember(config, "loopStart");
    m_loopEnd = hexMember(config, "loopEnd");
    if (config.contains(QLatin1String("timerAddress")))
        m_timerAddress = hexMember(config, "timerAddress");
    m_perPacket = int(hexMember(config, "instructionsPerPacket", 4));
    m_pinByte = quint8(hexMember(config, "pinByte", 0x5A));
    for (const QJsonValue &value : config.value(QLatin1String("slots")).toArray()) {
        Slot slot;
        slot.address = hexMember(value.toObject(), "address");
        for (const QJsonValue &role : value.toObject().value(QLatin1String("layout")).toArray())
            slot.layout << role.toString();
        m_slots << slot;
    }
    m_controlMask = quint8(hexMember(config, "controlMask", 0x80));
    const QJsonObject global = config.value(QLatin1String("globalEnable")).toObject();
    if (!global.isEmpty()) {
        m_globalAddress = hexMember(global, "address");
        m_globalMask = quint8(hexMember(global, "mask"));
    }
    const QJsonObject enable = config.value(QLatin1String("enableWord")).toObject();
    if (!enable.isEmpty()) {
        m_enableAddress = hexMember(enable, "address");
        // Entries are masks, not bit numbers, and pair with the slots by index: a 2 as the first
        // entry ties slot 0 to bit 1 of the enable word.
        for (const QJsonValue &bit : enable.value(QLatin1String("bits")).toArray())
            m_enableBits << quint32(bit.toInteger());
    }
    m_data = QByteArray(int(hexMember(config, "dataBytes", 0x1000)), '\0');
    m_debugRam = QByteArray(int(hexMember(config, "debugRamBytes", 0x1000)), '\0');
    // EEPROM starts out erased, all 0xFF, while the two RAM areas start at zero.
    m_eeprom = QByteArray(int(hexMember(config, "eepromBytes", 0x100)), char(0xFF));
    setSavedRegisters(QByteArray::fromHex(
            config.value(QLatin1String("savedRegisters")).toString().toLatin1()));
    partReset();
}

// The result is shorter than asked for when the block runs past the end of its memory.
QByteArray SimPicByteExecutive::savedRegisters(int length) const
{
    return (m_core16 ? m_data : debugRam()).mid(int(m_blockAddress), length);
}

// Writes into the same memory that savedRegisters() reads. Bytes that would fall past its end are
// dropped.
void SimPicByteExecutive::setSavedRegisters(const QByteArray &bytes)
{
    QByteArray &block = m_core16 ? m_data : spaceBytes(Space::DebugRam);
    for (int i = 0; i < bytes.size(); ++i) {
        if (int(m_blockAddress) + i < block.size())
            block[int(m_blockAddress) + i] = bytes.at(i);
    }
}

// Drops a half-received command and an open block along with stopping the core. Memory contents,
// the last run flags, the erase count and the log survive.
void SimPicByteExecutive::partReset()
{
    m_running = false;
    m_pc = m_loopStart;
    m_state = State::Idle;
    m_blockRemaining = 0;
    m_haltReason = QStringLiteral("reset");
}

// Gives the writable bytes behind a space. With shared debug RAM, both RAM spaces lead to m_data,
// so a write to one shows in the other. Flash has no byte array here and would fall through to
// m_data, so callers must deal with it first, as writeByte() does.
QByteArray &SimPicByteExecutive::spaceBytes(Space space)
{
    switch (space) {
    case Space::DebugRam:
        return m_sharedDebugRam ? m_data : m_debugRam;
    case Space::Eeprom:
        return m_eeprom;
    default:
        return m_data;
    }
}

// Collects up to four 16-bit words from the start of the debug-executive area: two magic words,
// then major and minor version. The list is shorter, or empty, when the area is small or missing,
// so callers check its size.
QList<quint16> SimPicByteExecutive::executiveWords(const SimPicMemory &memory) const
{
    QList<quint16> words;
    const SimPicMemory::Region *region = memory.regionOf(SimPicPartConfig::RegionKind::DebugExecutive);
    if (!region)
        return words;
    // Byte-wide cells are paired low byte first, so cells 0x5E, 0x1A make 0x1A5E. Wider cells give
    // one word each and lose what lies above bit 15.
    const bool byteCells = region->layout.mask <= 0xFF;
    for (int i = 0; i < region->cells.size() && words.size() < 4; ++i) {
        if (byteCells) {
            if (i + 1 >= region->cells.size())
                break;
            words << quint16((region->cells.at(i) & 0xFF) | (region->cells.at(i + 1) & 0xFF) << 8);
            ++i;
        } else {
            words << quint16(region->cells.at(i) & 0xFFFF);
        }
    }
    return words;
}

// Worked out afresh from flash on each call, so erasing or programming the executive area takes
// effect at the next unit or tick. The configured flag skips the image and jump checks altogether.
bool SimPicByteExecutive::isPresent(const SimPicMemory &memory) const
{
    if (m_present)
        return true;
    const QList<quint16> words = executiveWords(memory);
    if (words.size() < 4 || words.at(0) != kMagic0 || words.at(1) != kMagic1)
        return false;
    if (m_jumpAddress >= 0)
        return flashBytes(quint32(m_jumpAddress), int(m_jumpBytes.size()), memory) == m_jumpBytes;
    return true;
}

quint8 SimPicByteExecutive::readByte(Space space, quint32 address, const SimPicMemory &memory) const
{
    // Flash addresses count bytes here, as in writeByte(), not the part's own address units.
    if (space == Space::Flash)
        return flashByte(address, memory);
    const QByteArray &bytes = space == Space::Eeprom ? m_eeprom
            : (space == Space::DebugRam && !m_sharedDebugRam) ? m_debugRam
                                                               : m_data;
    // An address past the end reads 0xFF, the same as flash outside the part's regions.
    return address < quint32(bytes.size()) ? quint8(bytes.at(int(address))) : 0xFF;
}

// Finds one byte of program memory from a byte address. Dividing by the word width gives the
// part's address, whose region and cell are then looked up.
quint8 SimPicByteExecutive::flashByte(quint64 byte, const SimPicMemory &memory) const
{
    const quint32 unit = quint32(byte / m_wordWidth);
    const SimPicMemory::Region *region = memory.regionAt(unit);
    if (!region)
        return 0xFF;
    const quint32 cell = region->cells.at(region->index(unit));
    // A cell can span several addresses, so the offset inside it comes from both the address and
    // the byte. With word width 2, step 2 and a region at 0, byte 0x203 is address 0x101, and (1 *
    // 2) + 1 selects byte 3 of the cell, bits 24 to 31.
    const quint32 inCell = ((unit - region->layout.start) % region->layout.step) * m_wordWidth
            + quint32(byte % m_wordWidth);
    // A cell holds 32 bits, so offsets of 4 and up read as 0. Shifting by 32 or more would be
    // undefined.
    return quint8(inCell < 4 ? (cell >> (8 * inCell)) & 0xFF : 0);
}

QByteArray SimPicByteExecutive::flashBytes(quint32 address, int count, const SimPicMemory &memory) const
{
    QByteArray bytes;
    // Widened before multiplying, so a high address cannot wrap at 32 bits.
    const quint64 first = quint64(address) * m_wordWidth;
    for (int i = 0; i < count; ++i)
        bytes.append(char(flashByte(first + quint64(i), memory)));
    return bytes;
}

// Stores one byte. RAM and EEPROM are overwritten directly and ignore addresses past their end,
// while flash is merged into one byte lane of its cell. A flash address is in bytes, and one
// outside the regions is logged.
void SimPicByteExecutive::writeByte(Space space, quint32 address, quint8 value, SimPicMemory &memory)
{
    if (space != Space::Flash) {
        QByteArray &bytes = spaceBytes(space);
        if (address < quint32(bytes.size()))
            bytes[int(address)] = char(value);
        return;
    }
    const quint32 unit = address / m_wordWidth;
    SimPicMemory::Region *region = memory.regionAt(unit);
    if (!region) {
        m_log << QStringLiteral("error flash write outside the part at %1").arg(hex(unit));
        return;
    }
    quint32 &cell = region->cells[region->index(unit)];
    const quint32 inCell = ((unit - region->layout.start) % region->layout.step) * m_wordWidth
            + address % m_wordWidth;
    if (inCell >= 4)
        return;
    const quint32 shift = 8 * inCell;
    // Bits the cell does not implement are masked off first, so they cannot raise the overwrite
    // flag.
    const quint32 wanted = (quint32(value) << shift) & region->layout.mask;
    // Flash only clears bits: a bit that would need to rise stays low, and is flagged.
    if ((wanted & ~cell & (0xFFu << shift)) != 0)
        m_overwritten = true;
    // The ones outside the lane leave the neighbouring bytes alone. Writing 0x34 to the low byte
    // of 0x3FFF gives 0x3F34. Writing 0x35 there next needs bit 0 to rise, so the cell stays at
    // 0x3F34 and m_overwritten is set.
    cell &= wanted | ~(0xFFu << shift);
}

// Joins the first two bytes at an address, low byte first. With word width 1 the two bytes come
// from two addresses, otherwise both come from one. Outside the part the result is 0xFFFF, since
// flashBytes() still returns the full count.
quint32 SimPicByteExecutive::programWord(quint32 address, const SimPicMemory &memory) const
{
    const QByteArray word = m_wordWidth == 1 ? flashBytes(address, 2, memory)
                                             : flashBytes(address, int(m_wordWidth), memory).left(2);
    return quint32(quint8(word.at(0))) | quint32(quint8(word.at(1))) << 8;
}

// Maps a command code to an operation and a space using one of two tables. The same code can mean
// different things: 0x08 reads flash in the 16F set and starts the core in the other. An unlisted
// code keeps Op::None, which unit() rejects.
SimPicByteExecutive::Command SimPicByteExecutive::lookup(quint8 code) const
{
    Command c;
    if (m_codes16F) {
        switch (code) {
        case 0x00: c.op = Op::Version; break;
        case 0x03: c.op = Op::ReadPc; break;
        case 0x05: c.op = Op::Query; break;
        case 0x01: c.op = Op::Read; c.space = Space::Data; break;
        case 0x02: c.op = Op::Write; c.space = Space::Data; break;
        case 0x04: c.op = Op::Run; break;
        case 0x07: c.op = Op::Read; c.space = Space::Eeprom; break;
        case 0x06: c.op = Op::Write; c.space = Space::Eeprom; break;
        case 0x08: c.op = Op::Read; c.space = Space::Flash; break;
        case 0x09: c.op = Op::Write; c.space = Space::Flash; break;
        case 0x0A: c.op = Op::Erase; break;
        case 0x0B: c.op = Op::SetPc; break;
        default: break;
        }
        return c;
    }
    switch (code) {
    case 0x00: c.op = Op::Version; break;
    case 0x01: c.op = Op::ReadPc; break;
    case 0x02: c.op = Op::Query; break;
    case 0x04: c.op = Op::Read; c.space = Space::Data; break;
    case 0x05: c.op = Op::Read; c.space = Space::DebugRam; break;
    case 0x06: c.op = Op::Write; c.space = Space::Data; break;
    case 0x07: c.op = Op::Write; c.space = Space::DebugRam; break;
    case 0x08: c.op = Op::Run; break;
    case 0x09: c.op = Op::Read; c.space = Space::Eeprom; break;
    case 0x0A: c.op = Op::Write; c.space = Space::Eeprom; break;
    case 0x0B: c.op = Op::Read; c.space = Space::Flash; break;
    case 0x0C: c.op = Op::Write; c.space = Space::Flash; break;
    case 0x0E: c.op = Op::Erase; break;
    case 0x0D: c.op = Op::SetPc; break;
    default: break;
    }
    return c;
}

// Must agree with the indexes execute() uses, because unit() runs the command at exactly this many
// bytes. A read or write takes two address and two length bytes. Outside the 16F set, flash
// addresses, including those of erase and set-PC, carry one more.
int SimPicByteExecutive::parameterCount(const Command &command) const
{
    const int upper = m_codes16F ? 0 : 1;
    switch (command.op) {
    case Op::Read:
    case Op::Write:
        return 4 + (command.space == Space::Flash ? upper : 0);
    case Op::Run:
        return 1;
    case Op::Erase:
    case Op::SetPc:
        return 2 + upper;
    default:
        return 0;
    }
}

// The entry point for transfer units, with sync first, then block items, then command bytes. A
// sync is handled before the listening test so that it resets the protocol state even when nobody
// answers.
quint32 SimPicByteExecutive::unit(quint8 request, quint8 argument, quint32 value, bool block,
                                  SimPicMemory &memory)
{
    const bool listening = isPresent(memory) && !m_running;
    if (request == kSyncRequest) {
        m_state = State::Idle;
        m_blockRemaining = 0;
        if (argument != kSyncByte) {
            m_log << QStringLiteral("error sync %1").arg(hex(argument));
            return 0xFF;
        }
        if (!listening)
            return 0xFF;
        m_state = State::AwaitCode;
        m_params.clear();
        m_answer.clear();
        // Counts down over the syncs that are answered: a value of 2 lets two succeed and fails
        // the third with 0x00. It then returns to -1, which means no fault is pending.
        if (m_failSyncIn == 0) {
            m_failSyncIn = -1;
            m_state = State::Idle;
            m_log << QStringLiteral("fault: no sync");
            return 0x00;
        }
        if (m_failSyncIn > 0)
            --m_failSyncIn;
        return m_syncByte;
    }
    if (!listening)
        return 0xFF;
    if (block) {
        if (m_blockRemaining == 0) {
            m_log << QStringLiteral("error block item outside a memory command");
            return 0xFF;
        }
        // Counted before the direction is checked, so an item with the wrong request still uses up
        // one address. A command with length 0 leaves the count at 0, and its first item is
        // refused.
        --m_blockRemaining;
        const quint32 address = m_blockAddressNext++;
        if (m_blockWrite && request == kBlockWrite) {
            writeByte(m_blockSpace, address, quint8(value), memory);
            return 0;
        }
        if (!m_blockWrite && request == kByteIn)
            return readByte(m_blockSpace, address, memory);
        m_log << QStringLiteral("error block request %1").arg(request);
        return 0xFF;
    }
    if (request == kByteOut) {
        if (m_state == State::AwaitCode) {
            m_code = argument;
            m_command = lookup(argument);
            if (m_command.op == Op::None) {
                m_log << QStringLiteral("error unknown command %1").arg(hex(argument));
                m_state = State::Idle;
                return 0;
            }
            m_state = State::Params;
        } else if (m_state == State::Params) {
            m_params.append(char(argument));
        } else {
            m_log << QStringLiteral("error byte %1 outside a command").arg(hex(argument));
            return 0;
        }
        // Also reached right after the code byte: the sync emptied m_params, so a command without
        // parameters runs in the same unit that named it. Afterwards the state is Answer, and
        // further command bytes are refused until the next sync.
        if (m_params.size() == parameterCount(m_command)) {
            execute(memory);
            m_state = State::Answer;
        }
        return 0;
    }
    if (request == kByteIn) {
        if (m_answer.isEmpty())
            return 0x00;
        const quint8 byte = quint8(m_answer.at(0));
        m_answer.remove(0, 1);
        return byte;
    }
    m_log << QStringLiteral("error request %1").arg(request);
    return 0;
}

// Carries out the decoded command once its parameters are complete. Answers are left in m_answer
// for later byte-in units. Commands that produce none leave it as the sync cleared it, so they
// read back as 0x00.
void SimPicByteExecutive::execute(SimPicMemory &memory)
{
    // The cast through quint8 prevents sign extension: a parameter of 0x80 would otherwise turn
    // into 0xFFFFFF80 where char is signed.
    const auto p = [this](int i) { return quint32(quint8(m_params.at(i))); };
    switch (m_command.op) {
    case Op::Version: {
        quint8 major = m_major;
        quint8 minor = m_minor;
        const QList<quint16> words = executiveWords(memory);
        // With a real image in flash, the version comes from its third and fourth words. The
        // configured version applies when presence was forced.
        if (!m_present && words.size() == 4) {
            major = quint8(words.at(2));
            minor = quint8(words.at(3));
        }
        m_answer.clear();
        m_answer.append(char(major)).append(char(minor));
        m_log << QStringLiteral("version");
        break;
    }
    case Op::ReadPc:
        m_answer.clear();
        // The byte order depends on the command set. A PC of 0x012345 is answered as 01 23 45 00
        // outside the 16F set and as 45 23 00 within it.
        if (!m_codes16F)
            m_answer.append(char((m_pc >> 16) & 0xFF));
        if (m_codes16F)
            m_answer.append(char(m_pc & 0xFF)).append(char((m_pc >> 8) & 0xFF));
        else
            m_answer.append(char((m_pc >> 8) & 0xFF)).append(char(m_pc & 0xFF));
        m_answer.append('\0');
        m_log << QStringLiteral("read pc %1").arg(hex(m_pc));
        break;
    case Op::Query:
        m_answer.clear();
        m_answer.append(char(m_blockAddress & 0xFF)).append(char((m_blockAddress >> 8) & 0xFF));
        m_log << QStringLiteral("query block");
        break;
    case Op::Read:
    case Op::Write: {
        const bool upper = m_command.space == Space::Flash && !m_codes16F;
        // Memory addresses and lengths arrive low byte first, unlike the PC in set-PC below, which
        // arrives high byte first.
        quint32 address = p(0) | p(1) << 8;
        int next = 2;
        if (upper)
            address |= p(next++) << 16;
        const quint32 length = p(next) | p(next + 1) << 8;
        m_blockSpace = m_command.space;
        m_blockWrite = m_command.op == Op::Write;
        // Flash blocks advance byte by byte, so the address is scaled once here: 0x100 with word
        // width 2 starts at byte 0x200. The log keeps the unscaled address.
        m_blockAddressNext = m_command.space == Space::Flash ? address * m_wordWidth : address;
        m_blockRemaining = length;
        // Indexed by the value of Space, so the order must match that enum.
        static const char *names[] = {"data", "debug-ram", "eeprom", "flash"};
        m_log << QStringLiteral("%1 %2 %3 %4")
                         .arg(m_blockWrite ? QStringLiteral("write") : QStringLiteral("read"),
                              QLatin1String(names[int(m_command.space)]), hex(address))
                         .arg(length);
        break;
    }
    case Op::Run:
        runWith(quint8(p(0)), memory);
        break;
    case Op::Erase: {
        quint32 address = p(0) | p(1) << 8;
        if (!m_codes16F)
            address |= p(2) << 16;
        eraseRowAt(address, memory);
        break;
    }
    case Op::SetPc:
        m_pc = m_codes16F ? (p(0) << 8 | p(1)) : (p(0) << 16 | p(1) << 8 | p(2));
        m_log << QStringLiteral("set pc %1").arg(hex(m_pc));
        break;
    case Op::None:
        break;
    }
}

// A step completes inside this call and never sets m_running, so the executive keeps answering. A
// run just marks the core as running and leaves the instructions to tick().
void SimPicByteExecutive::runWith(quint8 flags, SimPicMemory &memory)
{
    m_lastFlags = flags;
    if (m_lastFlags & kStepFlag) {
        executeOne(memory, false);
        m_haltReason = QStringLiteral("step");
        m_log << QStringLiteral("step %1").arg(hex(m_lastFlags));
    } else {
        m_running = true;
        // Exempts the first instruction from the breakpoint tests. Without this, resuming at the
        // breakpoint that caused the halt would stop again at once.
        m_skipCheck = true;
        m_log << QStringLiteral("run %1").arg(hex(m_lastFlags));
    }
}

// Takes an address in the part's own units, not bytes. A region with no row size cannot be erased
// this way, and the test also keeps zero out of the modulo below.
void SimPicByteExecutive::eraseRowAt(quint32 address, SimPicMemory &memory)
{
    SimPicMemory::Region *region = memory.regionAt(address);
    if (!region || region->layout.rowCells == 0) {
        m_log << QStringLiteral("error erase at %1").arg(hex(address));
        return;
    }
    const quint32 cell = quint32(region->index(address));
    // Rounds down to the start of the row: with 32 cells per row, cell 70 belongs to the row that
    // starts at cell 64.
    const quint32 first = cell - cell % region->layout.rowCells;
    SimPicMemory::erase(*region, first, region->layout.rowCells);
    ++m_eraseCount;
    m_log << QStringLiteral("erase row %1")
                     .arg(hex(region->layout.start + first * region->layout.step));
}

// The PC must already have its final value, as it is written to the log here.
void SimPicByteExecutive::halt(const QString &reason)
{
    m_running = false;
    m_haltReason = reason;
    m_log << QStringLiteral("halt (%1) at %2").arg(reason, hex(m_pc));
}

// Rebuilds the hardware breakpoints from debug RAM on each call, so register writes count from the
// next instruction checked. The result keeps the order of the configured slots.
QList<SimPicByteExecutive::Decoded> SimPicByteExecutive::decodedSlots() const
{
    QList<Decoded> out;
    const QByteArray ram = debugRam();
    // Registers past the end of debug RAM read as 0.
    const auto at = [&ram](qint64 address) {
        return address >= 0 && address < ram.size() ? quint8(ram.at(int(address))) : quint8(0);
    };
    // Without a configured global register the slots count as globally enabled. Otherwise all bits
    // of the mask must be set.
    bool global = m_globalAddress < 0 || (at(m_globalAddress) & m_globalMask) == m_globalMask;
    const quint32 enableWord = m_enableAddress < 0
            ? 0xFFFF
            : quint32(at(m_enableAddress)) | quint32(at(m_enableAddress + 1)) << 8;
    for (int i = 0; i < m_slots.size(); ++i) {
        const Slot &slot = m_slots.at(i);
        quint32 upper = 0, high = 0, low = 0, halvedLow = 0, halvedHigh = 0, typeUpper = 0;
        quint32 control = 0;
        bool hasControl = false;
        for (int b = 0; b < slot.layout.size(); ++b) {
            const quint32 value = at(slot.address + b);
            const QString &role = slot.layout.at(b);
            if (role == QLatin1String("upper"))
                upper = value;
            else if (role == QLatin1String("high"))
                high = value;
            else if (role == QLatin1String("low"))
                low = value;
            else if (role == QLatin1String("halvedLow"))
                halvedLow = value;
            else if (role == QLatin1String("halvedHigh"))
                halvedHigh = value;
            else if (role == QLatin1String("typeUpper"))
                typeUpper = value;
            else if (role == QLatin1String("control")) {
                control = value;
                hasControl = true;
            }
        }
        Decoded decoded;
        const bool halved = slot.layout.contains(QStringLiteral("typeUpper"));
        // The halved form stores the address divided by two, with four upper bits in the low
        // nibble of typeUpper. Bytes 0xC0, 0x12 and 0x34 for typeUpper, halvedHigh and halvedLow
        // give 0x2400 + 0x68 = 0x2468.
        decoded.address = halved ? ((typeUpper & 0x0F) << 17 | halvedHigh << 9 | halvedLow << 1)
                                 : (upper << 16 | high << 8 | low);
        // With a control byte, all bits of the control mask must be set: under 0x80, 0x81 enables
        // and 0x01 does not. Without one, a non-zero high nibble of typeUpper enables, so a layout
        // with neither role is never armed.
        const bool enabled = hasControl ? (control & m_controlMask) == m_controlMask
                                        : (typeUpper >> 4) != 0;
        // Slots beyond the end of the bit list have no enable bit of their own and pass this test.
        const bool bit = i >= m_enableBits.size() || (enableWord & m_enableBits.at(i)) != 0;
        decoded.armed = enabled && global && bit;
        out << decoded;
    }
    return out;
}

// The timer is an ordinary byte of data memory, so memory commands can read and change it. It
// wraps from 255 to 0.
void SimPicByteExecutive::countTimer()
{
    if (m_timerAddress >= 0 && m_timerAddress < m_data.size())
        m_data[int(m_timerAddress)] = char(quint8(m_data.at(int(m_timerAddress))) + 1);
}

quint32 SimPicByteExecutive::timer() const
{
    return m_timerAddress >= 0 && m_timerAddress < m_data.size()
            ? quint8(m_data.at(int(m_timerAddress)))
            : 0;
}

// Either halts at a breakpoint or advances one instruction. Hardware slots are tested before the
// breakpoint word, and neither kind of halt counts the timer, since nothing was executed.
void SimPicByteExecutive::executeOne(SimPicMemory &memory, bool checkBreakpoints)
{
    // The PC moves by 2 on 16-bit cores and on parts with word width 1, otherwise by 1.
    const quint32 step = m_core16 ? 2 : (m_wordWidth == 1 ? 2 : 1);
    if (checkBreakpoints) {
        for (const Decoded &slot : decodedSlots()) {
            if (slot.armed && slot.address == m_pc) {
                halt(QStringLiteral("hardware breakpoint"));
                return;
            }
        }
        if ((programWord(m_pc, memory) & 0xFFFF) == (m_codes16F ? 0x0003u : 0x00E0u)) {
            // Stepping past the word here skips the loop wrap below, so the PC may rest at the
            // loop end until the next instruction brings it back.
            if (!m_core16)
                m_pc += step;
            halt(QStringLiteral("software breakpoint"));
            return;
        }
    }
    m_pc += step;
    // The end is exclusive: with a loop from 0x10 to 0x20 and a step of 2, 0x1E is followed by
    // 0x10.
    if (m_pc >= m_loopEnd || m_pc < m_loopStart)
        m_pc = m_loopStart;
    countTimer();
}

// Nothing moves without an executive, not even the timer. With four instructions per packet the
// timer gains 4 while running, against at most 1 while halted.
void SimPicByteExecutive::tick(SimPicMemory &memory)
{
    if (!isPresent(memory))
        return;
    if (!m_running) {
        if (!(m_lastFlags & kFreezeFlag))
            countTimer();
        return;
    }
    // Rechecks m_running so that a breakpoint ends the packet early and the remaining instructions
    // are not run.
    for (int i = 0; i < m_perPacket && m_running; ++i) {
        executeOne(memory, !m_skipCheck);
        m_skipCheck = false;
    }
}

// Halting takes two writes in a row, such as 10 01 00 01 then 10 01 00 00. A different write in
// between cancels the request, but the read form does not.
QByteArray SimPicByteExecutive::pins(const QByteArray &command)
{
    const QByteArray arguments = command.mid(1, 7);
    // Seven argument bytes of zero, or none at all, make it a read.
    const bool write = arguments.count('\0') != arguments.size();
    if (write && command.size() >= 4) {
        const quint8 a = quint8(command.at(1));
        const quint8 c = quint8(command.at(3));
        if (a == 1 && c == 1) {
            m_haltArmed = true;
        } else if (a == 1 && c == 0 && m_haltArmed) {
            m_haltArmed = false;
            if (m_running)
                halt(QStringLiteral("halt request"));
        } else {
            m_haltArmed = false;
        }
    }
    QByteArray reply(1, char(0x10));
    // Taken after the request has been handled, so the write that halts the core already reports
    // it as halted.
    reply.append(char(m_running ? 0x02 : 0x01));
    reply.append(char(m_pinByte));
    return reply;
}
