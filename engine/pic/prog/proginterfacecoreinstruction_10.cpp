/*
 * Programs the part through an executive that runs on it. Writing or erasing the executive itself
 * needs core access, from enterCore, whereas the PROGC and PROGP commands need the mode that
 * reenter restores. A bulk erase therefore ends by making sure the executive is loaded, and
 * configuration and block writes count as done only when it acknowledges them.
 */
#include "pic/prog/proginterfacecoreinstruction_10.h"

#include "link/protocol/dapexception.h"
#include "base/logging.h"
#include "base/memorybuffer.h"
#include "base/memorymanager.h"
#include "pic/common/picdelay.h"
#include "pic/common/picdeviceinfo.h"
#include "base/statustable.h"

namespace {
constexpr uint32_t kNop = 0x000000;
constexpr uint32_t kPageErase = 0x24042A; // MOV #0x4042, W10
constexpr uint32_t kRowProgram = 0x24001A; // MOV #0x4001, W10
constexpr uint32_t kMovW10ToNvmcon = 0x883B0A;
constexpr uint32_t kExecutiveRowMs = 10;
constexpr int kProgcSettleMs = 100;
constexpr uint8_t kProgpDone = 0x15;
constexpr uint8_t kProgcDone = 0x14;
} // namespace

ProgInterfaceCoreInstruction_10::ProgInterfaceCoreInstruction_10(PicDeviceInfo *deviceInfo,
                                                                 QObject *parent)
    : ProgInterfaceCoreInstruction_9(deviceInfo, parent)
{
    m_variant = 1;
}

int ProgInterfaceCoreInstruction_10::setAddress(uint32_t address)
{
    // Names the _5 version directly, so an override in _9 would not be used; the blank check and
    // readRange below do the same.
    return ProgInterfaceCoreInstruction_5::setAddress(address);
}

bool ProgInterfaceCoreInstruction_10::blankCheckSection(MemorySection *section)
{
    return ProgInterfaceCoreInstruction_5::blankCheckSection(section);
}

QByteArray ProgInterfaceCoreInstruction_10::readRange(uint32_t address, uint32_t length)
{
    return ProgInterfaceCoreInstruction_5::readRange(address, length);
}

int ProgInterfaceCoreInstruction_10::loadExecutive(int mode)
{
    try {
        const QString path = mode == 1 ? m_deviceInfo->getIcdExecutivePath()
                                       : m_deviceInfo->getProgrammingExecutivePath();
        QByteArray image;
        MemoryManager files;
        if (path.isEmpty() || files.loadFile(path, image) != 0) {
            qCWarning(coreWarningCategory, "The executive image \"%s\" does not load",
                      qPrintable(path));
            return Status::DebugExecutiveProgramFailed;
        }
        // Checked before the part is touched, because the loop below consumes the image by write
        // blocks.
        if (!hasSizes(true, true, "loadExecutive") || writeBlockWords() < 2)
            return Status::DebugExecutiveProgramFailed;
        QList<uint16_t> words = bytesToWords(image);
        // In mode 0 an executive that already answers is kept and nothing is written; mode 1
        // always writes its image.
        if (mode == 0) {
            reenter();
            if (executiveAnswers())
                return 0;
        }
        int status = enterCore();
        exitResetVector();
        loadNvmcon(kPageErase);
        const int erased = eraseExecutivePages();
        // The erase runs even if entering failed, but the first failure is kept and stops the
        // write loop from starting.
        status = status != 0 ? status : erased;
        // NVMCON still holds the page-erase value, so the row-program value must replace it before
        // the first block.
        sendInstructions({kRowProgram, kMovW10ToNvmcon});
        uint32_t address = sectionStart(DBG_EXEC);
        while (!words.isEmpty() && status == 0) {
            const QList<uint16_t> block = nextWriteBlock(words);
            // The address is split for table writes: for 0x800000, 0x80 goes through W0 into
            // TBLPAG and 0x0000 into W7. It is loaded anew for each block.
            sendInstructions({movLiteral(address >> 16, 0), 0x880190,
                              movLiteral(address & 0xFFFF, 7), kNop});
            loadWriteLatches(packInstructionPairs(block));
            status = startNvmOperation(kExecutiveRowMs);
            exitResetVector();
            // An instruction takes three bytes of the block but two addresses, so a m_blockLength
            // of 192 moves the address on by 128.
            address += 2 * m_blockLength / 3;
        }
        // Mode 1 leaves programming mode and returns the write status; mode 0 goes on to enter
        // again and also demands an answer from the new executive.
        const int result = mode == 1 ? (exitProgrammingMode(), status) : status;
        if (mode == 1)
            return result;
        m_freshEntry = true;
        reenter();
        return result == 0 && executiveAnswers() ? 0 : int(Status::DebugExecutiveProgramFailed);
    } catch (const DapException &) {
        return Status::DebugExecutiveProgramFailed;
    }
}

int ProgInterfaceCoreInstruction_10::bulkErase()
{
    try {
        int status = enterCore();
        const int erased = ProgInterfaceCoreInstruction_9::bulkErase();
        status = status != 0 ? status : erased;
        // Runs even when the erase failed, so an executive is still sought or loaded; the earlier
        // status is nevertheless the one returned.
        const int loaded = loadExecutive(0);
        return status != 0 ? status : loaded;
    } catch (const DapException &) {
        return Status::MassEraseFailed;
    }
}

int ProgInterfaceCoreInstruction_10::writeConfig(MemoryBuffer *buffer)
{
    m_reloadAddress = true;
    try {
        uint32_t address = sectionStart(CONFIG);
        int status = 0;
        for (const uint16_t word : dropHighWords(bytesToWords(buffer->getData()))) {
            const QByteArray current = readRange(address, 4);
            // Only words that differ are written. The low byte comes first: 0x3F5A matches a reply
            // starting 0x5A, 0x3F. An empty reply counts as different.
            if (current.isEmpty() || uint8_t(current.at(0)) != (word & 0xFF)
                || (current.size() > 1 && uint8_t(current.at(1)) != (word >> 8))) {
                // The length of 4 counts the command word, two address words and the value.
                const QByteArray reply = sendExecutiveCommand(
                        PROGC, 4, 2, 5,
                        {uint16_t((address >> 16) & 0xFF), uint16_t(address & 0xFFFF), word});
                // The wait and the re-entry come before the reply is judged, so they also happen
                // when the word was refused.
                PicDelay::wait(kProgcSettleMs);
                status = reenter();
                // A word the executive did not take leaves the part configured otherwise.
                if (reply.size() < 2 || uint8_t(reply.at(0)) != 0x00
                    || uint8_t(reply.at(1)) != kProgcDone) {
                    qCDebug(coredllCategory, "PROGC of %04X at %x not acknowledged", word,
                            address);
                    return Status::WriteFailed;
                }
                if (status != 0)
                    return status;
            }
            address += 2;
        }
        return status;
    } catch (const DapException &) {
        return Status::WriteFailed;
    }
}

int ProgInterfaceCoreInstruction_10::writeBlock(const QList<uint16_t> &packed)
{
    m_reloadAddress = true;
    // A blank block is not sent, which gives the right content only where the memory has been
    // erased beforehand.
    if (isPackedBlank(packed))
        return 0;
    // The frame always announces 64 instructions: a block of another size would be read by
    // the executive with words that are not there.
    if (packed.size() != kProgpWords) {
        qCWarning(coreWarningCategory,
                  "A PROGP block holds %d packed words; this algorithm writes blocks of %d",
                  int(packed.size()), kProgpWords);
        return Status::WriteFailed;
    }
    // The 3 covers the command word and the two address words. An m_writeAddress of 0x012400 is
    // sent as 0x0001 and 0x2400; it must be set beforehand and is not advanced here.
    const QByteArray reply = sendExecutiveCommand(
            PROGP, uint16_t(3 + kProgpWords), 2, 5,
            QList<uint16_t>{uint16_t((m_writeAddress >> 16) & 0xFF),
                            uint16_t(m_writeAddress & 0xFFFF)}
                    + packed);
    const bool passed = reply.size() >= 2 && uint8_t(reply.at(0)) == 0x00
            && uint8_t(reply.at(1)) == kProgpDone;
    return passed ? 0 : int(Status::WriteFailed);
}

QByteArray ProgInterfaceCoreInstruction_10::readDeviceRange(uint32_t address, uint32_t length)
{
    // This read works through the core, so reenter follows to bring back the mode in which later
    // executive commands are answered.
    enterCore();
    const QByteArray data = ProgInterfaceCoreInstruction_9::readDeviceRange(address, length);
    reenter();
    return data;
}
