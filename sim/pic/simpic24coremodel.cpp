/*
 * Interprets the 24-bit instructions a probe feeds a simulated PIC24 or dsPIC and applies them to
 * its data and program memory. command() hands each instruction to execute(), which decodes it or
 * offers it in turn to bitOperation(), moveOperation() and tableOperation(). Table writes gather
 * in m_latches, and no cell changes until a BSET of NVMCON bit 15 reaches startNvm(), which leads
 * to runNvm() at once or after a set number of polls. Register addresses and the meaning of NVMCON
 * codes come from a table looked up by the configured map name. Errors go into the events list as
 * text, and execution carries on.
 */
#include "simpic24coremodel.h"

using Kind = SimPicPartConfig::RegionKind;

namespace {

enum Command : int {
    Six = 0,
    RegisterOut = 1,
};

// Operand addressing modes of the three-bit mode fields.
enum Mode : int {
    // The values are the raw bits of the instruction fields and cannot be renumbered. Modes 6 and
    // 7 have no entry, which is why moveOperation() and tableOperation() turn down a mode above
    // PreIncrement.
    Direct = 0,
    Indirect = 1,
    PostDecrement = 2,
    PostIncrement = 3,
    PreDecrement = 4,
    PreIncrement = 5,
};

// Bit 15 of NVMCON. It shows that an operation is running and is stripped before the rest is
// looked up as an operation code.
constexpr quint16 kWr = 0x8000;
// Starting value of a fresh latch: bits no table write touched stay 1 and so leave the flash cell
// alone when ANDed into it.
constexpr quint32 kErasedWord = 0xFFFFFF;
constexpr quint32 kLatchPage = 0xFA0000;

QString hexText(quint32 value)
{
    return QStringLiteral("0x%1").arg(value, 0, 16);
}

// What an NVMCON operation code does on one register map.
enum class Operation {
    ProgramLatches, // program the latched words at their own addresses
    WriteConfiguration, // the latched configuration registers take their words
    ProgramLatchesAtNvmAddress, // latches of the latch page go to NVMADRU:NVMADR on
    ProgramOrErasePage, // latched words as ProgramLatches, else erase the page at NVMADRU:NVMADR
    EraseRow, // the erase row at NVMADRU:NVMADR
    EraseLastLatchedRow, // the erase row of the last table-write address (a dummy write)
    EraseAll, // program memory and configuration; the executive memory is kept
    EraseData, // the data EEPROM
    Segment, // a segment erase this part does not model beyond the log
};

// One row per map name. The addresses are copied out once through mapFor(), while runNvm() looks
// up the operations afresh each time.
struct MapEntry
{
    const char *name;
    SimPic24CoreModel::RegisterMap map;
    bool latchPage; // table writes land in the latch page and go to NVMADRU:NVMADR
    QHash<quint16, Operation> operations;
};

// The list is static, so the pointers mapEntry() returns into it stay valid. The six numbers of a
// row fill RegisterMap in declaration order: tblpag, nvmcon, nvmadr, nvmadru, nvmkey, visi. An
// nvmkey of 0 means the register does not exist.
const QList<MapEntry> &maps()
{
    static const QList<MapEntry> entries{
            {"dspic30f",
             {0x0032, 0x0760, 0x0762, 0x0764, 0x0766, 0x0784},
             false,
             {{0x4001, Operation::ProgramLatches},
              {0x4005, Operation::ProgramLatches},
              {0x4008, Operation::WriteConfiguration},
              {0x4071, Operation::EraseRow},
              {0x407F, Operation::EraseAll},
              {0x4072, Operation::Segment},
              {0x4066, Operation::Segment},
              {0x4056, Operation::Segment},
              {0x4046, Operation::EraseData}}},
            {"pic24e",
             {0x0054, 0x0728, 0x072A, 0x072C, 0x072E, 0x0F88},
             true,
             {{0x4001, Operation::ProgramLatchesAtNvmAddress},
              {0x4002, Operation::ProgramLatchesAtNvmAddress},
              {0x4003, Operation::ProgramOrErasePage},
              {0x400D, Operation::EraseAll}}},
            // PIC24F: no NVMKEY, so no unlock before WR.
            {"pic24f",
             {0x0032, 0x0760, 0x0762, 0x0764, 0x0000, 0x0784},
             false,
             {{0x4000, Operation::WriteConfiguration},
              {0x4001, Operation::ProgramLatches},
              {0x4003, Operation::ProgramOrErasePage},
              {0x4004, Operation::ProgramLatches},
              {0x4042, Operation::EraseLastLatchedRow},
              {0x405A, Operation::EraseLastLatchedRow},
              {0x404F, Operation::EraseAll},
              {0x4064, Operation::EraseAll}}},
            // PIC24F-K: unlocked by NVMKEY; rows are latched in page 0xFA.
            {"pic24fk",
             {0x0032, 0x0760, 0x0762, 0x0764, 0x0766, 0x0784},
             true,
             {{0x4002, Operation::ProgramLatchesAtNvmAddress},
              {0x4003, Operation::ProgramOrErasePage},
              {0x400E, Operation::EraseAll}}},
    };
    return entries;
}

// The name must match exactly, including case; the result is null when no row has it.
const MapEntry *mapEntry(const QString &name)
{
    for (const MapEntry &entry : maps()) {
        if (name == QLatin1String(entry.name))
            return &entry;
    }
    return nullptr;
}

} // namespace

// Leaves `out` untouched and returns false for an unknown name.
bool SimPic24CoreModel::mapFor(const QString &name, RegisterMap &out)
{
    const MapEntry *entry = mapEntry(name);
    if (entry)
        out = entry->map;
    return entry != nullptr;
}

SimPic24CoreModel::SimPic24CoreModel(const SimPicPartConfig &config)
    : m_config(config)
    , m_memory(config)
{
    mapFor(config.coreMap, m_map);
}

quint32 SimPic24CoreModel::command(quint8 code, std::optional<quint32> value, int width,
                                   QStringList &events)
{
    Q_UNUSED(width);
    switch (m_config.roleOfCode.value(code, -1)) {
    case Six:
        if (value)
            execute(*value & 0xFFFFFF, events);
        else
            events << QStringLiteral("error instruction command without an instruction");
        return 0;
    // With VISI at 0x1234 the result is 0x00123400, whose bytes from the lowest up are 00 34 12
    // 00.
    case RegisterOut:
        // VISI leaves as the item 00 lo hi 00.
        return quint32(readData(m_map.visi)) << 8;
    default:
        events << QStringLiteral("error unknown command code 0x%1").arg(code, 0, 16);
        return 0;
    }
}

// The pulse is only logged; registers, latches and a pending operation stay as they are.
void SimPic24CoreModel::resetPulse(QStringList &events)
{
    events << QStringLiteral("reset pulse");
}

void SimPic24CoreModel::leaveProgramMode()
{
    // The next entry starts from a reset: registers, latches and any NVM operation are gone.
    m_data.clear();
    // m_lastLatched and the pending poll count may keep old values, because they are used only
    // while m_latches is filled or m_pending is set. Memory cells and the configured faults also
    // outlive the session.
    m_latches.clear();
    m_pc = 0;
    m_skipNext = false;
    m_unlock = 0;
    m_pending = false;
}

// The patterns are tested in order and the first match ends the instruction. Operands are picked
// out of the word by shifts, and a W register number n becomes data address 2n.
void SimPic24CoreModel::execute(quint32 word, QStringList &events)
{
    // Set by a BTSS or BTSC whose condition held. Exactly one word is swallowed: it is logged but
    // not decoded.
    if (m_skipNext) {
        m_skipNext = false;
        events << QStringLiteral("skipped %1").arg(hexText(word));
        return;
    }
    // m_pc is bookkeeping for programCounter(). The next instruction comes from the probe, not
    // from this address, so a GOTO changes nothing but the number.
    m_pc += 2;
    if (word == 0x000000)
        return; // NOP
    if ((word & 0xFF0000) == 0x040000) { // GOTO (each word of the pair carries the target)
        m_pc = word & 0xFFFE;
        return;
    }
    // For example 0x200FA1 holds the constant 0x00FA in bits 19-4 and register 1 in bits 3-0, so
    // 0x00FA is written to data address 2. The cast to 16 bits drops the opcode.
    if ((word & 0xF00000) == 0x200000) { // MOV #k16, Wd
        writeData(quint16(2 * (word & 0xF)), quint16(word >> 4), events);
        return;
    }
    // The instruction holds a word number, so it is doubled to get the byte address: 0x883B00 has
    // 0x03B0 in the field and stores W0 at 0x0760.
    if ((word & 0xF80000) == 0x880000) { // MOV Ws, f
        writeData(quint16(((word >> 4) & 0x7FFF) << 1), readData(quint16(2 * (word & 0xF))),
                  events);
        return;
    }
    // Read through readDataTracked(), so a loop that fetches NVMCON with this instruction counts
    // as polling and lets a pending operation finish.
    if ((word & 0xF80000) == 0x800000) { // MOV f, Wd
        writeData(quint16(2 * (word & 0xF)),
                  readDataTracked(quint16(((word >> 4) & 0x7FFF) << 1), events), events);
        return;
    }
    if ((word & 0xFF807F) == 0xEB0000) { // CLR Wd (word or byte, any destination mode)
        const Width width = (word & 0x4000) ? Width::Byte : Width::Word;
        writeOperand(int((word >> 11) & 7), int((word >> 7) & 0xF), width, 0);
        return;
    }
    if ((word & 0xF80000) == 0x400000) { // ADD Wb, Ws, Wd (word form)
        if (word & 0x4000) {
            events << QStringLiteral("error unsupported instruction %1").arg(hexText(word));
            return;
        }
        // Added in 32 bits so that the carry is not lost: 0xFFFF + 1 gives 0x10000, of which
        // 0x0000 is stored and SR bit 0 becomes 1. The other SR bits keep their values.
        const quint32 sum = quint32(readData(quint16(2 * ((word >> 15) & 0xF))))
                + readOperand(int((word >> 4) & 7), int(word & 0xF), Width::Word);
        writeOperand(int((word >> 11) & 7), int((word >> 7) & 0xF), Width::Word, quint16(sum));
        const quint16 sr = readData(kSr);
        m_data[kSr] = quint16((sr & ~1u) | (sum > 0xFFFF ? 1 : 0));
        return;
    }
    // Bit 13 must be set, meaning that the result goes back to f. The form with the result in W0
    // does not match here and ends up as unsupported.
    if ((word & 0xFF8000) == 0xEC0000 && (word & 0x2000)) { // INC f (result to f)
        const quint16 address = quint16(word & 0x1FFE);
        if (word & 0x4000) {
            events << QStringLiteral("error unsupported instruction %1").arg(hexText(word));
            return;
        }
        writeData(address, quint16(readDataTracked(address, events) + 1), events);
        return;
    }
    // Each helper returns true as soon as the opcode is its own, even if it then logged an error,
    // so a word is reported as unsupported at most once.
    if (bitOperation(word, events) || moveOperation(word, events) || tableOperation(word, events))
        return;
    events << QStringLiteral("error unsupported instruction %1").arg(hexText(word));
}

// BSET, BCLR, BTSC, BTSS on a byte address and a bit of that byte.
bool SimPic24CoreModel::bitOperation(quint32 word, QStringList &events)
{
    const quint32 opcode = word >> 16;
    if (opcode != 0xA8 && opcode != 0xA9 && opcode != 0xAE && opcode != 0xAF)
        return false;
    // The instruction names a byte and a bit from 0 to 7, while m_data holds 16-bit words, so an
    // odd byte address adds 8 to the bit. With 0xA8E761 the byte address is 0x0761 and the bit 7,
    // which becomes bit 15 of the word at 0x0760, mask 0x8000.
    const quint16 byteAddress = quint16(word & 0x1FFF);
    const quint16 address = byteAddress & 0x1FFE;
    const int bit = int((word >> 13) & 7) + ((byteAddress & 1) ? 8 : 0);
    const quint16 mask = quint16(1u << bit);
    if (opcode == 0xAE || opcode == 0xAF) { // BTSS / BTSC
        const bool set = (readDataTracked(address, events) & mask) != 0;
        // BTSS skips when the bit is set and BTSC when it is clear; execute() then drops the next
        // word.
        m_skipNext = opcode == 0xAF ? !set : set;
        return true;
    }
    // WR cannot take the ordinary path below, because writeData() preserves the stored WR bit.
    // Setting it starts an operation; clearing it matters only while one is pending.
    if (address == m_map.nvmcon && mask == kWr) {
        if (opcode == 0xA8) {
            startNvm(events);
        } else if (m_pending) {
            // The pending operation is abandoned before runNvm() is reached, so neither the cells
            // nor the latches have changed.
            m_pending = false;
            m_data[m_map.nvmcon] = quint16(readData(m_map.nvmcon) & ~kWr);
            events << QStringLiteral("error nvm operation %1 stopped while busy")
                              .arg(hexText(m_pendingOperation));
        }
        return true;
    }
    const quint16 old = readData(address);
    writeData(address, opcode == 0xA8 ? quint16(old | mask) : quint16(old & ~mask), events);
    return true;
}

// MOV Ws, Wd with the register and indirect modes on both sides.
bool SimPic24CoreModel::moveOperation(quint32 word, QStringList &events)
{
    if ((word & 0xF80000) != 0x780000)
        return false;
    const int sourceMode = int((word >> 4) & 7);
    const int destinationMode = int((word >> 11) & 7);
    if (sourceMode > PreIncrement || destinationMode > PreIncrement) {
        events << QStringLiteral("error unsupported instruction %1").arg(hexText(word));
        return true;
    }
    const Width width = (word & 0x4000) ? Width::Byte : Width::Word;
    // The source is read and its pointer stepped before the destination address is worked out. An
    // instruction using one register as pointer on both sides therefore finds it already stepped
    // on the second.
    const quint16 value = readOperand(sourceMode, int(word & 0xF), width);
    writeOperand(destinationMode, int((word >> 7) & 0xF), width, value);
    return true;
}

// TBLRDL/TBLRDH (0xBA) and TBLWTL/TBLWTH (0xBB), word and byte forms. Bit 15 selects the high
// part (bits 23-16) of the program word; a byte form at an odd offset reaches bits 15-8 (low)
// or nothing (the phantom byte of the high part).
bool SimPic24CoreModel::tableOperation(quint32 word, QStringList &events)
{
    const quint32 opcode = word >> 16;
    if (opcode != 0xBA && opcode != 0xBB)
        return false;
    const bool high = (word & 0x8000) != 0;
    const Width width = (word & 0x4000) ? Width::Byte : Width::Word;
    const int destinationMode = int((word >> 11) & 7);
    const int sourceMode = int((word >> 4) & 7);
    const int d = int((word >> 7) & 0xF);
    const int s = int(word & 0xF);
    if (sourceMode > PreIncrement || destinationMode > PreIncrement) {
        events << QStringLiteral("error unsupported instruction %1").arg(hexText(word));
        return true;
    }
    if (opcode == 0xBA) {
        bool isRegister = false;
        const quint16 offset = operandAddress(sourceMode, s, width, isRegister);
        // programAddress() drops bit 0 of the offset to find the word; the byte forms below use
        // that bit to choose the part of it.
        const quint32 cell = programWord(programAddress(offset), events);
        // With a cell of 0x123456 the word forms give 0x3456 (low) and 0x0012 (high), and a low
        // byte read gives 0x56 at an even offset and 0x34 at an odd one.
        quint16 value = 0;
        if (width == Width::Word)
            value = high ? quint16((cell >> 16) & 0xFF) : quint16(cell & 0xFFFF);
        else if (high)
            value = (offset & 1) ? 0 : quint16((cell >> 16) & 0xFF);
        else
            value = quint16((cell >> ((offset & 1) ? 8 : 0)) & 0xFF);
        writeOperand(destinationMode, d, width, value);
        return true;
    }
    const quint16 value = readOperand(sourceMode, s, width);
    bool isRegister = false;
    const quint16 offset = operandAddress(destinationMode, d, width, isRegister);
    const quint32 address = programAddress(offset);
    // The last argument of latch() marks the bits to keep from earlier writes. TBLWTL of 0x3456
    // followed by TBLWTH of 0x12 at the same address goes from 0xFF3456 to 0x123456.
    if (width == Width::Word) {
        if (high)
            latch(address, quint32(value & 0xFF) << 16, 0x00FFFF);
        else
            latch(address, value, 0xFF0000);
    } else if (high) {
        // A byte for the phantom position is dropped before latch(), so m_lastLatched does not
        // move, although the pointers have already stepped.
        if (!(offset & 1))
            latch(address, quint32(value & 0xFF) << 16, 0x00FFFF);
    } else if (offset & 1) {
        latch(address, quint32(value & 0xFF) << 8, 0xFF00FF);
    } else {
        latch(address, value & 0xFF, 0xFFFF00);
    }
    return true;
}

// Call this once per operand, since a second call would step the pointer again. Direct mode yields
// the register's own data address. With W1 = 0x0100 and word width, PostIncrement returns 0x0100
// and PreIncrement 0x0102, and both leave 0x0102 in W1; byte width steps by 1. Arithmetic wraps at
// 16 bits.
quint16 SimPic24CoreModel::operandAddress(int mode, int n, Width width, bool &isRegister)
{
    const quint16 registerAddress = quint16(2 * n);
    isRegister = mode == Direct;
    if (isRegister)
        return registerAddress;
    const quint16 step = width == Width::Byte ? 1 : 2;
    quint16 pointer = readData(registerAddress);
    switch (mode) {
    case PostDecrement:
        m_data[registerAddress] = quint16(pointer - step);
        break;
    case PostIncrement:
        m_data[registerAddress] = quint16(pointer + step);
        break;
    case PreDecrement:
        pointer = quint16(pointer - step);
        m_data[registerAddress] = pointer;
        break;
    case PreIncrement:
        pointer = quint16(pointer + step);
        m_data[registerAddress] = pointer;
        break;
    default:
        break;
    }
    return pointer;
}

quint16 SimPic24CoreModel::readOperand(int mode, int n, Width width)
{
    bool isRegister = false;
    const quint16 address = operandAddress(mode, n, width, isRegister);
    if (width == Width::Word)
        return readData(quint16(address & ~1u));
    // A byte operand sits in the upper half of its word when the address is odd, and comes back
    // zero-extended.
    const quint16 cell = readData(quint16(address & ~1u));
    return (address & 1) ? quint16(cell >> 8) : quint16(cell & 0xFF);
}

// A byte write changes one half of the destination word and keeps the other, including when the
// destination is a W register.
void SimPic24CoreModel::writeOperand(int mode, int n, Width width, quint16 value)
{
    bool isRegister = false;
    const quint16 address = operandAddress(mode, n, width, isRegister);
    QStringList ignored;
    if (width == Width::Word)
        writeData(quint16(address & ~1u), value, ignored);
    else
        writeDataByte(address, quint8(value), ignored);
}

quint16 SimPic24CoreModel::readData(quint16 address) const
{
    if (m_map.nvmkey != 0 && address == m_map.nvmkey)
        return 0; // NVMKEY reads as zero
    // An address that was never written reads as 0, the default of QHash::value(), so clearing
    // m_data is enough to reset all registers.
    return m_data.value(quint16(address & ~1u));
}

// A read by an instruction: a read of NVMCON is a poll of a busy NVM operation.
quint16 SimPic24CoreModel::readDataTracked(quint16 address, QStringList &events)
{
    // The value is taken before the count runs out, so the last counted poll still sees WR set.
    // With a count of 2, two reads show busy and the third shows WR clear. A negative count fails
    // the > 0 test and the operation stays pending.
    const quint16 value = readData(address);
    if (address == m_map.nvmcon && m_pending && m_pendingPolls > 0 && --m_pendingPolls == 0) {
        m_pending = false;
        runNvm(m_pendingOperation, events);
    }
    return value;
}

void SimPic24CoreModel::writeData(quint16 address, quint16 value, QStringList &events)
{
    address &= 0xFFFE;
    if (m_map.nvmkey != 0 && address == m_map.nvmkey) {
        // 0x55 starts the sequence from any state, and 0xAA counts only as the next key write
        // after it; another value resets it. The key itself is not stored.
        if (value == 0x55)
            m_unlock = 1;
        else if (value == 0xAA && m_unlock == 1)
            m_unlock = 2;
        else
            m_unlock = 0;
        return;
    }
    if (address == m_map.nvmcon) {
        // WR is set only by BSET NVMCON,#15 after the unlock.
        if (value & kWr)
            events << QStringLiteral("error NVMCON write with WR set");
        // WR keeps its stored state whatever `value` holds, so a plain write neither starts an
        // operation nor ends a pending one. Writing 0x4003 while WR is set stores 0xC003.
        m_data[address] = quint16((value & ~kWr) | (readData(address) & kWr));
        return;
    }
    m_data[address] = value;
}

// Merges the byte into its word and goes through writeData(), so the special registers keep their
// rules. Writing 0xAB to the odd address of a word 0x1234 gives 0xAB34.
void SimPic24CoreModel::writeDataByte(quint16 address, quint8 value, QStringList &events)
{
    const quint16 cell = readData(quint16(address & ~1u));
    const quint16 word = (address & 1) ? quint16((cell & 0x00FF) | (quint16(value) << 8))
                                       : quint16((cell & 0xFF00) | value);
    writeData(quint16(address & ~1u), word, events);
}

// The low byte of TBLPAG supplies bits 23-16. With TBLPAG at 0x01 and offset 0x0203 the word
// address is 0x010202.
quint32 SimPic24CoreModel::programAddress(quint16 offset) const
{
    return (quint32(readData(m_map.tblpag) & 0xFF) << 16) | (offset & 0xFFFE);
}

// Reads the memory cells, not m_latches, so a word that is latched but not yet programmed does not
// show up. Outside every region the result is 0 plus a logged error.
quint32 SimPic24CoreModel::programWord(quint32 address, QStringList &events) const
{
    const SimPicMemory::Region *region = m_memory.regionAt(address);
    if (!region) {
        events << QStringLiteral("error table read outside memory %1").arg(hexText(address));
        return 0;
    }
    return region->cells.at(region->index(address));
}

// `value` is ORed in, so it must have no bits inside `keep`. The address is remembered for
// operations that erase the row of the last table write.
void SimPic24CoreModel::latch(quint32 address, quint32 value, quint32 keep)
{
    m_lastLatched = address;
    const quint32 old = m_latches.value(address, kErasedWord);
    m_latches.insert(address, (old & keep) | value);
}

void SimPic24CoreModel::startNvm(QStringList &events)
{
    const bool unlocked = m_unlock == 2 || m_map.nvmkey == 0;
    // The unlock is used up whether or not the start succeeds, so a part with NVMKEY needs the
    // whole sequence again for each operation.
    m_unlock = 0;
    if (!unlocked) {
        events << QStringLiteral("error nvm start without the unlock sequence");
        return;
    }
    const quint16 operation = quint16(readData(m_map.nvmcon) & ~kWr);
    m_data[m_map.nvmcon] = quint16(operation | kWr);
    // A negative count also counts as busy here. The operation code is saved because NVMCON can be
    // rewritten while the operation is pending.
    if (m_busyPolls != 0) {
        m_pending = true;
        m_pendingOperation = operation;
        m_pendingPolls = m_busyPolls;
        events << QStringLiteral("nvm %1 busy").arg(hexText(operation));
        return;
    }
    runNvm(operation, events);
}

void SimPic24CoreModel::runNvm(quint16 operation, QStringList &events)
{
    // Storing the code without WR marks the operation as done. It also has to come first because
    // programLatches() and eraseAt() read NVMCON back to name the operation in their log lines.
    m_data[m_map.nvmcon] = operation;
    const MapEntry *entry = mapEntry(m_config.coreMap);
    if (!entry || !entry->operations.contains(operation)) {
        events << QStringLiteral("error unknown nvm operation %1").arg(hexText(operation));
        m_latches.clear();
        return;
    }
    const quint32 nvmAddress =
            (quint32(readData(m_map.nvmadru)) << 16 | readData(m_map.nvmadr)) & 0xFFFFFE;
    switch (entry->operations.value(operation)) {
    case Operation::ProgramLatches:
        programLatches(false, events);
        break;
    case Operation::WriteConfiguration:
        programLatches(true, events);
        break;
    case Operation::ProgramLatchesAtNvmAddress: {
        // The keys change, so a new map is built: with the NVM address at 0x000200, a latch at
        // 0xFA0004 is programmed at 0x000204. Latches outside the page are logged and dropped.
        QMap<quint32, quint32> moved;
        for (auto it = m_latches.constBegin(); it != m_latches.constEnd(); ++it) {
            if ((it.key() & 0xFF0000) == kLatchPage)
                moved.insert(nvmAddress + (it.key() - kLatchPage), it.value());
            else
                events << QStringLiteral("error latch outside the latch page %1")
                                  .arg(hexText(it.key()));
        }
        m_latches = moved;
        programLatches(false, events);
        break;
    }
    case Operation::ProgramOrErasePage:
        if (!m_latches.isEmpty())
            programLatches(false, events);
        else
            eraseAt(nvmAddress, events);
        break;
    case Operation::EraseRow:
        eraseAt(nvmAddress, events);
        break;
    // The table write serves only to supply an address; its latched value is discarded when the
    // latches are cleared at the end.
    case Operation::EraseLastLatchedRow:
        if (m_latches.isEmpty())
            events << QStringLiteral("error nvm %1 without a table write").arg(hexText(operation));
        else
            eraseAt(m_lastLatched, events);
        break;
    case Operation::EraseAll:
        // A region the part does not have comes back null and is passed over.
        for (const Kind kind : {Kind::Program, Kind::Config}) {
            if (SimPicMemory::Region *region = m_memory.regionOf(kind))
                SimPicMemory::eraseAll(*region);
        }
        events << QStringLiteral("nvm %1 erase all").arg(hexText(operation));
        break;
    case Operation::EraseData:
        if (SimPicMemory::Region *region = m_memory.regionOf(Kind::Data))
            SimPicMemory::eraseAll(*region);
        events << QStringLiteral("nvm %1 erase data").arg(hexText(operation));
        break;
    case Operation::Segment:
        events << QStringLiteral("nvm %1 segment erase").arg(hexText(operation));
        break;
    }
    // Every known operation uses up the latches. Left behind, they would make a following
    // ProgramOrErasePage program old words instead of erasing.
    m_latches.clear();
}

// Programs every latched word at its address: flash cells take the AND (a cell that was not
// erased reads back wrong), configuration registers take the word itself when `replace`.
void SimPic24CoreModel::programLatches(bool replace, QStringList &events)
{
    for (auto it = m_latches.constBegin(); it != m_latches.constEnd(); ++it) {
        SimPicMemory::Region *region = m_memory.regionAt(it.key());
        if (!region) {
            events << QStringLiteral("error program outside memory %1").arg(hexText(it.key()));
            continue;
        }
        quint32 &cell = region->cells[region->index(it.key())];
        // Bits the region does not implement are cut off before the cell is changed.
        const quint32 value = it.value() & region->layout.mask;
        // The AND can only turn ones into zeros: an erased 0xFFFFFF takes 0x123456 as it is, but
        // programming 0x00FF00 over that leaves 0x003400.
        cell = replace ? value : (cell & value);
        // Applied after the cell has its final value, then disarmed so that a retry of the same
        // address succeeds in storing its word.
        if (m_corruptAt && *m_corruptAt == it.key()) {
            cell ^= 1;
            m_corruptAt.reset();
            events << QStringLiteral("fault corrupted %1").arg(hexText(it.key()));
        }
        if (region->layout.kind == Kind::Config)
            events << QStringLiteral("config write %1 %2").arg(hexText(it.key()), hexText(value));
    }
    events << QStringLiteral("nvm %1 program %2 words")
                      .arg(hexText(readData(m_map.nvmcon)))
                      .arg(m_latches.size());
}

void SimPic24CoreModel::eraseAt(quint32 address, QStringList &events)
{
    SimPicMemory::Region *region = m_memory.regionAt(address);
    // A rowCells of 0 marks a region without row erase, and the check also protects the division
    // below.
    if (!region || region->layout.rowCells == 0) {
        events << QStringLiteral("error nvm erase outside erasable rows %1").arg(hexText(address));
        return;
    }
    const quint32 rowCells = region->layout.rowCells;
    // Rounds the cell index down to the start of its row: with rows of 512 cells, index 700 gives
    // 512. The log line turns that index back into a program address.
    const quint32 first = quint32(region->index(address)) / rowCells * rowCells;
    SimPicMemory::erase(*region, first, rowCells);
    events << QStringLiteral("nvm %1 erase row %2")
                      .arg(hexText(readData(m_map.nvmcon)))
                      .arg(hexText(region->layout.start + first * region->layout.step));
}
