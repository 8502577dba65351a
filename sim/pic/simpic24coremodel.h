#pragma once

#include "simicspmodel.h"
#include "simpicmemory.h"
#include "simpicpartconfig.h"

#include <QHash>
#include <QMap>

#include <optional>

// The PIC24/dsPIC part that is programmed through its own CPU: the probe shifts 24-bit
// instructions in (SIX, command 0 of the command-set file) and the part executes them; a
// register-out unit (command 1) shifts its VISI register back as the item `00 lo hi 00`.
//
// CPU state: W0-W15 mapped at data addresses 0x0000-0x001F (table reads and the latch loads
// move data through them by address), the carry of SR, the special function registers of the
// part's register map and data RAM. The instructions executed are the forms the programming
// algorithms use: NOP, GOTO, MOV #k16,Wd, MOV Ws,f, MOV f,Wd, CLR Wd, BSET/BCLR f,#b, BTSC f,#b,
// ADD Wb,Ws,Wd, INC f, MOV Ws,Wd with indirect modes and the table reads and writes (word and
// byte forms; modes Wn, [Wn], [Wn--], [Wn++], [--Wn], [++Wn]). Any other word is logged as
// unsupported and ignored.
//
// Program space holds 24-bit words at even addresses. Table writes go to write latches keyed by
// their program address; BSET NVMCON,#15 (after the NVMKEY writes 0x55 then 0xAA) runs the NVM
// operation NVMCON selects, at once or after a number of NVMCON reads (a busy part). Programming
// ANDs into the cells; configuration registers take the latched word.
//
// Not thread-safe on its own: the port that owns it serialises calls.
class SimPic24CoreModel : public SimIcspModel
{
public:
    // Data addresses of one register map.
    struct RegisterMap
    {
        quint16 tblpag = 0;
        quint16 nvmcon = 0;
        quint16 nvmadr = 0;
        quint16 nvmadru = 0;
        quint16 nvmkey = 0;
        quint16 visi = 0;
    };
    static constexpr quint16 kSr = 0x0042;

    explicit SimPic24CoreModel(const SimPicPartConfig &config);

    quint32 command(quint8 code, std::optional<quint32> value, int width,
                    QStringList &events) override;
    void resetPulse(QStringList &events) override;
    void leaveProgramMode() override;
    SimPicMemory &memory() override { return m_memory; }

    static bool mapFor(const QString &name, RegisterMap &out);
    const RegisterMap &registerMap() const { return m_map; }

    quint16 w(int index) const { return readData(quint16(2 * index)); }
    quint16 dataWord(quint16 address) const { return readData(address); }
    quint32 programCounter() const { return m_pc; }
    QVector<quint32> cells(SimPicPartConfig::RegionKind kind) const { return m_memory.cells(kind); }
    void setCells(SimPicPartConfig::RegionKind kind, const QVector<quint32> &cells)
    {
        m_memory.setCells(kind, cells);
    }
    // Fault: the next NVM operations stay busy (WR set) for this many reads of NVMCON; a
    // negative count keeps them busy for ever.
    void setBusyPolls(int polls) { m_busyPolls = polls; }
    // Fault: the next time the cell at `address` is programmed, bit 0 of what it holds then is
    // flipped (a word written wrong).
    void corruptNextWriteAt(quint32 address) { m_corruptAt = address; }

private:
    enum class Width { Word, Byte };

    void execute(quint32 word, QStringList &events);
    bool bitOperation(quint32 word, QStringList &events);
    bool moveOperation(quint32 word, QStringList &events);
    bool tableOperation(quint32 word, QStringList &events);
    // Effective address of an operand in mode `mode` on Wn, applying its pre/post step.
    quint16 operandAddress(int mode, int n, Width width, bool &isRegister);
    quint16 readOperand(int mode, int n, Width width);
    void writeOperand(int mode, int n, Width width, quint16 value);
    quint16 readData(quint16 address) const;
    quint16 readDataTracked(quint16 address, QStringList &events);
    void writeData(quint16 address, quint16 value, QStringList &events);
    void writeDataByte(quint16 address, quint8 value, QStringList &events);
    quint32 programAddress(quint16 offset) const;
    quint32 programWord(quint32 address, QStringList &events) const;
    void latch(quint32 address, quint32 value, quint32 keep);
    void startNvm(QStringList &events);
    void runNvm(quint16 operation, QStringList &events);
    void programLatches(bool replace, QStringList &events);
    void eraseAt(quint32 address, QStringList &events);

    SimPicPartConfig m_config;
    RegisterMap m_map;
    SimPicMemory m_memory;
    QHash<quint16, quint16> m_data; // even data address -> word (W registers, SFRs, RAM)
    QMap<quint32, quint32> m_latches; // program address -> latched 24-bit word
    quint32 m_lastLatched = 0; // program address of the last table write
    quint32 m_pc = 0;
    bool m_skipNext = false;
    int m_unlock = 0; // NVMKEY writes seen in order: 1 after 0x55, 2 after 0xAA
    int m_busyPolls = 0;
    std::optional<quint32> m_corruptAt;
    int m_pendingPolls = 0;
    bool m_pending = false;
    quint16 m_pendingOperation = 0;
};
