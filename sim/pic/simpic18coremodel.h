#pragma once

#include "simicspmodel.h"
#include "simpicmemory.h"
#include "simpicpartconfig.h"

#include <QHash>
#include <QMap>

// The PIC18 part that is programmed through its own CPU: the probe shifts 4-bit commands in, and
// the part executes the core instructions it is fed (MOVLW, MOVWF, MOVF f,W, BSF, BCF, NOP on the
// access bank), reads and writes memory through its table pointer, and runs its flash and EEPROM
// controller from EECON1. Any other instruction word is logged as unsupported and ignored.
//
// Command numbers of the command-set file: 0 core instruction, 1 shift out TABLAT, 3 table read
// with post-increment, 6 table write, 7 with post-increment by 2, 8 with post-increment by 2 and
// start of programming, 9 with start of programming. Data goes unshifted; a reading unit leaves
// its byte in byte 1 of the item.
//
// Table writes latch into the write buffer (program memory and user ID: low byte at TBLPTR, high
// byte at TBLPTR + 1) and a start programs the buffer, ANDing into the cells; in configuration
// space (EECON1 EEPGD and CFGS) a start writes the low byte at an even TBLPTR and the high byte
// at an odd one. A write to an erase-control register runs the erase the part configuration
// selects for the control words. EECON1: RD reads EEPROM[EEADR] into EEDATA; WR with WREN erases
// the row at TBLPTR when FREE is set, else writes EEDATA to EEPROM[EEADR]; RD, WR and FREE clear
// themselves.
//
// Memories are byte cells. Not thread-safe on its own: the port that owns it serialises calls.
class SimPic18CoreModel : public SimIcspModel
{
public:
    explicit SimPic18CoreModel(const SimPicPartConfig &config);

    quint32 command(quint8 code, std::optional<quint32> value, int width,
                    QStringList &events) override;
    void resetPulse(QStringList &events) override;
    void leaveProgramMode() override;
    SimPicMemory &memory() override { return m_memory; }

    quint32 tablePointer() const;
    quint8 registerValue(quint8 address) const { return m_registers.value(address); }
    QVector<quint32> cells(SimPicPartConfig::RegionKind kind) const { return m_memory.cells(kind); }
    void setCells(SimPicPartConfig::RegionKind kind, const QVector<quint32> &cells)
    {
        m_memory.setCells(kind, cells);
    }
    bool flipBit(quint32 address, int bit) { return m_memory.flipBit(address, bit); }

private:
    void execute(quint16 word, QStringList &events);
    void writeRegister(quint8 address, quint8 value, QStringList &events);
    void runController(QStringList &events);
    void eraseRow(QStringList &events);
    void tableWrite(quint16 word, bool increment, bool start, QStringList &events);
    void programBuffer(QStringList &events);
    void controlWritten(quint32 address, quint16 word, QStringList &events);
    quint8 tableRead(QStringList &events);
    void setTablePointer(quint32 address);
    bool isControlAddress(quint32 address) const;
    SimPicMemory::Region *eeprom(QStringList &events);

    SimPicPartConfig m_config;
    SimPicMemory m_memory;
    quint8 m_w = 0;
    QHash<quint8, quint8> m_registers; // access-bank address -> value
    QMap<quint32, quint8> m_writeBuffer; // address -> latched byte
    QHash<quint32, quint32> m_controls; // erase-control address -> last word
    quint8 m_eecon1;
    quint8 m_eeadr;
    quint8 m_eedata;
};
