/*
 * Models a PIC18 part as its programming port sees it. command() turns each code into a role: a
 * core instruction changes W and a small register file, while table commands read or write memory
 * at the table pointer held in three of those registers. Writing RD or WR into EECON1 runs the
 * controller, which moves data EEPROM bytes or erases a row. Table writes collect in a buffer
 * until a start command programs them, except configuration bytes, which go in directly, and
 * control addresses, which select bulk erases. Refusals are reported as "error" events.
 */
#include "simpic18coremodel.h"

using Kind = SimPicPartConfig::RegionKind;

namespace {

// Roles, not wire codes: the part's roleOfCode table maps its own codes to these numbers.
enum Command : int {
    CoreInstruction = 0,
    ShiftOutLatch = 1,
    TableReadIncrement = 3,
    TableWrite = 6,
    TableWriteIncrement = 7,
    TableWriteIncrementStart = 8,
    TableWriteStart = 9,
};

// Registers are keyed by the low eight address bits, which is all an instruction's operand carries
// here.
constexpr quint8 kTablat = 0xF5;
constexpr quint8 kTblptrL = 0xF6;
constexpr quint8 kTblptrH = 0xF7;
constexpr quint8 kTblptrU = 0xF8;
constexpr quint32 kTablePointerMask = 0x3FFFFF;

// EECON1 bits.
constexpr quint8 kRd = 0x01;
constexpr quint8 kWr = 0x02;
constexpr quint8 kWren = 0x04;
constexpr quint8 kFree = 0x10;
constexpr quint8 kCfgs = 0x40;
constexpr quint8 kEepgd = 0x80;

// Access-bank operand: bit 8 (a) clear.
constexpr quint16 kBankBit = 0x0100;

QString hexText(quint32 value)
{
    return QStringLiteral("0x%1").arg(value, 0, 16);
}

} // namespace

SimPic18CoreModel::SimPic18CoreModel(const SimPicPartConfig &config)
    : m_config(config)
    , m_memory(config)
    , m_eecon1(config.registers.value(QStringLiteral("EECON1")))
    , m_eeadr(config.registers.value(QStringLiteral("EEADRL")))
    , m_eedata(config.registers.value(QStringLiteral("EEDATA")))
{ }

// A code missing from the part's table becomes -1 and lands in the default branch. A command
// without a value is handled as word 0, except that a core instruction is then skipped.
quint32 SimPic18CoreModel::command(quint8 code, std::optional<quint32> value, int width,
                                   QStringList &events)
{
    Q_UNUSED(width);
    const quint16 word = quint16(value.value_or(0));
    switch (m_config.roleOfCode.value(code, -1)) {
    case CoreInstruction:
        if (value)
            execute(word, events);
        return 0;
    case ShiftOutLatch:
        // The data byte fills the upper half of a 16-bit item: a latch of 0x5A is returned as
        // 0x5A00. The table pointer does not move.
        return quint32(m_registers.value(kTablat)) << 8;
    case TableReadIncrement:
        return quint32(tableRead(events)) << 8;
    case TableWrite:
        tableWrite(word, false, false, events);
        return 0;
    case TableWriteIncrement:
        tableWrite(word, true, false, events);
        return 0;
    case TableWriteIncrementStart:
        tableWrite(word, true, true, events);
        return 0;
    case TableWriteStart:
        tableWrite(word, false, true, events);
        return 0;
    default:
        events << QStringLiteral("error unknown command code 0x%1").arg(code, 0, 16);
        return 0;
    }
}

void SimPic18CoreModel::resetPulse(QStringList &events)
{
    events << QStringLiteral("reset pulse");
}

// Dropping the control words means an erase in the next session needs its full set written again.
// Registers, W and the memories keep their contents.
void SimPic18CoreModel::leaveProgramMode()
{
    m_writeBuffer.clear();
    m_controls.clear();
}

quint32 SimPic18CoreModel::tablePointer() const
{
    return (quint32(m_registers.value(kTblptrU)) << 16 | quint32(m_registers.value(kTblptrH)) << 8
            | m_registers.value(kTblptrL))
            & kTablePointerMask;
}

// Masking the upper byte keeps the pointer at 22 bits, so stepping past 0x3FFFFF wraps to 0.
void SimPic18CoreModel::setTablePointer(quint32 address)
{
    m_registers[kTblptrU] = quint8((address >> 16) & 0x3F);
    m_registers[kTblptrH] = quint8(address >> 8);
    m_registers[kTblptrL] = quint8(address);
}

// Knows just the few instructions handled below, and leaves status flags alone. Forms that use the
// bank select register (bit 8 set) fall through to the error at the end.
void SimPic18CoreModel::execute(quint16 word, QStringList &events)
{
    const quint8 f = quint8(word & 0xFF);
    const bool accessBank = (word & kBankBit) == 0;
    if (word == 0x0000)
        return; // NOP
    if ((word & 0xFF00) == 0x0E00) { // MOVLW k
        m_w = f;
        return;
    }
    if ((word & 0xFF00) == 0x6E00) { // MOVWF f
        writeRegister(f, m_w, events);
        return;
    }
    if ((word & 0xFF00) == 0x5000) { // MOVF f, W
        m_w = m_registers.value(f);
        return;
    }
    // Bits 9 to 11 hold the bit number: 0x84A6 sets bit 2 of register 0xA6. Going through
    // writeRegister() lets setting RD or WR start the controller.
    if ((word & 0xF000) == 0x8000 && accessBank) { // BSF f, b
        writeRegister(f, quint8(m_registers.value(f) | 1u << ((word >> 9) & 7)), events);
        return;
    }
    if ((word & 0xF000) == 0x9000 && accessBank) { // BCF f, b
        writeRegister(f, quint8(m_registers.value(f) & ~(1u << ((word >> 9) & 7))), events);
        return;
    }
    events << QStringLiteral("error unsupported instruction %1").arg(hexText(word));
}

// The value is stored first because runController() reads EECON1 back from the register file.
void SimPic18CoreModel::writeRegister(quint8 address, quint8 value, QStringList &events)
{
    m_registers[address] = value;
    if (address == m_eecon1 && (value & (kRd | kWr)))
        runController(events);
}

// Checks the address in the EEADR register pair, low byte first. A non-null result means that
// address is a valid cell index, which runController() relies on when it indexes with its own
// copy.
SimPicMemory::Region *SimPic18CoreModel::eeprom(QStringList &events)
{
    SimPicMemory::Region *data = m_memory.regionOf(Kind::Data);
    const quint32 address
            = m_registers.value(m_eeadr) | quint32(m_registers.value(quint8(m_eeadr + 1))) << 8;
    if (!data || address >= data->layout.cells) {
        events << QStringLiteral("error EEPROM address %1 outside the part").arg(hexText(address));
        return nullptr;
    }
    return data;
}

// Carries out RD, then WR, at once and clears those bits, so a host that polls them finds the
// operation finished. The final store bypasses writeRegister() and so cannot start the controller
// again.
void SimPic18CoreModel::runController(QStringList &events)
{
    quint8 control = m_registers.value(m_eecon1);
    const bool dataEeprom = !(control & (kEepgd | kCfgs));
    const quint32 eeAddress
            = m_registers.value(m_eeadr) | quint32(m_registers.value(quint8(m_eeadr + 1))) << 8;
    if (control & kRd) {
        if (!dataEeprom) {
            events << QStringLiteral("error RD without the data EEPROM selected");
        } else if (SimPicMemory::Region *data = eeprom(events)) {
            // The host fetches this byte by moving EEDATA through W into TABLAT and then shifting
            // the latch out.
            m_registers[m_eedata] = quint8(data->cells.at(int(eeAddress)));
        }
        control &= quint8(~kRd);
    }
    if (control & kWr) {
        // FREE is tested before the memory selection, so WR with FREE is a row erase at the table
        // pointer, not an EEPROM write.
        if (!(control & kWren)) {
            events << QStringLiteral("error WR without WREN");
        } else if (control & kFree) {
            eraseRow(events);
        } else if (dataEeprom) {
            if (SimPicMemory::Region *data = eeprom(events)) {
                data->cells[int(eeAddress)] = m_registers.value(m_eedata);
                events << QStringLiteral("eeprom %1 at %2")
                                  .arg(hexText(m_registers.value(m_eedata)), hexText(eeAddress));
            }
        } else {
            events << QStringLiteral("error WR with nothing to write");
        }
        // WR and FREE drop even after a refusal, while WREN and the selection bits stay: 0x96
        // becomes 0x84. Each further row erase has to set FREE again.
        control &= quint8(~(kWr | kFree));
    }
    m_registers[m_eecon1] = control;
}

void SimPic18CoreModel::eraseRow(QStringList &events)
{
    const quint32 address = tablePointer();
    SimPicMemory::Region *region = m_memory.regionAt(address);
    if (!region || (region->layout.kind != Kind::Program && region->layout.kind != Kind::UserId)) {
        events << QStringLiteral("error refused row erase at %1").arg(hexText(address));
        return;
    }
    // Rounds down to the row's first cell: with 64-cell rows, cell 100 erases cells 64 to 127. A
    // row size of 0 makes the whole region one row.
    const quint32 cell = quint32(region->index(address));
    const quint32 row = region->layout.rowCells ? region->layout.rowCells : region->layout.cells;
    SimPicMemory::erase(*region, cell - cell % row, row);
    events << QStringLiteral("erase row at %1")
                      .arg(hexText(region->layout.start + cell - cell % row));
}

// Covers both the triggers and the addresses whose words choose what a trigger erases.
bool SimPic18CoreModel::isControlAddress(quint32 address) const
{
    for (const SimPicPartConfig::EraseSelection &selection : m_config.eraseSelections) {
        if (selection.trigger == address || selection.when.contains(address))
            return true;
    }
    return false;
}

// Control addresses are tested first, so their words never reach the write buffer. The pointer
// advances by a whole word even when the write was refused.
void SimPic18CoreModel::tableWrite(quint16 word, bool increment, bool start, QStringList &events)
{
    const quint32 address = tablePointer();
    if (isControlAddress(address)) {
        controlWritten(address, word, events);
    } else if (SimPicMemory::Region *region = m_memory.regionAt(address)) {
        const quint8 control = m_registers.value(m_eecon1);
        switch (region->layout.kind) {
        case Kind::Program:
        case Kind::UserId:
        case Kind::DebugExecutive:
            // Low byte at the lower address: 0xABCD at 0x100 latches 0xCD there and 0xAB at 0x101.
            // Latching an address again replaces its byte. The start command's own word joins the
            // buffer before it is programmed.
            m_writeBuffer.insert(address, quint8(word));
            m_writeBuffer.insert(address + 1, quint8(word >> 8));
            if (start)
                programBuffer(events);
            break;
        case Kind::Config:
            // Configuration needs EEPGD and CFGS both set and a start command; it is never
            // buffered.
            if ((control & (kEepgd | kCfgs)) != (kEepgd | kCfgs) || !start) {
                events << QStringLiteral("error refused configuration write at %1")
                                  .arg(hexText(address));
                break;
            }
            // One byte is written per command: an even address takes the low byte, an odd one the
            // high byte. As with program memory, bits can only go from 1 to 0.
            region->cells[region->index(address)]
                    &= (address % 2 == 0 ? word : word >> 8) & region->layout.mask;
            events << QStringLiteral("configure %1 at %2")
                              .arg(hexText(region->cells.at(region->index(address))),
                                   hexText(address));
            break;
        default:
            events << QStringLiteral("error refused write at %1").arg(hexText(address));
            break;
        }
    } else {
        events << QStringLiteral("error table write at %1 outside the part").arg(hexText(address));
    }
    if (increment)
        setTablePointer(address + 2);
}

void SimPic18CoreModel::programBuffer(QStringList &events)
{
    if (m_writeBuffer.isEmpty())
        return;
    const quint32 first = m_writeBuffer.firstKey();
    for (auto it = m_writeBuffer.cbegin(); it != m_writeBuffer.cend(); ++it) {
        // The region is looked up again for each byte, since tableWrite() checked only the word's
        // first address.
        SimPicMemory::Region *region = m_memory.regionAt(it.key());
        if (!region || region->layout.kind == Kind::DeviceId) {
            events << QStringLiteral("error refused write at %1").arg(hexText(it.key()));
            continue;
        }
        // Programming only clears bits: 0x3C written over 0xF0 leaves 0x30 under a full mask.
        // Getting a 1 back takes an erase.
        region->cells[region->index(it.key())] &= it.value() & region->layout.mask;
    }
    events << QStringLiteral("program %1 bytes at %2")
                      .arg(m_writeBuffer.size())
                      .arg(hexText(first));
    m_writeBuffer.clear();
}

// Remembers each control word, and erases once a trigger address is written and the remembered
// words match a selection. The words that go with a trigger must therefore come before it. The
// first matching selection wins.
void SimPic18CoreModel::controlWritten(quint32 address, quint16 word, QStringList &events)
{
    m_controls.insert(address, word);
    bool trigger = false;
    for (const SimPicPartConfig::EraseSelection &selection : m_config.eraseSelections) {
        if (selection.trigger != address)
            continue;
        trigger = true;
        bool matches = true;
        // The ~0u default keeps a control word that was never written from passing as a written 0.
        for (auto it = selection.when.cbegin(); it != selection.when.cend(); ++it)
            matches = matches && m_controls.value(it.key(), ~0u) == it.value();
        if (!matches)
            continue;
        QStringList names;
        for (const Kind kind : selection.regions) {
            if (SimPicMemory::Region *region = m_memory.regionOf(kind)) {
                SimPicMemory::eraseAll(*region);
                names << SimPicPartConfig::regionName(kind);
            }
        }
        SimPicMemory::Region *program = m_memory.regionOf(Kind::Program);
        // The end address is exclusive, so an empty range erases nothing.
        for (const auto &[start, end] : selection.programRanges) {
            if (program && start < end) {
                SimPicMemory::erase(*program, quint32(program->index(start)), end - start);
                names << QStringLiteral("program %1-%2").arg(hexText(start), hexText(end));
            }
        }
        events << QStringLiteral("erase %1").arg(names.join(QLatin1Char(' ')));
        return;
    }
    // Reached when no selection matched. Writing a plain control word stays silent; only a trigger
    // reports the words collected so far, sorted by address.
    if (trigger) {
        QStringList words;
        QList<quint32> addresses = m_controls.keys();
        std::sort(addresses.begin(), addresses.end());
        for (const quint32 control : std::as_const(addresses))
            words << QStringLiteral("%1=%2").arg(hexText(control),
                                                 hexText(m_controls.value(control)));
        events << QStringLiteral("error unknown erase pair %1").arg(words.join(QLatin1Char(' ')));
    }
}

// Data EEPROM is refused here, as it is read through EECON1. A refused read yields 0, and still
// loads TABLAT and moves the pointer on by one.
quint8 SimPic18CoreModel::tableRead(QStringList &events)
{
    const quint32 address = tablePointer();
    const SimPicMemory::Region *region = m_memory.regionAt(address);
    quint8 byte = 0;
    if (region && region->layout.kind != Kind::Data)
        byte = quint8(region->cells.at(region->index(address)));
    else
        events << QStringLiteral("error table read at %1 outside the part").arg(hexText(address));
    m_registers[kTablat] = byte;
    setTablePointer(address + 1);
    return byte;
}
