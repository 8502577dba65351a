#pragma once

#include "pic/prog/proginterfacecoreinstruction_9.h"

// The PIC24F algorithm of type 11: the primitives of ProgInterfaceCoreInstruction_9 for the erase
// and the executive download, then the programming executive for program memory (PROGP blocks
// of 64 instructions, READP), configuration words that changed (PROGC), other areas (READC) and
// the blank check (QBLANK).
class BRISKTAP_CORE_EXPORT ProgInterfaceCoreInstruction_10 : public ProgInterfaceCoreInstruction_9
{
    Q_OBJECT
public:
    // PROGP always announces a block of this many packed words (64 instructions).
    static constexpr int kProgpWords = 96;

    ProgInterfaceCoreInstruction_10(PicDeviceInfo *deviceInfo, QObject *parent = nullptr);

    int prepareWrite() override { return 0; }
    // Mode 0: the programming executive, written only when SCHECK finds none (103 when it does
    // not answer afterwards); mode 1: the debug executive, then program mode left.
    int loadExecutive(int mode) override;
    // The erase by core instructions, then the executive loaded again; always 0.
    int bulkErase() override;
    // PROGC of each configuration word whose current value differs.
    int writeConfig(MemoryBuffer *buffer) override;
    // PROGP of 64 instructions: 59 for a block of another size (with a warning) or a reply that
    // does not pass.
    int writeBlock(const QList<uint16_t> &packed) override;
    int setAddress(uint32_t address) override;
    QByteArray readRange(uint32_t address, uint32_t length) override;
    QByteArray readDeviceRange(uint32_t address, uint32_t length) override;
    bool blankCheckSection(MemorySection *section) override;

protected:
    // The F dialect's executive answers a blank QBLANK with 0x1EF0.
    uint16_t qblankBlankWord() const override { return 0x1EF0; }
};
