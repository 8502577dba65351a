#pragma once

#include "base/halvanetypes.h"
#include "pic/common/programminginterfacepic8.h"

#include <QSharedPointer>

class MemorySection;
class ProtocolTransfer1;

// PIC18 programming through the part's own CPU, type 4: the probe shifts 4-bit commands in, and
// most work is done by feeding the part single core instructions (MOVLW, MOVWF, MOVF, BSF, BCF,
// NOP) that load the table pointer, set bits of EECON1 and move data through the EEPROM
// registers, and by table reads and table writes. The command-set file gives the command codes
// by number, the addresses of EECON1, EEADRL and EEDATA, the erase times and the bulk-erase
// option word.
//
// Every instruction and table command goes into one long-lived transfer (no start bit, 16-bit
// data) that flushQueue sends; each flush hands back only the replies of its own requests. A
// flush that fails drops what it carried, so the next operation sends nothing stale.
//
// The variants _1 (type 7, erase through the erase-control registers) and _2 (type 6,
// configuration words in the last program row) derive from it.
class BRISKTAP_CORE_EXPORT ProgInterfaceCoreInstruction : public ProgrammingInterfacePic8
{
    Q_OBJECT
public:
    // The command numbers of the command-set file.
    enum CommandNumber : int {
        CoreInstruction = 0,
        ShiftOutLatch = 1,
        TableReadIncrement = 3,
        TableWrite = 6,
        TableWriteIncrement = 7,
        TableWriteIncrementStart = 8,
        TableWriteStart = 9,
    };
    // Requests of the probe's shift engine.
    static constexpr uint8_t kCommandRead = 10;
    static constexpr uint8_t kCommandData = 12;
    static constexpr uint8_t kProgrammingHold = 13;
    static constexpr uint8_t kWait = 29;
    // Access-bank addresses of the table pointer (upper, high, low byte) and the table latch.
    static constexpr uint8_t kTblptrU = 0xF8;
    static constexpr uint8_t kTblptrH = 0xF7;
    static constexpr uint8_t kTblptrL = 0xF6;
    static constexpr uint8_t kTablat = 0xF5;

    ProgInterfaceCoreInstruction(PicDeviceInfo *deviceInfo, QObject *parent = nullptr);

    void configureProtocol() override;
    QByteArray readWords(uint32_t byteCount) override;
    int bulkErase() override;
    int eraseSection(uint32_t sectionType) override;
    int setAddress(uint32_t address) override;
    int eraseChip() override;
    int eraseRow(uint32_t address) override;
    int writeConfig(MemoryBuffer *buffer) override;
    int readEeprom(MemoryBuffer *buffer) override;
    QByteArray readBytes(uint32_t address, uint32_t length) override;
    int writeEeprom(const QByteArray &data) override;
    int writeBuffer(MemoryBuffer *buffer, bool jumpArea) override;
    int writeUserId(MemoryBuffer *buffer) override;
    int writeWords(MemoryBuffer *buffer) override;
    int flushQueue(QByteArray *reply = nullptr) override;
    int writeBlock(const QList<uint16_t> &block) override;
    virtual void addPostWriteWait();

    // Building blocks: each adds to the current transfer.
    void addInstruction(uint16_t word);
    void addWait(uint32_t milliseconds);
    void addNops(int count);
    void setTablePointer(uint32_t address);
    void tableWriteAt(uint32_t address, uint16_t word);
    void addTableWrite(uint16_t word, bool postIncrement, bool startProgramming);
    void addBlockTableWrites(const QList<uint16_t> &block);
    void selectConfigurationSpace();
    void selectDataEeprom();
    void enableWrites();
    void setEepromAddress(uint32_t address);
    void addEepromRead();

    static uint16_t movlw(uint8_t k) { return uint16_t(0x0E00 | k); }
    static uint16_t movwf(uint8_t f) { return uint16_t(0x6E00 | f); }
    static uint16_t movfToW(uint8_t f) { return uint16_t(0x5000 | f); }
    static uint16_t bsf(uint8_t f, int bit) { return uint16_t(0x8000 | bit << 9 | f); }
    static uint16_t bcf(uint8_t f, int bit) { return uint16_t(0x9000 | bit << 9 | f); }
    static constexpr uint16_t kNop = 0x0000;

protected:
    QList<int> requiredCommands() const override;
    uint8_t code(int number) const;
    const MemorySection *section(MemoryTypes type) const;
    uint32_t sectionStart(MemoryTypes type) const;
    void addHold(uint32_t milliseconds);

    uint32_t m_tablePointer = 0;
    uint8_t m_programmingTime = 1; // milliseconds
    uint8_t m_configurationTime = 5; // milliseconds
    uint16_t m_bulkEraseOption;
    uint32_t m_bulkEraseTime; // milliseconds
    uint32_t m_rowEraseTime; // milliseconds
    uint8_t m_eeadrl;
    uint8_t m_eecon1;
    uint8_t m_eedata;

private:
    // The debug area the chip erase clears row by row, or null when the map has none.
    const MemorySection *executiveArea() const;

    QSharedPointer<ProtocolTransfer1> m_transfer;
    bool m_pending = false; // requests wait in m_transfer
};
