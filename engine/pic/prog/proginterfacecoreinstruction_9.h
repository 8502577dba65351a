#pragma once

#include "pic/prog/proginterfacecoreinstruction_5.h"

// The PIC24F core-instruction primitives of types 11 and 12: the register map of the dsPIC30F
// (TBLPAG 0x0032, NVMCON 0x0760, VISI 0x0784), no NVMKEY unlock before a flash operation (WR
// is set straight away and NVMCON polled up to 100 times), configuration words written straight
// into the configuration space at 0xF80000, program memory read in chunks of 2064 image bytes.
//
// Never created itself: ProgInterfaceCoreInstruction_10 (type 11) derives from it.
class BRISKTAP_CORE_EXPORT ProgInterfaceCoreInstruction_9 : public ProgInterfaceCoreInstruction_5
{
    Q_OBJECT
public:
    // Data addresses of this register map (those of the dsPIC30F, not of the PIC24E).
    static constexpr uint16_t kTblpag = ProgInterfaceCoreInstruction_3::kTblpag;
    static constexpr uint16_t kNvmcon = ProgInterfaceCoreInstruction_3::kNvmcon;
    static constexpr uint16_t kVisi = ProgInterfaceCoreInstruction_3::kVisi;
    // NVMCON is read this many times before an operation counts as stuck.
    static constexpr int kNvmPolls = 100;

    ProgInterfaceCoreInstruction_9(PicDeviceInfo *deviceInfo, QObject *parent = nullptr);

    int bulkErase() override;
    // Executive memory (two pages), whatever section is asked for.
    int eraseSection(uint32_t sectionType) override;
    int exitResetVector() override;
    // MOV W10, NVMCON after the instruction.
    int loadNvmcon(uint32_t instruction) override;
    int prepareWrite() override;
    int writeBlock(const QList<uint16_t> &packed) override;
    int loadExecutive(int) override { return 0; }
    QByteArray readRange(uint32_t address, uint32_t length) override;
    QByteArray readDeviceRange(uint32_t address, uint32_t length) override;
    // From 0xF80000 up, whatever the buffer's address.
    int writeConfig(MemoryBuffer *buffer) override;
    int setAddress(uint32_t address) override;
    void setTablePointer(uint32_t address, uint8_t workingRegister) override;
    int setTablePage(uint32_t pageField) override;
    // WR set, the wait, then NVMCON polled until WR clears: 0, or 71 after 100 polls.
    int startNvmOperation(uint32_t waitMs) override;
    QByteArray readRegister(uint8_t workingRegister) override;
    // Program memory read back and compared, not the executive's QBLANK.
    bool blankCheckSection(MemorySection *section) override
    {
        return ProgrammingInterfacePic16::blankCheckSection(section);
    }
    // From the first word of the page the address lies in.
    QByteArray readPageWords(uint32_t address, uint32_t count) override;

protected:
    // MOV NVMCON, W0; MOV W0, VISI; NOP.
    QList<uint32_t> nvmPollList() const override;
    int nvmPollCount() const override { return kNvmPolls; }
    // The page erase of executive memory, its two pages from 0x800000.
    int eraseExecutivePages();
};
