/*
 * Turns debugger operations into DP and AP transfers on the target's debug port. AP accesses first
 * set the bank in SELECT; memory accesses build on them through CSW, TAR and DRW, and core
 * registers and flash programming build on memory accesses. CSW and TAR stay as the last helper
 * left them, and sticky errors are not cleared here, so a test that uses the AP directly must set
 * or clear them itself. Debug power must be up before any AP access.
 */
#pragma once

#include "simarmdebugport.h"
#include "simarmtarget.h"
#include "simcortexmcore.h"
#include "simflashcontroller.h"
#include "simpartdescription.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

// Drives a simulated target the way a debugger does, through DP and AP register transfers, so
// that tests of the core and the flash see it only through the debug port.
class SimTestDebugger
{
public:
    // Ends the test process through qFatal when the part cannot be loaded, so callers need no
    // check.
    static SimPartDescription loadPart(const QString &name)
    {
        SimPartDescription part;
        QString error;
        if (!SimPartDescription::fromFile(
                    QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/parts/%1.json").arg(name), part,
                    &error))
            qFatal("part %s: %s", qPrintable(name), qPrintable(error));
        return part;
    }

    static QByteArray loadFile(const QString &relativePath)
    {
        QFile file(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/") + relativePath);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot open %s", qPrintable(relativePath));
        return file.readAll();
    }

    explicit SimTestDebugger(SimArmTarget &target)
        : m_target(target)
        , m_dp(target.debugPort())
    { }

    quint8 dpRead(quint8 a, quint32 &value) { return m_dp.transfer(false, a, true, value); }
    quint8 dpWrite(quint8 a, quint32 value) { return m_dp.transfer(false, a, false, value); }
    quint8 apRead(quint8 reg, quint32 &value)
    {
        // SELECT keeps the AP number in bits 31:24 and takes the bank from the register's high
        // nibble: 0xFC becomes bank 0xF0 and address 0xC.
        dpWrite(0x8, (m_dp.select() & 0xFF000000) | (reg & 0xF0));
        return m_dp.transfer(true, reg & 0xC, true, value);
    }
    quint8 apWrite(quint8 reg, quint32 value)
    {
        dpWrite(0x8, (m_dp.select() & 0xFF000000) | (reg & 0xF0));
        return m_dp.transfer(true, reg & 0xC, false, value);
    }

    bool powerUp()
    {
        // Bits 28 and 30 request debug and system power; bits 29 and 31 acknowledge them. The
        // status is read just once, so a configured power-up delay makes this return false.
        dpWrite(0x4, 0x50000000);
        quint32 ctrlStat = 0;
        dpRead(0x4, ctrlStat);
        return (ctrlStat & 0xA0000000) == 0xA0000000;
    }

    quint8 write32(quint32 address, quint32 value)
    {
        // CSW 0x23000052 selects 32-bit accesses with single auto-increment.
        apWrite(0x00, 0x23000052);
        apWrite(0x04, address);
        return apWrite(0x0C, value);
    }
    quint32 read32(quint32 address, quint8 *ack = nullptr)
    {
        apWrite(0x00, 0x23000052);
        apWrite(0x04, address);
        quint32 value = 0;
        const quint8 a = apRead(0x0C, value);
        if (ack)
            *ack = a;
        return value;
    }
    void writeBytes(quint32 address, const QByteArray &data)
    {
        apWrite(0x00, 0x23000050);
        for (int i = 0; i < data.size(); ++i) {
            // TAR is set again for each byte, so the wrap of the auto-increment cannot affect long
            // ranges.
            apWrite(0x04, address + quint32(i));
            // The byte travels on the lane its address picks: at an address ending in 3 it is
            // shifted left by 24.
            apWrite(0x0C, quint32(quint8(data[i])) << (8 * ((address + quint32(i)) & 3)));
        }
    }
    QByteArray readBytes(quint32 address, int length)
    {
        QByteArray out;
        apWrite(0x00, 0x23000050);
        for (int i = 0; i < length; ++i) {
            apWrite(0x04, address + quint32(i));
            quint32 v = 0;
            apRead(0x0C, v);
            out.append(char(v >> (8 * ((address + quint32(i)) & 3))));
        }
        return out;
    }

    quint32 dhcsr() { return read32(SimCortexMCore::kDhcsr); }
    void writeDhcsr(quint32 value) { write32(SimCortexMCore::kDhcsr, value); }
    // DHCSR accepts a write only with the key 0xA05F in its upper half; the low bits are C_HALT
    // and C_DEBUGEN.
    void halt() { writeDhcsr(0xA05F0003); }
    void run()
    {
        // DFSR bits clear on writing 1, so earlier halt reasons are gone before the core resumes.
        write32(SimCortexMCore::kDfsr, 7);
        writeDhcsr(0xA05F0001);
    }
    // A register through DCRSR/DCRDR, polling S_REGRDY as a debugger must.
    quint32 readRegister(quint32 regsel)
    {
        write32(SimCortexMCore::kDcrsr, regsel);
        for (int poll = 0; poll < 10 && !(dhcsr() & SimCortexMCore::kSRegRdy); ++poll) { }
        return read32(SimCortexMCore::kDcrdr);
    }
    void writeRegister(quint32 regsel, quint32 value)
    {
        // The value goes first, because the DCRSR write with bit 16 set starts the copy into the
        // register.
        write32(SimCortexMCore::kDcrdr, value);
        write32(SimCortexMCore::kDcrsr, regsel | 0x10000);
    }

    // Runs packets until the core halts or the budget is spent; true when halted.
    bool runUntilHalted(int packets = 200)
    {
        for (int i = 0; i < packets; ++i) {
            // Checked before advancing, so a core that is already halted is not run any further.
            if (dhcsr() & SimCortexMCore::kSHalt)
                return true;
            m_target.advance();
        }
        return dhcsr() & SimCortexMCore::kSHalt;
    }

    // Programs flash through its controller, page by page, from a staging area in RAM.
    void programFlash(quint32 address, const QByteArray &data)
    {
        const quint32 staging = m_target.part().ram.first().base + 0x1000;
        const quint32 fc = m_target.part().flashControllerBase;
        const quint32 page = m_target.part().flashPageSize;
        write32(fc + SimFlashController::Key, SimFlashController::kKey1);
        write32(fc + SimFlashController::Key, SimFlashController::kKey2);
        for (quint32 offset = 0; offset < quint32(data.size()); offset += page) {
            QByteArray chunk = data.mid(int(offset), int(page));
            // Fills a short last page with 0xFF, the erased value. With 256-byte pages, 1500 bytes
            // leave 220 for the sixth page and 36 bytes of filler.
            chunk.append(QByteArray(int(page) - chunk.size(), char(0xFF)));
            writeBytes(staging, chunk);
            write32(fc + SimFlashController::Src, staging);
            write32(fc + SimFlashController::Addr, address + offset);
            write32(fc + SimFlashController::Len, page);
            // The command goes last, since it acts on the source, address and length set before
            // it.
            write32(fc + SimFlashController::Cmd, SimFlashController::ProgramPage);
        }
    }

private:
    SimArmTarget &m_target;
    SimArmDebugPort &m_dp;
};

// Little-endian bytes of Thumb halfwords, for code fixtures.
inline QByteArray thumb(std::initializer_list<quint16> halfwords)
{
    QByteArray out;
    for (quint16 h : halfwords) {
        // Low byte first, so 0xBE00 becomes 00 BE.
        out.append(char(h & 0xFF));
        out.append(char(h >> 8));
    }
    return out;
}

inline QByteArray word(quint32 value)
{
    QByteArray out(4, 0);
    qToLittleEndian(value, out.data());
    return out;
}
