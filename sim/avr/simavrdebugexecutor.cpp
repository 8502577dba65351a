/*
 * Carries out single AVR instruction words handed in by a caller, working on the chip's shared
 * core, flash and EEPROM; the PC moves only for IJMP. execute decodes the word, and register, I/O
 * and RAM accesses share one data space in which some I/O writes start EEPROM work or queue debug
 * data. A byte for a pending IN arrives through debugDataIn, and bytes sent out collect until
 * takeDebugData. SPM takes effect in performSpm, at once or when the caller gets to it.
 */
#include "simavrdebugexecutor.h"

#include "simavrchip.h"

namespace {
constexpr quint16 kSpm = 0x95E8;
constexpr quint16 kIjmp = 0x9409;
constexpr quint16 kWdr = 0x95A8;
// PC := Z + this for an executed IJMP.
constexpr quint32 kIjmpOffset = 5;

// EECR bits.
constexpr quint8 kEere = 0x01;
constexpr quint8 kEepe = 0x02;
constexpr quint8 kEempe = 0x04;

// SPMCSR operations.
constexpr quint8 kSpmBufferFill = 0x01;
constexpr quint8 kSpmPageErase = 0x03;
constexpr quint8 kSpmPageWrite = 0x05;
constexpr quint8 kSpmRwwEnable = 0x11;

// SREG bits.
constexpr quint8 kCarry = 0x01;
constexpr quint8 kZero = 0x02;
constexpr quint8 kNegative = 0x04;
constexpr quint8 kOverflow = 0x08;
constexpr quint8 kSign = 0x10;

constexpr int kDataSpace = 0x10000;

int d5(quint16 word)
{
    return (word >> 4) & 0x1F;
}
// The fifth bit of the source register sits apart, in bit 9: 0x2E0F gives 15 | 16 = r31, while d5
// reads r0 from the same word.
int r5(quint16 word)
{
    return (word & 0x0F) | ((word >> 5) & 0x10);
}
// Bits 9 and 10 are the top two of the six address bits, so 0xBE07 gives 0x30 | 0x07 = 0x37. The
// result stays below 0x40, the size of m_io.
quint8 ioAddress(quint16 word)
{
    return quint8((word & 0x0F) | ((word >> 5) & 0x30));
}
} // namespace

// The RAM array reaches from kSramBase to the top of the 16-bit data space, so load and store need
// no bounds check once the address is masked.
SimAvrDebugExecutor::SimAvrDebugExecutor(SimAvrChip &chip, const IoMap &io)
    : m_chip(chip)
    , m_map(io)
    , m_io(0x40, char(0))
    , m_sram(kDataSpace - int(kSramBase), char(0))
{ }

quint16 SimAvrDebugExecutor::z() const
{
    SimAvrCore &core = m_chip.core();
    return quint16(core.reg(30) | core.reg(31) << 8);
}

void SimAvrDebugExecutor::execute(quint16 word, bool deferSpm)
{
    SimAvrCore &core = m_chip.core();
    if ((word & 0xF000) == 0xE000) { // LDI
        core.setReg(16 + ((word >> 4) & 0x0F), quint8(((word >> 4) & 0xF0) | (word & 0x0F)));
    } else if ((word & 0xFC00) == 0x2C00) { // MOV
        core.setReg(d5(word), core.reg(r5(word)));
    } else if ((word & 0xFF00) == 0x0100) { // MOVW
        // The fields number register pairs: 0x01CF copies r31:r30 to r25:r24.
        const int d = ((word >> 4) & 0x0F) * 2;
        const int r = (word & 0x0F) * 2;
        core.setReg(d, core.reg(r));
        core.setReg(d + 1, core.reg(r + 1));
    } else if ((word & 0xFF00) == 0x9600) { // ADIW
        // Two bits pick the pair from r24, r26, r28 or r30 and six bits hold the constant: 0x9632
        // adds 2 to r31:r30.
        const int d = 24 + ((word >> 4) & 0x03) * 2;
        const quint16 before = quint16(core.reg(d) | core.reg(d + 1) << 8);
        const quint16 after = quint16(before + (((word >> 2) & 0x30) | (word & 0x0F)));
        core.setReg(d, quint8(after));
        core.setReg(d + 1, quint8(after >> 8));
        const bool rdh7 = before & 0x8000;
        const bool r15 = after & 0x8000;
        quint8 sreg = core.sreg() & ~(kCarry | kZero | kNegative | kOverflow | kSign);
        // Flags follow from the top bit before and after: 0x7FFF + 1 sets overflow and negative
        // and leaves sign clear, while 0xFFFF + 1 sets carry and zero.
        const bool overflow = !rdh7 && r15;
        sreg |= (overflow ? kOverflow : 0) | (r15 ? kNegative : 0) | (after == 0 ? kZero : 0)
                | (!r15 && rdh7 ? kCarry : 0) | ((r15 != overflow) ? kSign : 0);
        core.setSreg(sreg);
    } else if ((word & 0xF800) == 0xB000) { // IN
        const quint8 address = ioAddress(word);
        // The byte comes from outside, so only the target register is noted here and debugDataIn
        // fills it later.
        if (address == kDebugData)
            m_awaitingRegister = d5(word);
        else
            core.setReg(d5(word), ioRead(address));
    } else if ((word & 0xF800) == 0xB800) { // OUT
        ioWrite(ioAddress(word), core.reg(d5(word)));
    } else if ((word & 0xFE0F) == 0x8000) { // LD Rd, Z
        core.setReg(d5(word), load(z()));
    } else if ((word & 0xFE0F) == 0x9001) { // LD Rd, Z+
        // Z is taken before the load, which may itself overwrite r30 or r31; the increment starts
        // from the old address and wraps from 0xFFFF to 0.
        const quint16 at = z();
        core.setReg(d5(word), load(at));
        core.setReg(30, quint8(at + 1));
        core.setReg(31, quint8((at + 1) >> 8));
    } else if ((word & 0xFE0F) == 0x8200) { // ST Z, Rr
        store(z(), core.reg(d5(word)));
    } else if ((word & 0xFE0F) == 0x8208) { // ST Y, Rr
        store(quint16(core.reg(28) | core.reg(29) << 8), core.reg(d5(word)));
    } else if (word == kSpm) {
        m_spmPending = true;
        if (!deferSpm)
            performSpm();
    } else if (word == kIjmp) {
        // With Z at 0x0100 the PC becomes word 0x0105, wrapped to the flash size by setPc.
        core.setPc(z() + kIjmpOffset);
    } else if (word == kWdr) {
        // The watchdog is not modelled.
    }
}

// Z, r0, r1 and SPMCSR are read when this runs, not when the SPM was decoded, so after a deferred
// SPM they must still hold its operands.
void SimAvrDebugExecutor::performSpm()
{
    m_spmPending = false;
    SimAvrMemory &flash = m_chip.memory(SimAvrChip::Memory::Flash);
    // Bit 0 is dropped so that r0 goes to the even byte of the word and r1 to the odd one.
    const quint32 address = z() & ~1u;
    const quint8 operation = io(kSpmcsr);
    SimAvrCore &core = m_chip.core();
    switch (operation) {
    case kSpmBufferFill:
        flash.loadBuffer(address, core.reg(0));
        flash.loadBuffer(address + 1, core.reg(1));
        break;
    case kSpmPageErase:
        // Any address within a page selects that page; one outside flash erases nothing and leaves
        // no log entry.
        if (flash.contains(address)) {
            flash.erasePage(flash.pageStart(address));
            m_chip.log(QStringLiteral("erase page"), flash.pageStart(address));
        }
        break;
    case kSpmPageWrite:
        if (flash.contains(address) && flash.hasBufferedPage()) {
            flash.writeBuffer(flash.pageStart(address), false);
            m_chip.log(QStringLiteral("write page"), flash.pageStart(address));
        } else {
            m_chip.log(QStringLiteral("write page"), flash.pageStart(address), true,
                       QStringLiteral("nothing loaded, or outside flash"));
        }
        break;
    case kSpmRwwEnable:
    default:
        break;
    }
    // Each SPM uses up its operation, so SPMCSR has to be written again before the next one, even
    // between two buffer fills.
    setIo(kSpmcsr, 0);
}

// Low addresses are the registers, then I/O, then RAM. Reading kDebugData this way returns the
// stored byte at once; only an IN waits for one.
quint8 SimAvrDebugExecutor::load(quint32 address)
{
    address &= 0xFFFF;
    if (address < kIoBase)
        return m_chip.core().reg(int(address));
    if (address < kSramBase)
        return ioRead(quint8(address - kIoBase));
    return quint8(m_sram.at(int(address - kSramBase)));
}

void SimAvrDebugExecutor::store(quint32 address, quint8 value)
{
    address &= 0xFFFF;
    if (address < kIoBase)
        m_chip.core().setReg(int(address), value);
    else if (address < kSramBase)
        ioWrite(quint8(address - kIoBase), value);
    else
        m_sram[int(address - kSramBase)] = char(value);
}

// SP and SREG live in the core, where the debug fronts see them too, so m_io holds no valid copy
// of them.
quint8 SimAvrDebugExecutor::ioRead(quint8 address)
{
    SimAvrCore &core = m_chip.core();
    switch (address) {
    case kSpl:
        return quint8(core.sp());
    case kSph:
        return quint8(core.sp() >> 8);
    case kSreg:
        return core.sreg();
    default:
        return io(address);
    }
}

void SimAvrDebugExecutor::ioWrite(quint8 address, quint8 value)
{
    SimAvrCore &core = m_chip.core();
    if (address == kSpl) {
        // Each half of SP is replaced alone; between the two writes SP mixes old and new bytes.
        core.setSp(quint16((core.sp() & 0xFF00) | value));
    } else if (address == kSph) {
        core.setSp(quint16((core.sp() & 0x00FF) | value << 8));
    } else if (address == kSreg) {
        core.setSreg(value);
    } else if (address == kDebugData) {
        setIo(address, value);
        m_debugData.append(value);
    } else if (address == m_map.eecr) {
        SimAvrMemory &eeprom = m_chip.memory(SimAvrChip::Memory::Eeprom);
        const quint32 at = quint32(io(m_map.eearl) | io(m_map.eearh) << 8);
        // The read completes within this write, so EEDR holds the byte for the very next IN.
        if (value & kEere)
            setIo(m_map.eedr, eeprom.read(at));
        // Programming needs an earlier EECR write to have armed it: 0x04 and then 0x02 programs
        // the byte, while 0x06 on its own neither programs nor arms.
        if ((value & kEepe) && m_masterWriteEnabled && eeprom.contains(at)) {
            // Erase and write at once: EEPE reads clear again straight away.
            eeprom.program(at, io(m_map.eedr), true);
            m_chip.log(QStringLiteral("write EEPROM byte"), at);
        }
        // Every EECR write sets this afresh, so any other EECR write after 0x04 disarms it again.
        m_masterWriteEnabled = (value & kEempe) && !(value & kEepe);
        setIo(address, quint8(value & ~(kEere | kEepe | kEempe)));
    } else {
        setIo(address, value);
    }
}

// A byte that no IN is waiting for is dropped, and one byte completes one IN.
void SimAvrDebugExecutor::debugDataIn(quint8 value)
{
    if (m_awaitingRegister)
        m_chip.core().setReg(*m_awaitingRegister, value);
    m_awaitingRegister.reset();
}

// The swap hands over the queued bytes in the order written and leaves the queue empty, so no byte
// is delivered twice.
QList<quint8> SimAvrDebugExecutor::takeDebugData()
{
    QList<quint8> data;
    data.swap(m_debugData);
    return data;
}
