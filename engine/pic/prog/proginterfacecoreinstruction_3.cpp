/*
 * Programs, erases and reads a part by feeding it single core instructions and taking results out
 * through VISI. The methods build on sendInstructions or on a ProtocolTransfer1 given to run,
 * which passes it to m_protocol. A row write loads NVMCON, sets the table pointer, fills the
 * latches from W0 to W5, calls startNvmOperation and then returnToStart. The part's working
 * registers are state shared between these calls: W6 and W7 are pointers that must survive from
 * step to step, W8 and W9 carry the unlock keys, W10 the NVMCON code.
 */
#include "pic/prog/proginterfacecoreinstruction_3.h"

#include "link/protocol/dapexception.h"
#include "link/commands/powercommands.h"
#include "link/protocol/protocolconfigureicsp.h"
#include "link/protocol/protocoltransfer1.h"
#include "link/protocol/targetprotocol.h"
#include "base/firstfailure.h"
#include "base/logging.h"
#include "base/memorybuffer.h"
#include "base/memorydescriptor.h"
#include "base/memorymanager.h"
#include "base/memorysection.h"
#include "pic/common/picdelay.h"
#include "pic/common/picdeviceinfo.h"
#include "base/statustable.h"

#include <QtEndian>

#include <cstring>

namespace {
constexpr uint8_t kWidth = 4;
constexpr uint8_t kCommandRead = 10;
constexpr uint8_t kCommandData = 12;
constexpr uint32_t kNvmWaitMs = 4;

constexpr uint32_t kNop = 0x000000;
constexpr uint32_t kGoto100 = 0x040100;
constexpr uint32_t kMovW10ToNvmcon = 0x883B0A;
constexpr uint32_t kMovW0ToTblpag = 0x880190;
constexpr uint32_t kClrW6 = 0xEB0300;
constexpr uint32_t kClrW7 = 0xEB0380;
constexpr uint32_t kMovToVisi = 0x883C20; // OR the working register
constexpr uint32_t kSetWr = 0xA8E761;
constexpr uint32_t kClearWr = 0xA9E761;

// NVMCON loads: MOV #operation, W10.
constexpr uint32_t kRowProgram = 0x24001A; // 0x4001
constexpr uint32_t kConfigWrite = 0x24008A; // 0x4008
constexpr uint32_t kEepromRowWrite = 0x24005A; // 0x4005
constexpr uint32_t kEraseAll = 0x2407FA; // 0x407F
constexpr uint32_t kRowErase = 0x24071A; // 0x4071
constexpr uint32_t kSegmentErases[] = {0x24072A, 0x24066A, 0x24056A, 0x24046A};

// Row writes: TBLWTL [W6++],[W7]; TBLWTH.B [W6++],[W7++]; TBLWTH.B [W6++],[++W7];
// TBLWTL [W6++],[W7++].
constexpr uint32_t kLatchWrites[] = {0xBB0BB6, 0xBBDBB6, 0xBBEBB6, 0xBB1BB6};
// Reads of four instructions into W0-W5 as two packed pairs.
constexpr uint32_t kPairReads[] = {0xBA1B96, 0xBADBB6, 0xBADBD6, 0xBA1BB6,
                                   0xBA1B96, 0xBADBB6, 0xBADBD6, 0xBA0BB6};
constexpr uint32_t kTableReadWord = 0xBA0BB6; // TBLRDL [W6++], [W7]
constexpr uint32_t kTableReadNext = 0xBA1BB6; // TBLRDL [W6++], [W7++]
constexpr uint32_t kTableWriteNext = 0xBB1BB6; // TBLWTL [W6++], [W7++]
constexpr uint32_t kConfigTableWrite = 0xBB1B96; // TBLWTL [W6], [W7++]
constexpr uint32_t kZeroTableWrite = 0xBB1B86; // TBLWTL W6, [W7++]
constexpr uint32_t kConfigPage = 0xF8;
constexpr uint32_t kEepromRowWords = 16;

// The two configuration registers some parts need cleared before the erase-all.
bool needsConfigurationClear(const QString &name)
{
    return name == QLatin1String("PIC30F5011") || name == QLatin1String("PIC30F5013");
}
} // namespace

ProgInterfaceCoreInstruction_3::ProgInterfaceCoreInstruction_3(PicDeviceInfo *deviceInfo,
                                                               QObject *parent)
    : ProgrammingInterfacePic16(deviceInfo, parent)
{
    m_padBlocks = true;
}

uint32_t ProgInterfaceCoreInstruction_3::movLiteral(uint32_t value, uint8_t workingRegister)
{
    // The literal sits in bits 4 to 19 and the register in bits 0 to 3: 0x4001 for W10 gives
    // 0x24001A, the same word as kRowProgram. Higher bits of either argument are dropped.
    return 0x200000 | (value & 0xFFFF) << 4 | (workingRegister & 0xF);
}

QSharedPointer<ProtocolTransfer1> ProgInterfaceCoreInstruction_3::newTransfer() const
{
    return makeProtocolTransfer1(0, kWidth);
}

int ProgInterfaceCoreInstruction_3::run(const QSharedPointer<ProtocolTransfer1> &transfer,
                                        QByteArray *reply)
{
    m_protocol->enqueue(transfer, false);
    const int status = m_protocol->execute();
    if (reply)
        *reply = transfer->getResponse();
    return status;
}

uint32_t ProgInterfaceCoreInstruction_3::sectionStart(int type) const
{
    const MemorySection *section
            = m_deviceInfo->getMemoryDescriptor()->getSector(MemoryTypes(type));
    return section ? section->getStartAddress() : 0;
}

void ProgInterfaceCoreInstruction_3::configureProtocol()
{
    ProtocolConfigureIcsp configuration(4, 24, 1, 7, 0, 0);
    m_protocol->configure(configuration);
}

// ---- primitives ----------------------------------------------------------------------------

int ProgInterfaceCoreInstruction_3::exitResetVector()
{
    return sendInstructions({kGoto100, kGoto100, kNop});
}

int ProgInterfaceCoreInstruction_3::returnToStart()
{
    // Instructions fed in move the program counter on, so the loops call this after each row or
    // chunk to bring it back to 0x100.
    return sendInstructions({kGoto100, kNop});
}

int ProgInterfaceCoreInstruction_3::loadNvmcon(uint32_t instruction)
{
    // Takes a whole MOV instruction with W10 as its target, such as kRowProgram, not a bare NVMCON
    // code.
    return sendInstructions({instruction, kMovW10ToNvmcon});
}

void ProgInterfaceCoreInstruction_3::setTablePointer(uint32_t address, uint8_t workingRegister)
{
    // TBLPAG is loaded through W0, whose content is lost. 0xF80004 puts 0xF8 in TBLPAG and 0x0004
    // in the working register.
    sendInstructions({movLiteral(address >> 16, 0), kMovW0ToTblpag,
                      movLiteral(address & 0xFFFF, workingRegister)});
}

int ProgInterfaceCoreInstruction_3::setTablePage(uint32_t pageField)
{
    // `pageField` is the page already shifted into the literal's place: page 0xF8 comes as 0xF80
    // and makes MOV #0xF8, W0. Clearing W6 puts the table pointer at offset 0 of the page; W7 at 0
    // is the data address of W0, where the words read then land.
    return sendInstructions({0x200000 | pageField, kMovW0ToTblpag, kClrW6, kClrW7, kNop});
}

int ProgInterfaceCoreInstruction_3::startNvmOperation(uint32_t waitMs)
{
    sendInstructions({movLiteral(0x55, 8), 0x883B38, movLiteral(0xAA, 9), 0x883B39, kSetWr, kNop,
                      kNop});
    // The end is timed, not polled. WR is then cleared by instruction, and the returned status is
    // that of this last transfer.
    PicDelay::wait(int(waitMs));
    return sendInstructions({kNop, kNop, kClearWr, kNop, kNop});
}

bool ProgInterfaceCoreInstruction_3::readVisi(QByteArray &value)
{
    QSharedPointer<ProtocolTransfer1> transfer = newTransfer();
    transfer->addRequest(kCommandRead, registerOutCode(), 0);
    transfer->addRequest(kCommandData, instructionCode(), kNop);
    QByteArray reply;
    const int status = run(transfer, &reply);
    // The value sits in bytes 1 and 2 of the 4-byte item; a shorter answer holds no value.
    if (status != 0 || reply.size() < 3)
        return false;
    value = reply.mid(1, 2);
    return true;
}

QByteArray ProgInterfaceCoreInstruction_3::readRegister(uint8_t workingRegister)
{
    sendInstructions({kMovToVisi | workingRegister, kNop});
    QByteArray value;
    const bool read = readVisi(value);
    sendInstructions({kNop});
    return read ? value : QByteArray();
}

QByteArray ProgInterfaceCoreInstruction_3::readPageWords(uint32_t address, uint32_t count)
{
    setTablePage((address >> 16) << 4);
    QByteArray bytes;
    for (uint32_t i = 0; i < count; ++i) {
        // W7 does not move, so each word lands in W0 and goes from there to VISI, while W6 steps
        // through the page.
        sendInstructions({kTableReadWord, kNop, kNop, kMovToVisi, kNop});
        QByteArray value;
        if (!readVisi(value))
            break;
        bytes.append(value).append(2, '\0');
    }
    return bytes;
}

void ProgInterfaceCoreInstruction_3::queueInstruction(uint32_t instruction,
                                                      ProtocolTransfer1 &transfer)
{
    // Two NOPs give a table instruction time to finish before the next instruction uses its
    // result.
    transfer.addRequest(kCommandData, instructionCode(), instruction);
    transfer.addRequest(kCommandData, instructionCode(), kNop);
    transfer.addRequest(kCommandData, instructionCode(), kNop);
}

int ProgInterfaceCoreInstruction_3::executeInstruction(uint32_t instruction)
{
    return sendInstructions({instruction, kNop, kNop});
}

QByteArray ProgInterfaceCoreInstruction_3::readProgramWords(uint32_t length)
{
    if (length * 3 <= 3)
        return {};
    // Four buffer bytes are three packed ones. 16 bytes need 12, which is one pass over W0 to W5;
    // 20 need 15, so two passes run and the surplus is cut at the end.
    const uint32_t packedBytes = length * 3 / 4;
    QByteArray packed;
    QSharedPointer<ProtocolTransfer1> transfer = newTransfer();
    while (uint32_t(packed.size()) < packedBytes) {
        // W7 goes back to W0 for each pass, while W6 keeps running through flash. W6 is not set
        // here: setTablePointer has to prepare it.
        transfer->addRequest(kCommandData, instructionCode(), kClrW7);
        transfer->addRequest(kCommandData, instructionCode(), kNop);
        for (const uint32_t read : kPairReads)
            queueInstruction(read, *transfer);
        // VISI holds one word, so each register takes its own transfer, and the bytes are gathered
        // in register order because unpacking depends on it.
        for (uint8_t w = 0; w < 6; ++w) {
            transfer->addRequest(kCommandData, instructionCode(), kMovToVisi | w);
            transfer->addRequest(kCommandData, instructionCode(), kNop);
            transfer->addRequest(kCommandRead, registerOutCode(), 0);
            transfer->addRequest(kCommandData, instructionCode(), kNop);
            QByteArray reply;
            const int status = run(transfer, &reply);
            // A failed or short answer ends the read: the caller sees it short.
            if (status != 0 || reply.size() < 3)
                return unpackPackedBytes(packed).left(int(length));
            packed.append(reply.mid(1, 2));
            transfer = newTransfer();
            transfer->addRequest(kCommandData, instructionCode(), kNop);
        }
    }
    run(transfer);
    return unpackPackedBytes(packed.left(int(packedBytes + 2))).left(int(length));
}

int ProgInterfaceCoreInstruction_3::loadWriteLatches(const QList<uint16_t> &packed)
{
    QSharedPointer<ProtocolTransfer1> transfer = newTransfer();
    // Six packed words are four instructions; a shorter rest is not loaded, so the caller supplies
    // whole groups.
    for (int group = 0; group + 6 <= packed.size(); group += 6) {
        for (uint8_t i = 0; i < 6; ++i)
            transfer->addRequest(kCommandData, instructionCode(),
                                 movLiteral(packed.at(group + i), i));
        // W6 at 0 points at W0, the first loaded register. W7 is left alone, since it carries the
        // flash address set by setTablePointer from group to group.
        transfer->addRequest(kCommandData, instructionCode(), kClrW6);
        transfer->addRequest(kCommandData, instructionCode(), kNop);
        // Each pass writes two instructions from three registers: the first uses W0 to W2, the
        // second W3 to W5.
        for (int pass = 0; pass < 2; ++pass) {
            for (const uint32_t write : kLatchWrites)
                queueInstruction(write, *transfer);
        }
    }
    return run(transfer);
}

// ---- slots ---------------------------------------------------------------------------------

int ProgInterfaceCoreInstruction_3::setAddress(uint32_t address)
{
    // Prepares both things a row write takes from the part: the row code in NVMCON and the flash
    // address in TBLPAG and W7.
    loadNvmcon(kRowProgram);
    setTablePointer(address, 7);
    return 0;
}

int ProgInterfaceCoreInstruction_3::writeBlock(const QList<uint16_t> &packed)
{
    // Each block sets its address again: the row write leaves W7 past the row.
    m_reloadAddress = true;
    if (isPackedBlank(packed))
        return 0;
    // A failed load returns before the operation starts, so half-filled latches are not
    // programmed.
    const int latched = loadWriteLatches(packed);
    if (latched != 0)
        return latched;
    const int status = startNvmOperation(kNvmWaitMs);
    returnToStart();
    return status;
}

int ProgInterfaceCoreInstruction_3::writeConfig(MemoryBuffer *buffer)
{
    try {
        const QList<uint16_t> words = bytesToWords(buffer->getData());
        exitResetVector();
        // W7 is cleared once and stepped by the table write itself, so word 0 goes to 0xF80000,
        // word 2 to 0xF80002 and word 4 to 0xF80004. Nothing inside the loop may load W7.
        sendInstructions({movLiteral(0, 7), kNop});
        int status = 0;
        // One register per instruction slot: the even words, from 0xF80000 up.
        for (int i = 0; i < words.size() && status == 0; i += 2) {
            qCDebug(coredllCategory, "config %d: %04X", i, words.at(i));
            loadNvmcon(kConfigWrite);
            // W0 first carries the page and then, once TBLPAG has it, the configuration value. W6
            // at 0 makes W0 the source of the table write.
            sendInstructions({movLiteral(kConfigPage, 0), kMovW0ToTblpag,
                              movLiteral(words.at(i), 0), kNop, kClrW6, kConfigTableWrite, kNop,
                              kNop});
            status = startNvmOperation(kNvmWaitMs);
            returnToStart();
        }
        return status;
    } catch (const DapException &) {
        return Status::WriteFailed;
    }
}

int ProgInterfaceCoreInstruction_3::writeEeprom(const QByteArray &data)
{
    try {
        uint32_t address = sectionStart(DATA);
        const QList<uint16_t> words = dropHighWords(bytesToWords(data));
        exitResetVector();
        for (int row = 0; row < words.size(); row += int(kEepromRowWords)) {
            loadNvmcon(kEepromRowWrite);
            setTablePointer(address, 7);
            const QList<uint16_t> rowWords = words.mid(row, int(kEepromRowWords));
            // W0 to W3 take four words at a time; a short last group queues just as many table
            // writes as it has words.
            for (int group = 0; group < rowWords.size(); group += 4) {
                QSharedPointer<ProtocolTransfer1> transfer = newTransfer();
                const QList<uint16_t> four = rowWords.mid(group, 4);
                for (uint8_t i = 0; i < four.size(); ++i)
                    transfer->addRequest(kCommandData, instructionCode(),
                                         movLiteral(four.at(i), i));
                transfer->addRequest(kCommandData, instructionCode(), kClrW6);
                transfer->addRequest(kCommandData, instructionCode(), kNop);
                for (int i = 0; i < four.size(); ++i)
                    queueInstruction(kTableWriteNext, *transfer);
                const int status = run(transfer);
                if (status != 0)
                    return status;
            }
            // The first failed row ends the write: what follows would be reported as written.
            const int status = startNvmOperation(kNvmWaitMs);
            returnToStart();
            if (status != 0)
                return status;
            address += 2 * kEepromRowWords;
        }
        return 0;
    } catch (const DapException &) {
        return Status::WriteFailed;
    }
}

int ProgInterfaceCoreInstruction_3::bulkErase()
{
    try {
        const QByteArray defaults = m_deviceInfo->getMemoryDescriptor()->getConfigMaskEmpty();
        uint8_t reading[PowerCommands::kVccReadingLength] = {};
        m_power->getVccReadings(reading);
        // The voltage is taken from bytes 4 to 7 as a little-endian float; the bits are copied,
        // not converted, so 0x40A00000 becomes 5.0.
        const uint32_t bits = qFromLittleEndian<uint32_t>(reading + 4);
        float volts = 0;
        std::memcpy(&volts, &bits, sizeof volts);
        int status = 0;
        if (volts >= kBulkEraseVolts) {
            exitResetVector();
            if (needsConfigurationClear(m_deviceInfo->getMcuName())) {
                // W6 is zero and W7 starts at 6, so the first write clears 0xF80006 and, after the
                // increment, the second clears 0xF80008. startNvmOperation loads only W8 and W9
                // and clears just WR in NVMCON, so neither W7 nor the code needs loading again.
                sendInstructions({kConfigWrite, kMovW10ToNvmcon, movLiteral(kConfigPage, 0),
                                  kMovW0ToTblpag, movLiteral(6, 7), kClrW6, kNop,
                                  kZeroTableWrite});
                startNvmOperation(kNvmWaitMs);
                sendInstructions({kZeroTableWrite});
                startNvmOperation(kNvmWaitMs);
            }
            loadNvmcon(kEraseAll);
            status = startNvmOperation(kNvmWaitMs);
        } else {
            const MemorySection *code = m_deviceInfo->getMemoryDescriptor()->getSector(CODE);
            // Packed row bytes become buffer bytes: 96 gives 128, and a CODE section of 0x1000
            // bytes then has 32 rows.
            const uint32_t rowBytes = m_eraseRowSize * 4 / 3;
            // A row of no bytes would divide by zero.
            if (rowBytes == 0 || !code) {
                qCWarning(coreWarningCategory,
                          "bulkErase: the MCU information gives no \"Erase Row Size\"");
                return Status::MassEraseFailed;
            }
            const uint32_t rows = code->getSize() / rowBytes;
            exitResetVector();
            // NVMADRU:NVMADR starts at 0, with W6 as the copy of its low word and W7 as the step
            // of 0x40 addresses, which are 32 instructions or 128 buffer bytes. eraseRow relies on
            // both registers, so they must not change between its calls.
            sendInstructions({kClrW6, 0x883B16, 0x883B26, movLiteral(0x40, 7)});
            for (uint32_t row = 0; row < rows; ++row)
                status = firstFailure(status, eraseRow(row * rowBytes));
        }
        for (const uint32_t segment : kSegmentErases) {
            exitResetVector();
            loadNvmcon(segment);
            status = firstFailure(status, startNvmOperation(kNvmWaitMs));
        }
        MemoryBuffer configuration(defaults, sectionStart(CONFIG));
        // A default configuration that did not go in leaves the part unusable: it fails the
        // erase.
        const int restored = writeConfig(&configuration);
        return status != 0 ? status : restored;
    } catch (const DapException &) {
        return Status::MassEraseFailed;
    }
}

int ProgInterfaceCoreInstruction_3::eraseRow(uint32_t)
{
    // The row comes from NVMADRU:NVMADR in the part, not from the argument. Each call erases the
    // row standing there and moves on, even after a failure, so rows go in ascending order. From
    // 0xFFC0 the sum wraps to 0 and the carry raises NVMADRU.
    loadNvmcon(kRowErase);
    const int status = startNvmOperation(kNvmWaitMs);
    // NVMADR += W7 with the carry into NVMADRU.
    sendInstructions({0x430307, 0xAF0042, 0xEC2764, 0x883B16});
    returnToStart();
    return status;
}

QByteArray ProgInterfaceCoreInstruction_3::readRange(uint32_t address, uint32_t length)
{
    QByteArray result;
    try {
        exitResetVector();
        const MemoryDescriptor *map = m_deviceInfo->getMemoryDescriptor();
        // Configuration and device ID words are read one at a time, without packing. Their section
        // size is divided by wordWidth() to compare it with addresses.
        for (const MemoryTypes type : {CONFIG, DEVICE_ID}) {
            const MemorySection *section = map->getSector(type);
            if (section && address >= section->getStartAddress()
                && address < section->getStartAddress() + section->getSize() / wordWidth())
                return readPageWords(address, length / 4);
        }
        for (uint32_t done = 0; done < length; done += kReadChunkBytes) {
            const uint32_t chunk = qMin(kReadChunkBytes, length - done);
            // Four buffer bytes cover two addresses, so the address advances by half the bytes
            // done.
            setTablePointer(address + done / 2, 6);
            const QByteArray bytes = readProgramWords(chunk);
            result.append(bytes);
            addProgress(chunk);
            returnToStart();
            // A short chunk ends the read; going on would put later data at the wrong offset.
            if (uint32_t(bytes.size()) < chunk)
                return result;
        }
        returnToStart();
    } catch (const DapException &) {
    }
    return result;
}

QByteArray ProgInterfaceCoreInstruction_3::readWords(uint32_t byteCount)
{
    // Continues from where TBLPAG and W6 stand, so the pointer has to be set before the call.
    return readProgramWords(byteCount);
}

QByteArray ProgInterfaceCoreInstruction_3::readBytes(uint32_t address, uint32_t length)
{
    QByteArray words;
    try {
        exitResetVector();
        setTablePointer(address, 6);
        // Half of `length` comes from the part, as each 16-bit word is widened to four bytes. A
        // length of 20 needs 10 bytes: two passes bring 16, cut to 10 below.
        while (uint32_t(words.size()) < length / 2) {
            QSharedPointer<ProtocolTransfer1> transfer = newTransfer();
            transfer->addRequest(kCommandData, instructionCode(), kClrW7);
            transfer->addRequest(kCommandData, instructionCode(), kNop);
            for (int i = 0; i < 4; ++i)
                queueInstruction(kTableReadNext, *transfer);
            run(transfer);
            for (uint8_t w = 0; w < 4; ++w) {
                const QByteArray value = readRegister(w);
                if (value.size() < 2)
                    return widenDataWords(words);
                words.append(value);
            }
            returnToStart();
        }
    } catch (const DapException &) {
    }
    return widenDataWords(words.left(int(length / 2))).left(int(length));
}

int ProgInterfaceCoreInstruction_3::readEeprom(MemoryBuffer *buffer)
{
    // The buffer's present size decides how much is read. Its data is then replaced by what came
    // back, so a read cut short shows in the new size, not in the result.
    const QByteArray bytes
            = readBytes(buffer->getStartAddress(), uint32_t(buffer->getData().size()));
    buffer->getData() = bytes;
    return 0;
}

QByteArray ProgInterfaceCoreInstruction_3::readDeviceRange(uint32_t address, uint32_t length)
{
    return readRange(address, length);
}

int ProgInterfaceCoreInstruction_3::loadExecutive(int mode)
{
    if (mode != 1)
        return 0;
    QByteArray image;
    MemoryManager files;
    if (files.loadFile(m_deviceInfo->getIcdExecutivePath(), image) != 0)
        return Status::WriteFailed;
    int status = 0;
    try {
        uint32_t address = sectionStart(DBG_EXEC);
        QList<uint16_t> words = bytesToWords(image);
        exitResetVector();
        loadNvmcon(kRowProgram);
        status = startNvmOperation(kNvmWaitMs);
        const uint32_t blockWords = writeBlockWords();
        // Two words make one instruction, so a smaller block has nothing to program, and a size of
        // 0 would leave the address standing.
        if (blockWords < 2)
            status = Status::WriteFailed;
        while (!words.isEmpty() && status == 0) {
            setTablePointer(address, 7);
            sendInstructions({kNop, kNop, kRowProgram, kMovW10ToNvmcon});
            status = loadWriteLatches(packInstructionPairs(nextWriteBlock(words)));
            if (status == 0)
                status = startNvmOperation(kNvmWaitMs);
            returnToStart();
            // The block's own span: two image words per instruction, two addresses each.
            address += blockWords;
        }
    } catch (const DapException &) {
        status = Status::WriteFailed;
    }
    // Programming mode is left after success, a failed block or an exception alike; a file that
    // did not load returns earlier.
    exitProgrammingMode();
    return status;
}
