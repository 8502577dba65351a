/*
 * Programs the executive two instructions at a time and runs the full erase by core instructions.
 * bulkErase and loadExecutive share a pattern: enter core mode, leave the reset vector, load
 * NVMCON, start the operation, and keep the first status that is not 0. loadExecutive leans on the
 * inherited page erase and latch filling, and readDeviceRange brackets its read with an entry and
 * a re-entry.
 */
#include "pic/prog/proginterfacecoreinstruction_8.h"

#include "link/protocol/dapexception.h"
#include "base/memorybuffer.h"
#include "base/memorydescriptor.h"
#include "base/memorysection.h"
#include "pic/common/picdeviceinfo.h"
#include "base/statustable.h"

namespace {
constexpr uint32_t kEraseAll = 0x2400DA; // MOV #0x400D, W10
constexpr uint32_t kDoubleWordProgram = 0x24001A; // MOV #0x4001, W10
constexpr int kPairWords = 4;
} // namespace

ProgInterfaceCoreInstruction_8::ProgInterfaceCoreInstruction_8(PicDeviceInfo *deviceInfo,
                                                               QObject *parent)
    : ProgInterfaceCoreInstruction_7(deviceInfo, parent)
{
    m_variant = 1;
    m_padBlocks = false;
    m_loadsExecutiveBeforeErase = false;
}

int ProgInterfaceCoreInstruction_8::bulkErase()
{
    try {
        int status = enterCore();
        exitResetVector();
        loadNvmcon(kEraseAll);
        const int erased = startNvmOperation(25);
        status = status != 0 ? status : erased;
        // The reload is tried even after a failed erase, but the earlier status is the one
        // returned.
        const int reloaded = loadExecutive(0);
        return status != 0 ? status : reloaded;
    } catch (const DapException &) {
        return Status::MassEraseFailed;
    }
}

int ProgInterfaceCoreInstruction_8::writeConfig(MemoryBuffer *buffer)
{
    return writeIntoRow(buffer->getData(), sectionStart(CONFIG));
}

int ProgInterfaceCoreInstruction_8::loadExecutive(int mode)
{
    try {
        QList<uint16_t> words;
        int status = 0;
        if (executiveLoadEnds(mode, words, status))
            return status;
        status = enterCore();
        const int erased = eraseSection(DBG_EXEC);
        status = status != 0 ? status : erased;
        exitResetVector();
        // Once is enough for the latch page: the flash target goes through setNvmAddress, which
        // leaves the table page alone.
        selectLatchPage();
        uint32_t address = sectionStart(DBG_EXEC);
        while (!words.isEmpty() && status == 0) {
            // Four words are two instructions, a low and a high word each. mid stops at the end of
            // the list, so a last pair can come out with two words; the loop below then adds the
            // words for positions 2 and 3.
            QList<uint16_t> pair = words.mid(0, kPairWords);
            words.remove(0, qMin(kPairWords, int(words.size())));
            // An odd last instruction goes with an erased one.
            while (pair.size() < kPairWords)
                pair.append(emptyWordAt(int(pair.size())));
            status = loadWriteLatches(packInstructionPairs(pair));
            setNvmAddress(address);
            loadNvmcon(kDoubleWordProgram);
            const int programmed = startNvmOperationLong(10);
            status = status != 0 ? status : programmed;
            exitResetVector();
            // Two instructions cover four addresses.
            address += 4;
        }
        return finishExecutiveLoad(mode, status);
    } catch (const DapException &) {
        return Status::DebugExecutiveProgramFailed;
    }
}

QByteArray ProgInterfaceCoreInstruction_8::readDeviceRange(uint32_t address, uint32_t length)
{
    QByteArray result;
    try {
        enterCore();
        exitResetVector();
        setTablePointer(address, 6);
        // The read may return more than was asked for, so the surplus is cut off.
        result = readProgramWords(length).left(int(length));
        const MemorySection *config = m_deviceInfo->getMemoryDescriptor()->getSector(CONFIG);
        if (config && address >= config->getStartAddress()
            && address < config->getStartAddress() + config->getSize() / wordWidth()) {
            // Configuration words keep their low byte only.
            for (int i = 0; i < result.size(); ++i) {
                // Four image bytes stand for one configuration word, so FF 12 34 00 becomes FF 00
                // 00 00. The test above looks at the start address alone, which decides for the
                // whole range.
                if (i % 4 != 0)
                    result[i] = '\0';
            }
        }
        exitResetVector();
        reenter();
    } catch (const DapException &) {
        // An empty array tells the caller that the exchange failed, even when some bytes had
        // already arrived.
        result.clear();
    }
    return result;
}
