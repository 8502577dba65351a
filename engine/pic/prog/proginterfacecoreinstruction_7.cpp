/*
 * Supplies the flash steps for parts whose target address is held in a register pair, apart from
 * the table page used for the latches. A caller loads NVMCON, sets the address and starts the
 * operation, then returns to the reset vector before the next one. eraseSection expects core mode
 * to be entered already, while eraseRow makes its own entry and re-entry around the same steps.
 */
#include "pic/prog/proginterfacecoreinstruction_7.h"

#include "link/protocol/dapexception.h"
#include "link/protocol/protocoltransfer1.h"
#include "base/memorydescriptor.h"
#include "pic/common/picdeviceinfo.h"
#include "base/statustable.h"

namespace {
constexpr uint32_t kNop = 0x000000;
constexpr uint32_t kPageErase = 0x24003A; // MOV #0x4003, W10
constexpr uint32_t kClrW6 = 0xEB0300;
constexpr uint32_t kClrW7 = 0xEB0380;
// TBLWTL [W6++],[W7]; TBLWTH.B [W6++],[W7++]; TBLWTH.B [W6++],[++W7]; TBLWTL [W6++],[W7++].
constexpr uint32_t kLatchWrites[] = {0xBB0BB6, 0xBBDBB6, 0xBBEBB6, 0xBB1BB6};
constexpr uint8_t kCommandData = 12;
} // namespace

ProgInterfaceCoreInstruction_7::ProgInterfaceCoreInstruction_7(PicDeviceInfo *deviceInfo,
                                                               QObject *parent)
    : ProgInterfaceCoreInstruction_5(deviceInfo, parent)
{
    m_variant = 0;
}

QList<uint32_t> ProgInterfaceCoreInstruction_7::nvmPollList() const
{
    // 0x803940 copies NVMCON into W0 and 0x887C40 copies W0 into VISI, the register that is
    // shifted out to the probe.
    return {kNop, 0x803940, 0x887C40, kNop};
}

int ProgInterfaceCoreInstruction_7::setNvmAddress(uint32_t address)
{
    // The address is split into two MOV literals. For 0x800800 they are 0x208003 (0x0800 into W3)
    // and 0x200804 (0x0080 into W4).
    return sendInstructions({0x200003 | (address & 0xFFFF) << 4,
                             0x200004 | ((address >> 12) & 0xFFFF0), 0x883953, 0x883964});
}

int ProgInterfaceCoreInstruction_7::selectLatchPage()
{
    return sendInstructions({0x200FAC, 0x8802AC});
}

int ProgInterfaceCoreInstruction_7::loadWriteLatches(const QList<uint16_t> &packed)
{
    for (int group = 0; group + 3 <= packed.size(); group += 3) {
        QSharedPointer<ProtocolTransfer1> transfer = newTransfer();
        for (uint8_t i = 0; i < 3; ++i)
            transfer->addRequest(kCommandData, instructionCode(),
                                 movLiteral(packed.at(group + i), i));
        // W6 at 0 points to W0, as the working registers are mapped from data address 0. W7 is
        // cleared as well, so a group starts at the first latch again; one call should therefore
        // carry one instruction pair, three packed words.
        for (const uint32_t word : {kClrW6, kNop, kClrW7, kNop})
            transfer->addRequest(kCommandData, instructionCode(), word);
        for (const uint32_t write : kLatchWrites)
            queueInstruction(write, *transfer);
        const int status = run(transfer);
        if (status != 0)
            return status;
    }
    return 0;
}

int ProgInterfaceCoreInstruction_7::eraseSection(uint32_t)
{
    const uint32_t start = sectionStart(DBG_EXEC);
    exitResetVector();
    loadNvmcon(kPageErase);
    int status = 0;
    for (uint32_t i = 0; i < executivePages(); ++i) {
        // With an m_eraseRowSize of 3072 the four pages start at offsets 0, 0x800, 0x1000 and
        // 0x1800. NVMCON keeps the page erase command across the loop.
        setNvmAddress(start + i * m_eraseRowSize * 2 / 3);
        const int erased = startNvmOperation(100);
        status = status != 0 ? status : erased;
        exitResetVector();
    }
    return status;
}

int ProgInterfaceCoreInstruction_7::eraseRow(uint32_t address)
{
    try {
        int status = enterCore();
        exitResetVector();
        loadNvmcon(kPageErase);
        setNvmAddress(address);
        const int erased = startNvmOperation(100);
        status = status != 0 ? status : erased;
        exitResetVector();
        // The re-entry also follows a failed erase, so the part does not stay in the core entry
        // made above.
        reenter();
        return status;
    } catch (const DapException &) {
        return Status::SectorEraseFailed;
    }
}

void ProgInterfaceCoreInstruction_7::completeBlock(QList<uint16_t> &block, uint32_t endAddress)
{
    padBlockAtConfig(block, endAddress, sectionStart(CONFIG));
}
