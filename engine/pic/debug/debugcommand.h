#pragma once

#include "base/brisktapcore_global.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

class PicDeviceInfo;
class Qforgedap;

// The byte protocol of the on-chip debug executive of PIC10/12/16/18, PIC24 and dsPIC parts.
// While the core is halted the executive listens on the ICSP clock and data lines; every command
// is one extended transfer of width 1: the sync byte 0xA5 (answered 0x5A), the command code and
// its parameters, then the answer bytes. Memory data follows as one 8-bit transfer block.
//
// The families differ by their code tables (Debug16F, Debug18FK), by the number of program-memory
// address bytes and by the PC answer. Statuses: 0 success, 1 an executive failure (no or a wrong
// sync answer, a wrong answer length, a command the family lacks, a request the fields cannot
// carry), anything else the probe transfer's own status.
//
// Halt and the halt state go by the probe's pins, not by bytes.
class BRISKTAP_CORE_EXPORT DebugCommand
{
public:
    // Indexes of the code table.
    enum Code {
        ReadVersion = 0,
        ReadPc = 1,
        QueryBlock = 2,
        Unused = 3,
        ReadData = 4,
        ReadDebugRam = 5,
        WriteData = 6,
        WriteDebugRam = 7,
        RunCommand = 8,
        ReadEeprom = 9,
        WriteEeprom = 10,
        ReadFlash = 11,
        WriteFlash = 12,
        EraseRow = 13,
        SetPcCommand = 14,
        CodeCount = 15,
    };
    static constexpr uint8_t kNoCode = 0xFF;
    static constexpr uint8_t kStepFlag = 0x20;

    explicit DebugCommand(PicDeviceInfo *device);
    virtual ~DebugCommand();
    DebugCommand(const DebugCommand &) = delete;
    DebugCommand &operator=(const DebugCommand &) = delete;

    // Erases the erase row that holds the address.
    virtual int eraseSector(uint32_t address);
    // Removes the sync answer from the front of `answer`: true when it is the expected one.
    virtual bool checkSync(QByteArray &answer);
    virtual int readExecutiveVersion(uint8_t *major, uint8_t *minor);
    // Shift-engine configuration for the executive's byte exchanges; the outcome is not used.
    virtual void configureIcsp(uint8_t instructionLength, uint8_t dataLength, uint16_t parameter1,
                               uint16_t parameter2, uint8_t extra1, uint8_t extra2);
    // Runs (flags bit 5: one instruction; bit 6: peripherals frozen while halted).
    virtual int run(uint8_t flags);
    virtual int halt();
    virtual int isHalted(uint8_t *halted);
    // The address of the executive's saved-register block.
    virtual int queryWord(uint16_t *value);
    virtual int readPC(uint32_t *pc) = 0;
    // Memory kinds: 0 data, 1 EEPROM, 2 program flash (address units), 3 debug-executive RAM.
    virtual int readMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind);
    virtual int writeMemory(uint8_t kind, uint32_t address, const QByteArray &data);

    void setProtocol(Qforgedap *protocol) { m_protocol = protocol; }
    int setPC(uint32_t pc);
    // One erase row of flash from its start; empty when the read fails or rows are unusable.
    QByteArray readSector(uint32_t address);
    // Erases the row and writes `data`, which must be exactly one row.
    int writeSector(uint32_t address, const QByteArray &data);

    uint32_t getPcStep() const { return m_pcStep; }
    uint16_t getBreakpointWord() const { return m_breakpointWord; }
    uint32_t eraseRowSize() const { return m_eraseRowSize; }
    uint32_t wordWidth() const { return m_wordWidth; }
    // Whether the erase row is a whole power of two of address units, so that rows align.
    bool rowsUsable() const;
    // Why flash writes are refused when the rows are not usable.
    QString rowRefusal() const;
    // Address units of one erase row.
    uint32_t eraseRowWords() const { return m_eraseRowWords; }

protected:
    // One command: sync, the bytes out, then `reads` bytes in. `answer` gets every answer byte,
    // the sync answer first.
    int exchange(const QByteArray &out, int reads, QByteArray &answer);
    uint8_t code(int index) const { return m_codes[index]; }
    // The family's code table, program-address bytes and breakpoint word.
    void setFamily(const uint8_t (&codes)[CodeCount], uint32_t addressBytes,
                   uint16_t breakpointWord);
    // The PC command: `count` answer bytes after the sync, exactly.
    int readPcAnswer(int count, QByteArray &answer);
    void logPc(uint32_t pc) const;

    uint8_t m_codes[CodeCount];
    Qforgedap *m_protocol = nullptr;
    uint32_t m_eraseRowSize = 0;
    uint32_t m_eraseRowWords = 0;
    uint32_t m_wordWidth = 1;
    uint32_t m_writeBufferSize = 0;
    uint32_t m_addressBytes = 2;
    uint32_t m_pcStep = 2;
    uint16_t m_breakpointWord = 0;
    uint8_t m_syncValue = 0x5A;
    uint8_t m_syncMask = 0xFF;

private:
    // One command without answer bytes: its status, 1 when the sync answer is missing or wrong.
    int sendChecked(const QByteArray &out);
    int memoryHeader(uint32_t address, uint32_t length, uint8_t code, uint8_t kind);
    uint8_t readCode(uint8_t kind) const;
    uint8_t writeCode(uint8_t kind) const;
    uint32_t alignToRow(uint32_t address) const;
};
