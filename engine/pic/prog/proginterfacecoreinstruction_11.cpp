/*
 * Erases, writes and reads a part by feeding it core instructions, with no programming executive
 * answering. A flash operation keeps one order: NVMCON is loaded through W0, table writes select
 * the target or fill the latches, and startNvmOperation sets WR, waits and polls. Reads aim W7 at
 * VISI, so that a table read lands where the probe can fetch it. The debug executive download
 * combines these steps and also relies on data RAM, where eraseSection leaves the six diagnostic
 * instructions until restoreDiagnostic writes them back.
 */
#include "pic/prog/proginterfacecoreinstruction_11.h"

#include "link/protocol/dapexception.h"
#include "link/protocol/protocoltransfer1.h"
#include "link/protocol/targetprotocol.h"
#include "base/firstfailure.h"
#include "base/logging.h"
#include "base/memorybuffer.h"
#include "base/memorymanager.h"
#include "pic/common/picdelay.h"
#include "pic/common/picdeviceinfo.h"
#include "base/statustable.h"

namespace {
constexpr uint8_t kInstructionRequest = 12;
constexpr uint32_t kNop = 0x000000;
constexpr uint32_t kGoto200 = 0x040200;
constexpr uint32_t kMovW0ToTblpag = 0x880190;
constexpr uint32_t kMovW0ToNvmcon = 0x883B00;
constexpr uint32_t kSetWr = 0xA8E761;
constexpr uint32_t kConfigPage = 0x200F80; // MOV #0x00F8, W0
// Loads the address of VISI, 0x0784, into W7 and not its contents: the reads below use [W7] as the
// destination of their table reads.
constexpr uint32_t kMovVisiToW7 = 0x207847; // MOV #0x0784, W7

constexpr uint32_t kWrite = 0x240040; // MOV #0x4004, W0
constexpr uint32_t kBulkErase = 0x240640; // MOV #0x4064, W0
constexpr uint32_t kPageErase = 0x2405A0; // MOV #0x405A, W0
constexpr uint32_t kEraseMs = 10;
constexpr uint32_t kPageEraseMs = 25;
constexpr uint32_t kConfigMs = 10;
constexpr uint32_t kEepromMs = 1;
constexpr uint32_t kExecutiveRowMs = 20;
constexpr uint32_t kExecutivePages = 8;
constexpr int kDiagnosticWords = 6;
constexpr int kLatchGroup = 6;
} // namespace

ProgInterfaceCoreInstruction_11::ProgInterfaceCoreInstruction_11(PicDeviceInfo *deviceInfo,
                                                                 QObject *parent)
    : ProgInterfaceCoreInstruction_9(deviceInfo, parent)
{
    m_variant = 0;
}

int ProgInterfaceCoreInstruction_11::loadNvmcon(uint32_t instruction)
{
    return sendInstructions({instruction, kMovW0ToNvmcon});
}

QByteArray ProgInterfaceCoreInstruction_11::readRegister(uint8_t)
{
    QByteArray value;
    return readVisi(value) ? value : QByteArray();
}

// Sets WR on whatever operation code NVMCON holds, so loadNvmcon and the table writes must come
// first. The fixed wait covers the expected time; the result comes from the polling after it.
int ProgInterfaceCoreInstruction_11::startNvmOperation(uint32_t waitMs)
{
    sendInstructions({kSetWr, kNop, kNop});
    PicDelay::wait(int(waitMs));
    return waitNvmDone();
}

QList<uint32_t> ProgInterfaceCoreInstruction_11::nvmPollList() const
{
    // The kNop after kGoto200 is the second word of the two-word GOTO and carries the upper
    // address bits, zero here. Dropping it would make the core take the NVMCON read as part of the
    // jump target.
    return {kNop, kGoto200, kNop, 0x803B02, 0x883C22, kNop, kNop};
}

QList<uint32_t> ProgInterfaceCoreInstruction_11::resetVectorExit() const
{
    return {kGoto200, kNop};
}

int ProgInterfaceCoreInstruction_11::prepareWrite()
{
    exitResetVector();
    loadNvmcon(kWrite);
    return 0;
}

int ProgInterfaceCoreInstruction_11::bulkErase()
{
    try {
        exitResetVector();
        loadNvmcon(kBulkErase);
        setTablePointer(0, 0);
        sendInstructions({0xBB0800, kNop, kNop}); // TBLWTL W0, [W0]
        const int erased = startNvmOperation(kEraseMs);
        // The executive pages are erased even when the bulk erase has failed, because the call is
        // an argument; both results are then folded into one status.
        return firstFailure(erased, eraseSection(DBG_EXEC));
    } catch (const DapException &) {
        return Status::MassEraseFailed;
    }
}

// W1 walks the program addresses from 0x07F4 and W2 the RAM from 0x0800. Six instructions of two
// words each fill 24 bytes, up to 0x0817, which must stay untouched until restoreDiagnostic has
// run.
void ProgInterfaceCoreInstruction_11::saveDiagnostic()
{
    // The six instructions at 0x8007F4 into data RAM from 0x0800, low and high word each.
    QList<uint32_t> copy{movLiteral(0x80, 0), kMovW0ToTblpag, 0x207F41, 0x208002, kNop};
    for (int i = 0; i < kDiagnosticWords; ++i)
        copy << 0xBA0191 << kNop << kNop << 0xBA8231 << kNop << kNop << 0x781903 << kNop
             << 0x781904 << kNop;
    sendInstructions(copy);
}

// Reads the RAM copy back through W4 and puts low and high words into the latches through W5. It
// neither loads TBLPAG, which must already be 0x80, nor sets WR, so the caller has to start the
// write.
void ProgInterfaceCoreInstruction_11::restoreDiagnostic()
{
    sendInstructions({0x208004, kNop, 0x207F45});
    for (int i = 0; i < kDiagnosticWords; ++i) {
        sendInstructions({0x780134, kNop, 0x7801B4, kNop, 0xBB0A82, kNop, kNop, 0xBB9A83, kNop,
                          kNop});
    }
}

int ProgInterfaceCoreInstruction_11::eraseSection(uint32_t)
{
    try {
        exitResetVector();
        // Has to run before the page loop, since the diagnostic words lie in the executive memory
        // about to be erased.
        saveDiagnostic();
        loadNvmcon(kPageErase);
        int status = 0;
        for (uint32_t i = 0; i < kExecutivePages; ++i) {
            // The factor 2/3 turns bytes into program addresses, as an instruction is three bytes
            // but two addresses. With an erase row size of 1536, page 1 starts at 1024 and page 2
            // at 2048. A failed page does not stop the loop.
            sendInstructions({movLiteral(0x80, 0), kMovW0ToTblpag,
                              movLiteral(i * m_eraseRowSize * 2 / 3, 1), kNop, 0xBB0881, kNop,
                              kNop});
            status = firstFailure(status, startNvmOperation(kPageEraseMs));
            exitResetVector();
        }
        return status;
    } catch (const DapException &) {
        return Status::MassEraseFailed;
    }
}

int ProgInterfaceCoreInstruction_11::loadWriteLatches(const QList<uint16_t> &packed)
{
    int status = 0;
    // Six packed words are four instructions, so 96 words take 16 groups. The length should be a
    // multiple of six, as a shorter tail is not loaded. W7 must hold the target address beforehand
    // and moves on by itself from group to group.
    for (int group = 0; group + kLatchGroup <= packed.size() && status == 0;
         group += kLatchGroup) {
        QSharedPointer<ProtocolTransfer1> transfer = newTransfer();
        for (uint8_t i = 0; i < kLatchGroup; ++i)
            transfer->addRequest(kInstructionRequest, instructionCode(),
                                 movLiteral(packed.at(group + i), i));
        transfer->addRequest(kInstructionRequest, instructionCode(), 0xEB0300); // CLR W6
        transfer->addRequest(kInstructionRequest, instructionCode(), kNop);
        // W6 starts at 0, the memory address of W0, and steps through the working registers as a
        // source. The first pass consumes W0 to W2 and the second W3 to W5, which is why W6 is
        // cleared once and not per pass.
        for (int pass = 0; pass < 2; ++pass) {
            for (const uint32_t write : {0xBB0BB6, 0xBBDBB6, 0xBBEBB6, 0xBB1BB6})
                queueInstruction(write, *transfer);
        }
        status = run(transfer);
    }
    return status;
}

int ProgInterfaceCoreInstruction_11::writeConfig(MemoryBuffer *buffer)
{
    try {
        const QList<uint16_t> words = bytesToWords(buffer->getData());
        exitResetVector();
        loadNvmcon(kWrite);
        sendInstructions({movLiteral(0, 7), kConfigPage, kMovW0ToTblpag});
        int status = 0;
        // The buffer holds two words per configuration word and the step of 2 takes the first of
        // them. W7 starts at 0 and advances with each table write, so the buffer has to begin at
        // the first configuration word. One WR after the loop commits them together; an empty
        // buffer starts no operation.
        for (int i = 0; i < words.size(); i += 2)
            sendInstructions({movLiteral(words.at(i), 6), kNop, 0xBB1B86, kNop, kNop});
        if (!words.isEmpty())
            status = startNvmOperation(kConfigMs);
        exitResetVector();
        return status;
    } catch (const DapException &) {
        return Status::WriteFailed;
    }
}

int ProgInterfaceCoreInstruction_11::writeEeprom(const QByteArray &data)
{
    try {
        const QList<uint16_t> words = dropHighWords(bytesToWords(data));
        exitResetVector();
        loadNvmcon(kWrite);
        setAddress(sectionStart(DATA));
        // One table write per word: a second one would put the word again at the next
        // address, where the following word belongs.
        for (const uint16_t word : words)
            sendInstructions({movLiteral(word, 0), 0xBB1B80, kNop}); // TBLWTL W0, [W7++]
        const int status = startNvmOperation(kEepromMs);
        exitResetVector();
        return status;
    } catch (const DapException &) {
        return Status::WriteFailed;
    }
}

QByteArray ProgInterfaceCoreInstruction_11::readBytes(uint32_t address, uint32_t length)
{
    QByteArray words;
    try {
        exitResetVector();
        // TBLPAG becomes 0x7F and W6 keeps just the low byte of the address: 0x7FFE10 gives
        // 0xFE10. Reads therefore start inside the 256 addresses from 0x7FFE00, whatever the upper
        // bits say.
        sendInstructions({0x2007F0, kMovW0ToTblpag, movLiteral(0xFE00 + (address & 0xFF), 6)});
        sendInstructions({kMovVisiToW7, kNop});
        // Four bytes of length stand for one 16-bit data word, so a length of 16 makes four reads;
        // widenDataWords then brings the words back to the wider layout.
        for (uint32_t i = 0; i < length / 4; ++i) {
            executeInstruction(0xBA0BB6); // TBLRDL [W6++], [W7]
            const QByteArray value = readRegister(0);
            if (value.size() < 2)
                break;
            words.append(value);
        }
    } catch (const DapException &) {
        words.clear();
    }
    return widenDataWords(words);
}

// Needs TBLPAG and W6 set by the caller. A length counts four bytes per instruction, while the
// loop counts three: 512 bytes give a limit of 384 and 64 passes, each reading two instructions
// into 8 bytes. A length of 4 still makes one full pass, so the caller trims the result.
QByteArray ProgInterfaceCoreInstruction_11::readProgramWords(uint32_t length)
{
    sendInstructions({kMovVisiToW7, kNop});
    if (3 * length < 4)
        return {};
    const uint32_t limit = 3 * length / 4;
    QByteArray bytes;
    for (uint32_t done = 0; done < limit; done += 6) {
        QByteArray eight;
        for (int instruction = 0; instruction < 2; ++instruction) {
            executeInstruction(0xBA0B96); // TBLRDL [W6], [W7]
            eight.append(readRegister(0));
            executeInstruction(0xBA8BB6); // TBLRDH [W6++], [W7]
            eight.append(readRegister(0));
        }
        // A short answer ends the read: the caller sees it short.
        if (eight.size() < 8)
            break;
        bytes.append(eight);
        addProgress(8);
        exitResetVector();
    }
    return bytes;
}

QByteArray ProgInterfaceCoreInstruction_11::readRange(uint32_t address, uint32_t length)
{
    QByteArray result;
    try {
        exitResetVector();
        if (!isProgramMemory(address)) {
            result = readPageWords(address, length / 4);
            exitResetVector();
        } else {
            setTablePointer(address, 6);
            // Reads go by instruction pairs: an odd count reads one more.
            result = readProgramWords(length).left(int(length));
        }
    } catch (const DapException &) {
        result.clear();
    }
    return result;
}

QByteArray ProgInterfaceCoreInstruction_11::readDeviceRange(uint32_t address, uint32_t length)
{
    // The qualified call bypasses virtual dispatch, so a subclass that overrides readRange does
    // not change how this range is read.
    return ProgInterfaceCoreInstruction_11::readRange(address, length);
}

int ProgInterfaceCoreInstruction_11::loadExecutive(int mode)
{
    if (mode != 1)
        return 0;
    try {
        QByteArray image;
        MemoryManager files;
        const QString path = m_deviceInfo->getIcdExecutivePath();
        if (path.isEmpty() || files.loadFile(path, image) != 0) {
            qCWarning(coreWarningCategory, "The executive image \"%s\" does not load",
                      qPrintable(path));
            return Status::DebugExecutiveProgramFailed;
        }
        // Rejects a block too small to hold one instruction of two words before anything is
        // erased.
        if (!hasSizes(true, true, "loadExecutive") || writeBlockWords() < 2)
            return Status::DebugExecutiveProgramFailed;
        QList<uint16_t> words = bytesToWords(image);
        uint32_t address = sectionStart(DBG_EXEC);
        int status = eraseSection(DBG_EXEC);
        while (!words.isEmpty() && status == 0) {
            const QList<uint16_t> block = nextWriteBlock(words);
            loadNvmcon(kWrite);
            // The table address is set again for each block, from the running address, with W5 as
            // the destination pointer. The latches are then filled three packed words at a time,
            // with W4 as the source pointer.
            sendInstructions({movLiteral(address >> 16, 0), kMovW0ToTblpag,
                              movLiteral(address & 0xFFFF, 5), kNop});
            const QList<uint16_t> packed = packInstructionPairs(block);
            for (int i = 0; i + 3 <= packed.size(); i += 3) {
                QSharedPointer<ProtocolTransfer1> transfer = newTransfer();
                for (uint8_t k = 0; k < 3; ++k)
                    transfer->addRequest(kInstructionRequest, instructionCode(),
                                         movLiteral(packed.at(i + k), k));
                transfer->addRequest(kInstructionRequest, instructionCode(), 0xEB0200); // CLR W4
                transfer->addRequest(kInstructionRequest, instructionCode(), kNop);
                for (const uint32_t write : {0xBB0AB4, 0xBBDAB4, 0xBBEAB4, 0xBB1AB4})
                    queueInstruction(write, *transfer);
                run(transfer);
            }
            status = startNvmOperation(kExecutiveRowMs);
            exitResetVector();
            // Bytes to addresses again: a block length of 192 moves the address by 128.
            address += 2 * m_blockLength / 3;
        }
        for (int i = 0; i < 32; ++i) {
            sendInstructions({movLiteral(0x80, 0), kMovW0ToTblpag, 0x207FC0, 0x2FFFF5, 0xBB0A05,
                              kNop, kNop, 0xBB9A05, kNop, kNop});
        }
        // Relies on the copy that eraseSection made in data RAM earlier in this same call, and on
        // TBLPAG still being 0x80 from the loop above.
        restoreDiagnostic();
        startNvmOperation(kEepromMs);
        // Programming mode is left after a failed row too; the status still reports that failure.
        exitProgrammingMode();
        return status;
    } catch (const DapException &) {
        return Status::DebugExecutiveProgramFailed;
    }
}
