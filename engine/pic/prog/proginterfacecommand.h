#pragma once

#include "base/halvanetypes.h"
#include "pic/common/programminginterfacepic8.h"

#include <QSharedPointer>

class ProtocolTransfer1;

// PIC10/12/16/18 programming through the numbered commands of the device's command-set file,
// type 1: 6-bit commands with 14-bit data framed in 16 bits (a start bit in front), the address
// pointer set by a reset-address or load-configuration command and a block of increments, writes
// latched word by word and burnt in by begin-programming. The other command-set types derive
// from it and replace what differs.
//
// Requests (of ProtocolTransfer1 and ProtocolTransferBlock): 8 a command alone, 10 a command and
// a word read back, 12 a command and a data word, 29 a wait of the given microseconds.
class BRISKTAP_CORE_EXPORT ProgInterfaceCommand : public ProgrammingInterfacePic8
{
    Q_OBJECT
public:
    // The command numbers of the command-set file.
    enum CommandNumber : int {
        LoadData = 0,
        ReadData = 1,
        LoadDataMemory = 2,
        ReadDataMemory = 3,
        Increment = 4,
        BeginProgramming = 5,
        BulkErase = 8,
        RowErase = 9,
        LoadConfiguration = 10,
        ResetAddress = 11,
        LoadPc = 12,
        BulkEraseDataMemory = 13,
    };
    // Requests of the probe's shift engine.
    static constexpr uint8_t kCommand = 8;
    static constexpr uint8_t kCommandRead = 10;
    static constexpr uint8_t kCommandData = 12;
    static constexpr uint8_t kWait = 29;

    ProgInterfaceCommand(PicDeviceInfo *deviceInfo, QObject *parent = nullptr);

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

    virtual uint8_t commandByte(uint8_t command);
    virtual uint32_t wordToByteAddress(uint32_t address);
    virtual uint16_t byteToWordAddress(uint32_t address);
    virtual int resetAddress();
    virtual int eraseDataMemory();
    virtual void loadConfiguration();
    virtual void addBeginProgramming(ProtocolTransfer1 &transfer);
    virtual bool isExecutiveAboveUserId();
    virtual void queueExecutiveAccess();

protected:
    QList<int> requiredCommands() const override;

    void queueIncrements(uint32_t count);
    // The 8-bit command families: their shift-engine configuration, and the address pointer
    // loaded by the load-PC command (queued).
    void configureEightBitCommands();
    int queueLoadPc(uint32_t address);
    void addLoadData(ProtocolTransfer1 &transfer, uint16_t word);
    void addBlockLoads(ProtocolTransfer1 &transfer, QList<uint16_t> block);
    void addWordProgramming(ProtocolTransfer1 &transfer, uint16_t word);
    // The code and the time (microseconds) of a command of the command-set file.
    uint8_t code(int number) const;
    uint32_t timeout(int number) const;
    // A transfer of this family: a start bit in front of each data word, the class's width.
    QSharedPointer<ProtocolTransfer1> newTransfer() const;
    int queue(const QSharedPointer<ProtocolTransfer1> &transfer);
    int execute(const QSharedPointer<ProtocolTransfer1> &transfer);
    const MemorySection *section(MemoryTypes type) const;
    uint32_t sectionStart(MemoryTypes type) const;
    bool inSection(MemoryTypes type, uint32_t address) const;
    // Size of a section in addresses; 0 when the map has none.
    uint32_t sectionAddresses(MemoryTypes type) const;

    uint8_t m_transferWidth = 2;
    uint8_t m_accessCommand = 14;
    uint16_t m_accessWord = 0x2D4C;
    // What writeBuffer answers when the probe link throws.
    int m_writeBufferFailure;
};
