#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <optional>

class SimAvrChip;

// The instructions a stopped AVR core executes for its debugger (debugWIRE 0x23/0x33, JTAG OCD
// instruction 0xA), decoded from the standard encodings: LDI, MOV, MOVW, ADIW (with its SREG
// flags), IN, OUT, LD Rd,Z, LD Rd,Z+, ST Z,Rr, ST Y,Rr, SPM, IJMP and WDR; every other word does
// nothing.
// They reach the core's registers and the data space: r0..r31 at 0x00-0x1F, the I/O registers at
// 0x20-0x5F (SP and SREG are the core's; EEPROM control, SPMCSR and the debug data register act
// as the part's do), SRAM above.
//
// Executed instructions do not move the PC, except IJMP (PC := Z + 5), so that a debugger's
// "Z = PC - 5, IJMP" lands on the PC it meant.
// Not thread-safe: its owner serialises the calls.
class SimAvrDebugExecutor
{
public:
    // I/O addresses (0x00-0x3F) of the registers the part places differently.
    struct IoMap
    {
        quint8 eecr = 0x1F;
        quint8 eedr = 0x20;
        quint8 eearl = 0x21;
        quint8 eearh = 0x22;
    };
    static constexpr quint8 kDebugData = 0x31; // OCDR / DWDR
    static constexpr quint8 kSpmcsr = 0x37;
    static constexpr quint8 kSpl = 0x3D;
    static constexpr quint8 kSph = 0x3E;
    static constexpr quint8 kSreg = 0x3F;
    static constexpr quint32 kIoBase = 0x20;
    static constexpr quint32 kSramBase = 0x60;

    SimAvrDebugExecutor(SimAvrChip &chip, const IoMap &io);

    // Executes one word. With `deferSpm` an SPM is only noted, for performSpm.
    void execute(quint16 word, bool deferSpm = false);
    bool spmPending() const { return m_spmPending; }
    // Carries out the flash operation SPMCSR selects at Z: 0x03 page erase, 0x01 page-buffer
    // fill with r1:r0, 0x05 page write, 0x11 read-while-write section enabled again. SPMCSR
    // reads clear once done.
    void performSpm();

    // The data space as LD and ST see it.
    quint8 load(quint32 address);
    void store(quint32 address, quint8 value);

    // `in rX, debug data` waits for a byte from the debugger (debugWIRE: the next line byte).
    bool awaitsDebugData() const { return m_awaitingRegister.has_value(); }
    void debugDataIn(quint8 value);
    // Bytes `out debug data, rX` produced, oldest first; taking them empties the list.
    QList<quint8> takeDebugData();

    quint8 io(quint8 address) const { return quint8(m_io.at(address & 0x3F)); }
    void setIo(quint8 address, quint8 value) { m_io[address & 0x3F] = char(value); }

private:
    quint16 z() const;
    quint8 ioRead(quint8 address);
    void ioWrite(quint8 address, quint8 value);

    SimAvrChip &m_chip;
    IoMap m_map;
    QByteArray m_io;
    QByteArray m_sram;
    bool m_spmPending = false;
    bool m_masterWriteEnabled = false;
    std::optional<int> m_awaitingRegister;
    QList<quint8> m_debugData;
};
