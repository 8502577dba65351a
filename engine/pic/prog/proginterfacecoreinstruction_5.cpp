/*
 * Talks to the part in two ways: lists of core instructions whose results come back through VISI,
 * and 16-bit command words answered by a programming executive running on the part. On the
 * instruction side the calls depend on what earlier ones left behind: a table pointer in W6 for
 * the program reads, an NVMCON value for the operation start. On the executive side, writing,
 * reading and blank checking build their data words and pass through sendExecutiveCommand, which
 * switches the channel to 16-bit words and back. The executive must be running by then, which
 * executiveLoadEnds and finishExecutiveLoad establish by re-entry and SCHECK.
 */
#include "pic/prog/proginterfacecoreinstruction_5.h"

#include "link/protocol/dapexception.h"
#include "link/protocol/protocolconfigureicsp.h"
#include "link/protocol/protocoltransfer1.h"
#include "link/protocol/protocoltransferblock.h"
#include "link/protocol/targetprotocol.h"
#include "base/firstfailure.h"
#include "base/logging.h"
#include "base/memorydescriptor.h"
#include "base/memorymanager.h"
#include "base/memorysection.h"
#include "pic/common/picdelay.h"
#include "pic/common/picdeviceinfo.h"
#include "pic/entry/programmingentryinterface.h"
#include "base/statustable.h"

namespace {
constexpr uint32_t kNop = 0x000000;
constexpr uint32_t kGoto200 = 0x040200;
constexpr uint32_t kMovW10ToNvmcon = 0x88394A;
constexpr uint32_t kMovW0ToTblpag = 0x8802A0;
constexpr uint32_t kMovToVisi = 0x887C40; // OR the working register
constexpr uint32_t kMovNvmconToW0 = 0x803940;
constexpr uint32_t kSetWr = 0xA8E729;
constexpr uint16_t kWr = 0x8000;
// Table reads of four instructions into W0-W5 as two packed pairs.
constexpr uint32_t kPairReads[]
        = {0xBA1B96, 0xBADBB6, 0xBADBD6, 0xBA1BB6, 0xBA1B96, 0xBADBB6, 0xBADBD6, 0xBA0BB6};
constexpr uint32_t kTableReadToVisi = 0xBA0BB6; // TBLRDL [W6++], [W7] with W7 = VISI
constexpr uint32_t kConfigPageField = 0xF80;

// Request codes of the executive exchange.
constexpr uint8_t kReadItem = 2;
constexpr uint8_t kWriteItem = 4;
constexpr uint8_t kExecutiveWait = 5;

// Executive replies that pass: (0x10 | opcode) in the high byte.
constexpr uint8_t kSchecked = 0x10;
constexpr uint8_t kReadcDone = 0x11;
constexpr uint8_t kReadpDone = 0x12;
constexpr uint8_t kProgpDone = 0x15;
constexpr uint32_t kQblankInstructions = 0x1000;

// Reply words arrive low byte first, so the word 0x1500 that acknowledges PROGP is the bytes 00
// 15. The size test comes first, so an empty or one-byte reply counts as a refusal and is not
// indexed.
bool passes(const QByteArray &reply, uint8_t low, uint8_t high)
{
    return reply.size() >= 2 && uint8_t(reply.at(0)) == low && uint8_t(reply.at(1)) == high;
}

// Reply words of a read of `count` words or instructions: header and packed data.
uint32_t packedReplyWords(uint32_t count)
{
    // Two header words come first, then three words for each pair of instructions; a single one
    // left over takes two. Two instructions give 3 + 2 = 5 words, three give (9 - 3) / 2 + 4 = 7.
    return count % 2 == 0 ? 3 * count / 2 + 2 : (3 * count - 3) / 2 + 4;
}

// High part first, as the executive commands here send it: 0x8007F0 becomes 0x0080, 0x07F0.
QList<uint16_t> addressWords(uint32_t address)
{
    return {uint16_t((address >> 16) & 0xFF), uint16_t(address & 0xFFFF)};
}
} // namespace

ProgInterfaceCoreInstruction_5::ProgInterfaceCoreInstruction_5(PicDeviceInfo *deviceInfo,
                                                               QObject *parent)
    : ProgInterfaceCoreInstruction_3(deviceInfo, parent)
{
    m_variant = 0;
}

// ---- primitives ----------------------------------------------------------------------------

int ProgInterfaceCoreInstruction_5::exitResetVector()
{
    // The flag is cleared here, so later calls send the plain NOP. The longer clock covers that
    // one NOP only: configureProtocol has to restore the regular settings before the instructions
    // from resetVectorExit follow.
    if (m_freshEntry) {
        // Once after an entry the part takes its first instruction under a longer clock.
        ProtocolConfigureIcsp entry(9, 24, 20, 7, 0, 0);
        m_protocol->configure(entry);
        sendInstructions({kNop});
        configureProtocol();
        m_freshEntry = false;
    } else {
        sendInstructions({kNop});
    }
    return sendInstructions(resetVectorExit());
}

QList<uint32_t> ProgInterfaceCoreInstruction_5::resetVectorExit() const
{
    // GOTO is a two-word instruction: the zero word right after kGoto200 is its second half,
    // holding the upper address bits, and cannot be dropped as padding.
    return {kNop, kNop, kGoto200, kNop, kNop, kNop};
}

int ProgInterfaceCoreInstruction_5::loadNvmcon(uint32_t instruction)
{
    // The instruction passed in must load W10, because the next one copies W10 into NVMCON.
    return sendInstructions({instruction, kMovW10ToNvmcon, kNop, kNop});
}

void ProgInterfaceCoreInstruction_5::setTablePointer(uint32_t address, uint8_t workingRegister)
{
    // W0 carries the page to TBLPAG and is overwritten. For 0x8007F0, TBLPAG gets 0x80 and the
    // working register 0x07F0.
    sendInstructions({movLiteral(address >> 16, 0), kMovW0ToTblpag,
                      movLiteral(address & 0xFFFF, workingRegister)});
}

int ProgInterfaceCoreInstruction_5::setTablePage(uint32_t pageField)
{
    // Configuration reads start at offset 4 of their page.
    return sendInstructions({0x200000 | pageField, kMovW0ToTblpag,
                             pageField == kConfigPageField ? movLiteral(4, 6) : movLiteral(0, 6),
                             movLiteral(kVisi, 7), kNop});
}

QList<uint32_t> ProgInterfaceCoreInstruction_5::nvmPollList() const
{
    // NVMCON reaches VISI by way of W0, so each poll destroys what W0 held.
    return {kNop, kMovNvmconToW0, kNop, kMovToVisi, kNop};
}

int ProgInterfaceCoreInstruction_5::waitNvmDone()
{
    // A poll the probe failed to send is the cause; without one the operation never ended.
    int sendFailure = 0;
    for (int poll = 0; poll < nvmPollCount(); ++poll) {
        sendFailure = firstFailure(sendFailure, sendInstructions(nvmPollList()));
        QByteArray nvmcon;
        // WR is bit 15 of NVMCON, so it is tested as 0x80 in the second byte. An answer that came
        // short counts as still running and uses up one poll.
        if (readVisi(nvmcon) && (uint8_t(nvmcon.at(1)) & (kWr >> 8)) == 0)
            return 0;
    }
    qCDebug(coredllCategory, "NVM operation still running after %d polls", nvmPollCount());
    return firstFailure(sendFailure, Status::TargetCommunicationFailed);
}

int ProgInterfaceCoreInstruction_5::startNvmOperation(uint32_t waitMs)
{
    // The two key values must reach NVMKEY in this order and directly before WR is set, or the
    // part ignores the start. kSetWr changes only that bit, so loadNvmcon must have chosen the
    // operation beforehand.
    sendInstructions({movLiteral(0x55, 1), 0x883971, movLiteral(0xAA, 1), 0x883971, kSetWr, kNop,
                      kNop, kNop});
    PicDelay::wait(int(waitMs));
    return waitNvmDone();
}

int ProgInterfaceCoreInstruction_5::startNvmOperationLong(uint32_t waitMs)
{
    // Same sequence as startNvmOperation, but with five NOPs after WR instead of three.
    sendInstructions({movLiteral(0x55, 1), 0x883971, movLiteral(0xAA, 1), 0x883971, kSetWr, kNop,
                      kNop, kNop, kNop, kNop});
    PicDelay::wait(int(waitMs));
    return waitNvmDone();
}

QByteArray ProgInterfaceCoreInstruction_5::readRegister(uint8_t workingRegister)
{
    // The register number fills the low four bits of the opcode: W3 gives 0x887C43.
    sendInstructions({kMovToVisi | workingRegister, kNop});
    QByteArray value;
    return readVisi(value) ? value : QByteArray();
}

QByteArray ProgInterfaceCoreInstruction_5::readPageWords(uint32_t address, uint32_t count)
{
    // Only the page part of the address is used; reading starts at the offset setTablePage puts in
    // W6, and each table read moves W6 on to the next word.
    setTablePage((address >> 12) & 0xFFF);
    QByteArray bytes;
    for (uint32_t i = 0; i < count; ++i) {
        sendInstructions({kTableReadToVisi, kNop, kNop, kNop, kNop, kNop});
        QByteArray value;
        if (!readVisi(value))
            break;
        // Each 16-bit word is widened to the four bytes an image uses per location, which is why
        // callers pass length / 4 as the count. After a short answer the words read so far are
        // returned.
        bytes.append(value).append(2, '\0');
    }
    return bytes;
}

QByteArray ProgInterfaceCoreInstruction_5::readProgramWords(uint32_t length)
{
    if (length * 3 <= 3)
        return {};
    // The image holds four bytes per instruction, the packed form three: 2064 image bytes are 1548
    // packed bytes, or 129 rounds of twelve. W6 must already point at the first instruction.
    const uint32_t packedBytes = length * 3 / 4;
    QByteArray packed;
    while (uint32_t(packed.size()) < packedBytes) {
        // W7 is the destination pointer of the table reads, and the working registers are mapped
        // from data address 0. Each round must start it at 0 again, or the reads would store
        // beyond W5.
        sendInstructions({0xEB0380, kNop}); // CLR W7
        for (const uint32_t read : kPairReads)
            sendInstructions({read, kNop, kNop, kNop, kNop, kNop});
        for (uint8_t w = 0; w < 6; ++w) {
            const QByteArray value = readRegister(w);
            // A short answer ends the read: the caller sees it short.
            if (value.size() < 2)
                return unpackPackedBytes(packed).left(int(length));
            packed.append(value);
        }
        // Six registers hold four instructions, which are 16 bytes of the image.
        addProgress(16);
    }
    // Rounds fetch whole groups of four instructions, so the surplus is cut off. For 20 image
    // bytes, 15 packed bytes are needed and 24 are read; 17 are unpacked and the result is cut to
    // 20.
    return unpackPackedBytes(packed.left(int(packedBytes + 2))).left(int(length));
}

bool ProgInterfaceCoreInstruction_5::isProgramMemory(uint32_t address) const
{
    const MemoryDescriptor *map = m_deviceInfo->getMemoryDescriptor();
    for (const MemoryTypes type : {CODE, DBG_EXEC}) {
        const MemorySection *section = map->getSector(type);
        // The section size is in bytes and is divided by wordWidth() to get an address span; the
        // end address itself is outside. A section the device lacks is passed over.
        if (section && address >= section->getStartAddress()
            && address < section->getStartAddress() + section->getSize() / wordWidth())
            return true;
    }
    return false;
}

QByteArray ProgInterfaceCoreInstruction_5::readDeviceRange(uint32_t address, uint32_t length)
{
    QByteArray result;
    try {
        exitResetVector();
        if (isProgramMemory(address)) {
            setTablePointer(address, 6);
            result = readProgramWords(length);
        } else {
            result = readPageWords(address, length / 4);
        }
        // An exception inside the read leaves the result empty, while one thrown by this closing
        // step still returns the data already read.
        exitResetVector();
    } catch (const DapException &) { }
    return result;
}

int ProgInterfaceCoreInstruction_5::setAddress(uint32_t address)
{
    m_writeAddress = address;
    return 0;
}

bool ProgInterfaceCoreInstruction_5::readApplicationId()
{
    exitResetVector();
    // W0 serves twice, first for the page and then for the offset, so the copy to TBLPAG has to
    // stand between the two loads.
    sendInstructions({movLiteral(0x80, 0), kMovW0ToTblpag, movLiteral(0x7F0, 0),
                      movLiteral(kVisi, 1), kNop, 0xBA0890, kNop, kNop, kNop, kNop, kNop});
    QByteArray value;
    if (!readVisi(value))
        return false;
    qCDebug(coredllCategory, "Application ID = %x", uint8_t(value.at(0)));
    return uint8_t(value.at(0)) == 0xDD;
}

// ---- entry and executive -------------------------------------------------------------------

int ProgInterfaceCoreInstruction_5::enterCore()
{
    ProgrammingEntryInterface *entry = programmingEntry();
    if (!entry)
        return Status::ProgrammingEntryFailed;
    const int status = entry->enter();
    if (status == 0)
        configureProtocol();
    return status;
}

int ProgInterfaceCoreInstruction_5::reenter()
{
    ProgrammingEntryInterface *entry = programmingEntry();
    return entry ? entry->reenterProgrammingMode() : int(Status::ProgrammingEntryFailed);
}

QByteArray ProgInterfaceCoreInstruction_5::sendExecutiveCommand(uint16_t opcode, uint16_t length,
                                                                uint32_t replyWords, uint32_t wait,
                                                                const QList<uint16_t> &data)
{
    QSharedPointer<ProtocolTransfer1> transfer = makeProtocolTransfer1(0, executiveWordWidth());
    ProtocolConfigureIcsp executive(16, 16, 20, 7, 1, 0);
    m_protocol->configure(executive);
    // The opcode takes the top four bits and the length the lower twelve: READP with length 4 is
    // sent as 0x2004.
    transfer->addRequest(kWriteItem, 0, uint32_t(opcode) << 12 | length);
    // The length counts the command word too, so length 4 sends at most three data words; a
    // shorter list is not padded.
    for (int i = 0; i + 1 < int(length) && i < data.size(); ++i)
        transfer->addRequest(kWriteItem, 0, data.at(i));
    transfer->addRequest(kExecutiveWait, 0, wait);
    m_protocol->enqueue(transfer, false);
    auto block = makeProtocolTransferBlock<uint32_t>(0, replyWords);
    block->addRequest(kReadItem, 0);
    m_protocol->enqueue(block, false);
    m_protocol->execute();
    const QByteArray items = block->getResponse();
    QByteArray reply;
    // Each reply item has four bytes, of which the first two are the word; a last item cut short
    // is kept if both of those arrived.
    for (int i = 0; i + 1 < items.size(); i += 4)
        reply.append(items.mid(i, 2));
    configureProtocol();
    return reply;
}

bool ProgInterfaceCoreInstruction_5::executiveAnswers()
{
    return passes(sendExecutiveCommand(SCHECK, 1, 2, 1), 0x00, kSchecked);
}

bool ProgInterfaceCoreInstruction_5::executiveLoadEnds(int mode, QList<uint16_t> &words,
                                                       int &status)
{
    const QString path = mode != 0 ? m_deviceInfo->getIcdExecutivePath()
                                   : m_deviceInfo->getProgrammingExecutivePath();
    QByteArray image;
    MemoryManager files;
    const bool loaded = !path.isEmpty() && files.loadFile(path, image) == 0;
    // The executive is tried before the load result is looked at, so a missing image file does no
    // harm in mode 0 when the part already answers.
    if (mode == 0) {
        reenter();
        status = 0;
        if (executiveAnswers())
            return true;
    }
    status = Status::DebugExecutiveProgramFailed;
    if (!loaded) {
        qCWarning(coreWarningCategory, "The executive image \"%s\" does not load",
                  qPrintable(path));
        return true;
    }
    // Words beyond the erased pages would land on flash nobody erased.
    const uint64_t room = uint64_t(executivePages()) * m_eraseRowSize * 4 / 3;
    // The erased size is scaled by 4/3 to compare it with an image of four bytes per instruction:
    // two pages with m_eraseRowSize 3072 leave room for 8192 bytes. An image of exactly that size
    // passes.
    if (uint64_t(image.size()) > room) {
        qCWarning(coreWarningCategory,
                  "The executive image \"%s\" holds %lld bytes; the %u pages erased for it hold "
                  "%llu",
                  qPrintable(path), qint64(image.size()), executivePages(),
                  static_cast<unsigned long long>(room));
        return true;
    }
    words = bytesToWords(image);
    status = 0;
    return false;
}

int ProgInterfaceCoreInstruction_5::finishExecutiveLoad(int mode, int status)
{
    if (mode != 0) {
        exitProgrammingMode();
        return status;
    }
    // Re-entry happens even after a failed download. An answering executive does not hide that
    // failure, since the status passed in is returned; a silent one replaces it.
    reenter();
    return executiveAnswers() ? status : int(Status::DebugExecutiveProgramFailed);
}

int ProgInterfaceCoreInstruction_5::writeBlock(const QList<uint16_t> &packed)
{
    // Each block sends its address: the next one is set again before it.
    m_reloadAddress = true;
    // A blank block is not sent and counts as written, which relies on the flash there being
    // erased already.
    if (isPackedBlank(packed))
        return 0;
    // The length field of a command word holds 12 bits.
    if (3 + packed.size() > 0xFFF)
        return Status::WriteFailed;
    // The command's length is 3 plus the block: the command word itself and two address words.
    const QList<uint16_t> data = addressWords(m_writeAddress) + packed;
    const QByteArray reply = sendExecutiveCommand(PROGP, uint16_t(3 + packed.size()), 2, 5, data);
    return passes(reply, 0x00, kProgpDone) ? 0 : int(Status::WriteFailed);
}

QByteArray ProgInterfaceCoreInstruction_5::readRange(uint32_t address, uint32_t length)
{
    QByteArray result;
    try {
        if (isProgramMemory(address)) {
            const uint32_t instructions = length / 4;
            // An instruction spans two addresses but four image bytes, so the second chunk starts
            // 0x10000 addresses and 0x20000 bytes further on.
            for (uint32_t done = 0; done < instructions; done += kReadpInstructions) {
                const uint32_t chunk = qMin(kReadpInstructions, instructions - done);
                const QByteArray reply = sendExecutiveCommand(
                        READP, 4, packedReplyWords(chunk), 1,
                        QList<uint16_t>{uint16_t(chunk)} + addressWords(address + 2 * done));
                // A chunk without its code would shift everything after it: the read fails.
                if (reply.size() <= 4 || uint8_t(reply.at(1)) != kReadpDone) {
                    qCDebug(coredllCategory, "READP at %x answered without its code",
                            address + 2 * done);
                    return {};
                }
                // The first four bytes are the two header words. The cut to chunk * 4 bytes
                // removes anything unpacked beyond the last instruction of an odd chunk.
                const QByteArray piece = unpackPackedBytes(reply.mid(4)).left(int(chunk * 4));
                result.append(piece);
                addProgress(uint32_t(piece.size()));
            }
            return result;
        }
        const MemorySection *config = m_deviceInfo->getMemoryDescriptor()->getSector(CONFIG);
        if (config && address == config->getStartAddress())
            reenter();
        const uint32_t words = length / 2;
        // The first data word holds the word count in its high byte and address bits 23 to 16 in
        // its low byte: 4 bytes at 0xF80004 give 0x02F8, then 0x0004. The count has eight bits, so
        // a length above 510 bytes does not fit. The wait value grows with the length.
        const QByteArray reply = sendExecutiveCommand(
                READC, 3, words % 2 == 0 ? words + 2 : (3 * words - 3) / 2 + 4, length,
                {uint16_t((((length & 0xFFFE) << 7) | ((address >> 16) & 0xFF)) & 0xFFFF),
                 uint16_t(address & 0xFFFF)});
        if (reply.size() >= 5 && uint8_t(reply.at(1)) == kReadcDone) {
            result = widenDataWordsHalf(reply.mid(4));
            addProgress(uint32_t(result.size()));
        }
    } catch (const DapException &) {
        // Chunks gathered before the exception are dropped, so a partial read is not returned as
        // data.
        result.clear();
    }
    return result;
}

bool ProgInterfaceCoreInstruction_5::blankCheckSection(MemorySection *section)
{
    try {
        // The section's own instructions: 4096 at a time, the last command counting only those
        // left (a check past the section's end would see the words that follow it).
        const uint32_t instructions = section->getSize() / 4;
        // A section of 0x2800 instructions is checked as 0x1000, 0x1000 and 0x800, starting 0,
        // 0x2000 and 0x4000 addresses into it. An empty section sends nothing and counts as blank.
        for (uint32_t done = 0; done < instructions; done += kQblankInstructions) {
            const uint32_t count = qMin(kQblankInstructions, instructions - done);
            const QList<uint16_t> data = QList<uint16_t>{uint16_t(count >> 16), uint16_t(count)}
                    + addressWords(section->getStartAddress() + 2 * done);
            // The length 5 is the command word, two count words and two address words. The first
            // range that does not answer with the blank word ends the check.
            if (!passes(sendExecutiveCommand(QBLANK, 5, 2, 700, data),
                        uint8_t(qblankBlankWord() & 0xFF), uint8_t(qblankBlankWord() >> 8)))
                return false;
        }
        return true;
    } catch (const DapException &) {
        // A failed exchange gives the same false as a section that is not blank, so callers cannot
        // tell them apart.
        return false;
    }
}
