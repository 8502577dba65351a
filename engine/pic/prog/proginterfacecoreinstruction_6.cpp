/*
 * Erases, configures and reads a part through its programming executive, and writes that executive
 * into the part by core instructions. bulkErase sends a single command and then goes on through
 * loadExecutive and writeConfig, so that a successful erase leaves a working executive and default
 * configuration words. loadExecutive has to erase the executive's pages before it programs them
 * block by block. Device reads take the opposite path: they enter core mode for the read and
 * re-enter afterwards.
 */
#include "pic/prog/proginterfacecoreinstruction_6.h"

#include "link/protocol/dapexception.h"
#include "base/logging.h"
#include "base/memorybuffer.h"
#include "base/memorydescriptor.h"
#include "base/memorysection.h"
#include "pic/common/picdeviceinfo.h"
#include "base/statustable.h"

namespace {
constexpr uint32_t kNop = 0x000000;
constexpr uint32_t kPageErase = 0x24003A; // MOV #0x4003, W10
constexpr uint8_t kErased = 0x17;
constexpr uint8_t kProgcDone = 0x14;
} // namespace

ProgInterfaceCoreInstruction_6::ProgInterfaceCoreInstruction_6(PicDeviceInfo *deviceInfo,
                                                               QObject *parent)
    : ProgInterfaceCoreInstruction_5(deviceInfo, parent)
{
    m_variant = 1;
}

int ProgInterfaceCoreInstruction_6::bulkErase()
{
    try {
        const QByteArray reply = sendExecutiveCommand(ERASEB, 1, 2, 125);
        // The reply comes low byte first, so the bytes 0x00 0x17 are the word 0x1700. The outcome
        // is only noted here because the two steps below run either way.
        const bool erased = reply.size() >= 2 && uint8_t(reply.at(0)) == 0x00
                && uint8_t(reply.at(1)) == kErased;
        const int reloaded = loadExecutive(0);
        MemoryBuffer configuration(m_deviceInfo->getMemoryDescriptor()->getConfigMaskEmpty(),
                                   sectionStart(CONFIG));
        const int restored = writeConfig(&configuration);
        return erased && reloaded == 0 && restored == 0 ? 0 : int(Status::MassEraseFailed);
    } catch (const DapException &) {
        return Status::MassEraseFailed;
    }
}

int ProgInterfaceCoreInstruction_6::writeConfig(MemoryBuffer *buffer)
{
    m_reloadAddress = true;
    try {
        uint32_t address = sectionStart(CONFIG);
        for (const uint16_t word : dropHighWords(bytesToWords(buffer->getData()))) {
            // The length of 4 counts the command word and its three data words. Address 0xF80004
            // travels as 0x00F8 and 0x0004.
            const QByteArray reply = sendExecutiveCommand(
                    PROGC, 4, 2, 30,
                    {uint16_t((address >> 16) & 0xFF), uint16_t(address & 0xFFFF), word});
            // A word the executive did not take leaves the part configured otherwise.
            if (reply.size() < 2 || uint8_t(reply.at(0)) != 0x00
                || uint8_t(reply.at(1)) != kProgcDone) {
                qCDebug(coredllCategory, "PROGC of %04X at %x not acknowledged", word, address);
                return Status::WriteFailed;
            }
            address += 2;
        }
        return 0;
    } catch (const DapException &) {
        return Status::WriteFailed;
    }
}

int ProgInterfaceCoreInstruction_6::loadExecutive(int mode)
{
    try {
        QList<uint16_t> words;
        int status = 0;
        if (executiveLoadEnds(mode, words, status))
            return status;
        if (!hasSizes(true, true, "loadExecutive") || writeBlockWords() < 2)
            return Status::DebugExecutiveProgramFailed;
        status = enterCore();
        exitResetVector();
        loadNvmcon(kPageErase);
        for (uint32_t i = 0; i < executivePages(); ++i) {
            // W3 takes the upper address word and W2 the lower. Row sizes count three bytes per
            // instruction while addresses count two, so with an m_eraseRowSize of 3072 the second
            // page starts at offset 2048.
            sendInstructions({movLiteral(0x80, 3), 0x883963,
                              movLiteral(i * m_eraseRowSize * 2 / 3, 2), 0x883952, kNop, kNop});
            const int erased = startNvmOperation(25);
            // The first failure is kept while the remaining pages are still erased; a nonzero
            // status then keeps the programming loop below from starting.
            status = status != 0 ? status : erased;
            exitResetVector();
        }
        sendInstructions({0x24002A, 0x88394A}); // row programming
        uint32_t address = sectionStart(DBG_EXEC);
        while (!words.isEmpty() && status == 0) {
            const QList<uint16_t> block = nextWriteBlock(words);
            // W3 and W2 now hold the address of the block. The next two words set table page 0xFA,
            // where the latches lie, and 0xEB0380 clears W7 so that filling starts at the first
            // latch.
            sendInstructions({movLiteral(address >> 16, 3), 0x883963,
                              movLiteral(address & 0xFFFF, 2), 0x883952, 0x200FAC, 0x8802AC,
                              0xEB0380, kNop});
            status = loadWriteLatches(packInstructionPairs(block));
            if (status == 0)
                status = startNvmOperationLong(10);
            exitResetVector();
            address += 2 * m_blockLength / 3;
        }
        return finishExecutiveLoad(mode, status);
    } catch (const DapException &) {
        return Status::DebugExecutiveProgramFailed;
    }
}

QByteArray ProgInterfaceCoreInstruction_6::readDeviceRange(uint32_t address, uint32_t length)
{
    enterCore();
    // The qualified name picks the inherited read; a plain call would come back to this override
    // without end.
    const QByteArray bytes = ProgInterfaceCoreInstruction_5::readDeviceRange(address, length);
    reenter();
    return bytes;
}
