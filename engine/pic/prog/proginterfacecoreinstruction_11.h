#pragma once

#include "pic/prog/proginterfacecoreinstruction_9.h"

// The PIC24F algorithm of type 12, by core instructions only: NVMCON loaded through W0 (codes
// 0x4004 write, 0x4064 bulk, 0x405A page erase), NVMCON polled through W2 up to 10 times,
// program memory read by single table reads, the data EEPROM at 0x7FFE00 written and read by
// table access, and the debug executive written row by row into eight pages of executive
// memory whose six diagnostic words at 0x8007F4 are kept. The table-pointer set-up, the page
// reads and the row write are those of ProgInterfaceCoreInstruction_9.
class BRISKTAP_CORE_EXPORT ProgInterfaceCoreInstruction_11 : public ProgInterfaceCoreInstruction_9
{
    Q_OBJECT
public:
    // NVMCON is read this many times before an operation counts as stuck.
    static constexpr int kNvmPolls = 10;

    ProgInterfaceCoreInstruction_11(PicDeviceInfo *deviceInfo, QObject *parent = nullptr);

    // MOV W0, NVMCON after the instruction.
    int loadNvmcon(uint32_t instruction) override;
    // VISI as it stands.
    QByteArray readRegister(uint8_t workingRegister) override;
    // WR set, the wait, then NVMCON polled through W2: 0, or 71 after 10 polls (with any probe
    // failure ORed in).
    int startNvmOperation(uint32_t waitMs) override;
    int prepareWrite() override;
    int bulkErase() override;
    // The eight pages of executive memory, its diagnostic words saved to data RAM first.
    int eraseSection(uint32_t sectionType) override;
    int loadWriteLatches(const QList<uint16_t> &packed) override;
    int writeConfig(MemoryBuffer *buffer) override;
    int writeEeprom(const QByteArray &data) override;
    QByteArray readBytes(uint32_t address, uint32_t length) override;
    QByteArray readProgramWords(uint32_t length) override;
    QByteArray readRange(uint32_t address, uint32_t length) override;
    QByteArray readDeviceRange(uint32_t address, uint32_t length) override;
    // Mode 1 only: the debug executive, the diagnostic words put back; mode 0 sends nothing.
    int loadExecutive(int mode) override;

protected:
    // NOP; GOTO 0x200; NOP; MOV NVMCON, W2; MOV W2, VISI; NOP; NOP.
    QList<uint32_t> nvmPollList() const override;
    int nvmPollCount() const override { return kNvmPolls; }
    // GOTO 0x200; NOP.
    QList<uint32_t> resetVectorExit() const override;

private:
    void saveDiagnostic();
    void restoreDiagnostic();
};
