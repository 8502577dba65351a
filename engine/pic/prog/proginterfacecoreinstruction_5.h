#pragma once

#include "pic/prog/proginterfacecoreinstruction_3.h"

class MemorySection;

// The PIC24E/dsPIC33E core-instruction primitives, and what the executive-assisted algorithms
// built on them share: the exchange with the programming executive, its presence check, its
// block write, reads and blank check.
//
// Register map: TBLPAG 0x54, NVMCON 0x728, NVMADR 0x72A, NVMADRU 0x72C, NVMKEY 0x72E, VISI
// 0xF88; the write latches sit at table page 0xFA, the executive memory at table page 0x80. The
// first return to the reset vector after a program-mode entry reconfigures the ICSP channel
// once. An NVM operation is started by the unlock through W1 and WR, then NVMCON is polled up to
// 10 times; one that never ends gives 71.
//
// The executive takes 16-bit command words, (opcode << 12) | length (every word counted), then
// the data words; its reply words come back one per 4-byte read item, the word in bytes 0-1.
//
// Never created itself: ProgInterfaceCoreInstruction_6 (type 9) and ProgInterfaceCoreInstruction_7
// / _8 (type 10) are.
class BRISKTAP_CORE_EXPORT ProgInterfaceCoreInstruction_5 : public ProgInterfaceCoreInstruction_3
{
    Q_OBJECT
public:
    static constexpr uint16_t kTblpag = 0x0054;
    static constexpr uint16_t kNvmcon = 0x0728;
    static constexpr uint16_t kNvmadr = 0x072A;
    static constexpr uint16_t kNvmadru = 0x072C;
    static constexpr uint16_t kNvmkey = 0x072E;
    static constexpr uint16_t kVisi = 0x0F88;
    // NVMCON is read this many times before an operation counts as stuck.
    static constexpr int kNvmPolls = 10;
    // READP reads at most this many instructions at a time.
    static constexpr uint32_t kReadpInstructions = 32768;

    // Opcodes of the programming executive.
    enum ExecutiveOpcode : uint16_t {
        SCHECK = 0x0,
        READC = 0x1,
        READP = 0x2,
        PROGC = 0x4,
        PROGP = 0x5,
        ERASEB = 0x7,
        QBLANK = 0xE,
    };

    ProgInterfaceCoreInstruction_5(PicDeviceInfo *deviceInfo, QObject *parent = nullptr);

    int exitResetVector() override;
    int loadNvmcon(uint32_t instruction) override;
    void setTablePointer(uint32_t address, uint8_t workingRegister) override;
    int setTablePage(uint32_t pageField) override;
    // Unlock, WR, the wait, then NVMCON polled until WR clears: 0; after 10 polls the first
    // status of a poll the probe failed to send, else 71.
    int startNvmOperation(uint32_t waitMs) override;
    // The same start with a longer settle after WR (the executive download).
    virtual int startNvmOperationLong(uint32_t waitMs);
    QByteArray readRegister(uint8_t workingRegister) override;
    QByteArray readPageWords(uint32_t address, uint32_t count) override;
    QByteArray readProgramWords(uint32_t length) override;
    // By core instructions: program memory through the table pointer, other sections through
    // their table page.
    QByteArray readDeviceRange(uint32_t address, uint32_t length) override;
    // Stores the address the next executive block write sends.
    int setAddress(uint32_t address) override;
    // The executive takes blocks without any core-instruction set-up.
    int prepareWrite() override { return 0; }

    // The executive roads of types 9 and 10: PROGP of the block at the stored address (59 when
    // not acknowledged), READP of program memory in chunks (nothing when a chunk comes without
    // its code), READC of word sections, QBLANK over the section's instructions.
    int writeBlock(const QList<uint16_t> &packed) override;
    QByteArray readRange(uint32_t address, uint32_t length) override;
    bool blankCheckSection(MemorySection *section) override;

    // One executive command with its data words (the first length - 1 of them), the wait value
    // the probe waits with and the reply words to read; the reply's 16-bit words, low byte
    // first (empty when the probe delivered nothing).
    QByteArray sendExecutiveCommand(uint16_t opcode, uint16_t length, uint32_t replyWords,
                                    uint32_t wait, const QList<uint16_t> &data = {});
    // The application ID word the executive image carries at 0x8007F0 is 0xDD.
    bool readApplicationId();

protected:
    // Instructions that move NVMCON into VISI for one poll.
    virtual QList<uint32_t> nvmPollList() const;
    // How many polls an NVM operation gets before it counts as stuck.
    virtual int nvmPollCount() const { return kNvmPolls; }
    // What exitResetVector sends after its first NOP.
    virtual QList<uint32_t> resetVectorExit() const;
    // Bytes per frame word of the executive exchange.
    virtual uint8_t executiveWordWidth() const { return 4; }
    // Pages the executive download erases before it writes.
    virtual uint32_t executivePages() const { return 2; }
    // The first reply word of a QBLANK that finds the range blank.
    virtual uint16_t qblankBlankWord() const { return 0x1AF0; }

    int waitNvmDone();
    // The entry's enter, and the regular ICSP configuration when it succeeded (the entry
    // leaves the shift engine set for its key).
    int enterCore();
    // The entry's re-entry: the part then runs its programming executive.
    int reenter();
    // SCHECK answered by a running executive.
    bool executiveAnswers();
    // The start of loadExecutive: true when there is nothing to download (mode 0 and an
    // executive answering SCHECK, `status` 0) or nothing that can be (the image does not load
    // or would not fit the pages the download erases, `status` 103); else false with the image
    // in `words`.
    bool executiveLoadEnds(int mode, QList<uint16_t> &words, int &status);
    // The end of a download: mode 0 re-enters and checks the executive with SCHECK (103 when
    // it does not answer), other modes leave program mode.
    int finishExecutiveLoad(int mode, int status);
    bool isProgramMemory(uint32_t address) const;

    uint32_t m_writeAddress = 0;
};
