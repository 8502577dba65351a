#pragma once

#include "pic/common/programminginterfacepic16.h"

#include <QSharedPointer>

class ProtocolTransfer1;

// The dsPIC30F algorithm: the part is programmed by executing its own instructions, fed one by
// one through the probe (SIX), with data leaving through VISI (REGOUT). Flash rows and EEPROM
// rows go through the write latches and the flash controller (NVMCON, NVMKEY, NVMADR/NVMADRU),
// configuration registers one at a time; reads use table reads into W0-W5. The part's program
// counter goes back to 0x100 after every step.
class BRISKTAP_CORE_EXPORT ProgInterfaceCoreInstruction_3 : public ProgrammingInterfacePic16
{
    Q_OBJECT
public:
    // Data addresses of the dsPIC30F register map.
    static constexpr uint16_t kSr = 0x0042;
    static constexpr uint16_t kTblpag = 0x0032;
    static constexpr uint16_t kNvmcon = 0x0760;
    static constexpr uint16_t kNvmadr = 0x0762;
    static constexpr uint16_t kNvmadru = 0x0764;
    static constexpr uint16_t kNvmkey = 0x0766;
    static constexpr uint16_t kVisi = 0x0784;
    // Program memory is read in chunks of at most this many image bytes.
    static constexpr uint32_t kReadChunkBytes = 2064;
    // Erase-all is offered from this target voltage up; below it the rows go one by one.
    static constexpr float kBulkEraseVolts = 4.5f;

    ProgInterfaceCoreInstruction_3(PicDeviceInfo *deviceInfo, QObject *parent = nullptr);

    void configureProtocol() override;
    QByteArray readWords(uint32_t byteCount) override;
    int bulkErase() override;
    int eraseSection(uint32_t) override { return 0; }
    int setAddress(uint32_t address) override;
    QByteArray readRange(uint32_t address, uint32_t length) override;
    int eraseChip() override { return bulkErase(); }
    // Erases the row NVMADRU:NVMADR points at and moves them on by W7.
    int eraseRow(uint32_t address) override;
    int writeConfig(MemoryBuffer *buffer) override;
    int readEeprom(MemoryBuffer *buffer) override;
    QByteArray readBytes(uint32_t address, uint32_t length) override;
    int writeEeprom(const QByteArray &data) override;
    int writeBuffer(MemoryBuffer *, bool) override { return 0; }
    int prepareWrite() override { return exitResetVector(); }
    int exitResetVector() override;
    int loadNvmcon(uint32_t instruction) override;
    int writeBlock(const QList<uint16_t> &packed) override;
    // Mode 1 writes the debug executive into the DBG EXEC section; any other mode does nothing.
    int loadExecutive(int mode) override;
    QByteArray readDeviceRange(uint32_t address, uint32_t length) override;

    virtual void setTablePointer(uint32_t address, uint8_t workingRegister);
    virtual int setTablePage(uint32_t pageField);
    // Unlock, WR, the wait, WR cleared.
    virtual int startNvmOperation(uint32_t waitMs);
    // The register's 16 bits (empty when the part's answer came short).
    virtual QByteArray readRegister(uint8_t workingRegister);
    virtual QByteArray readPageWords(uint32_t address, uint32_t count);
    virtual void queueInstruction(uint32_t instruction, ProtocolTransfer1 &transfer);
    virtual int executeInstruction(uint32_t instruction);
    // `length` image bytes from the table pointer in W6 on.
    virtual QByteArray readProgramWords(uint32_t length);
    virtual int loadWriteLatches(const QList<uint16_t> &packed);

protected:
    // MOV #k16, Wn.
    static uint32_t movLiteral(uint32_t value, uint8_t workingRegister);
    QSharedPointer<ProtocolTransfer1> newTransfer() const;
    // Runs a transfer; its reply in `reply`.
    int run(const QSharedPointer<ProtocolTransfer1> &transfer, QByteArray *reply = nullptr);
    // GOTO 0x100 and a NOP.
    int returnToStart();
    // VISI through the register-out command; false when the answer came short.
    bool readVisi(QByteArray &value);
    uint32_t sectionStart(int type) const;

    uint32_t m_variant = 0;
};
