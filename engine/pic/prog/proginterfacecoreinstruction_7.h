#pragma once

#include "pic/prog/proginterfacecoreinstruction_5.h"

// The PIC24E/dsPIC33E primitives of the double-word algorithm (type 10): NVMADRU:NVMADR loaded
// from W4:W3, write latches filled one instruction pair at a time at table page 0xFA, the
// executive area erased as four pages, single pages erased by core instructions in a program-mode
// entry of their own, and a block loop that completes a short last block ending where the
// configuration starts with the default configuration words. Never created itself.
class BRISKTAP_CORE_EXPORT ProgInterfaceCoreInstruction_7 : public ProgInterfaceCoreInstruction_5
{
    Q_OBJECT
public:
    ProgInterfaceCoreInstruction_7(PicDeviceInfo *deviceInfo, QObject *parent = nullptr);

    // The four pages of executive memory: the status of the first page that failed.
    int eraseSection(uint32_t sectionType) override;
    // The page at `address`, by core instructions between an entry and a re-entry.
    int eraseRow(uint32_t address) override;
    // Three packed words (one instruction pair) per exchange.
    int loadWriteLatches(const QList<uint16_t> &packed) override;

protected:
    QList<uint32_t> nvmPollList() const override;
    uint32_t executivePages() const override { return 4; }
    int setNvmAddress(uint32_t address);
    int selectLatchPage();
    // A short block that ends where the configuration starts carries the default configuration
    // words; every short block is then filled with erased words (the part takes whole blocks).
    void completeBlock(QList<uint16_t> &block, uint32_t endAddress) override;
};
