/*
 * Erases, programs and reads a part by core instructions alone, moving data through the TBLPAG,
 * NVMCON and VISI registers. A flash step follows a fixed order: exitResetVector, loadNvmcon, the
 * table writes that set data and address, then startNvmOperation. prepareWrite does the first two
 * for row programming, so it has to run before writeBlock. Reads point W6 at flash and W7 at VISI
 * and collect the values from there. Failed exchanges that throw are turned into a status or an
 * empty array by the public erase, configuration and range methods.
 */
#include "pic/prog/proginterfacecoreinstruction_9.h"

#include "link/protocol/dapexception.h"
#include "link/protocol/protocolconfigureicsp.h"
#include "link/protocol/targetprotocol.h"
#include "base/logging.h"
#include "base/memorybuffer.h"
#include "base/memorydescriptor.h"
#include "pic/common/picdelay.h"
#include "pic/common/picdeviceinfo.h"
#include "base/statustable.h"

namespace {
constexpr uint32_t kNop = 0x000000;
constexpr uint32_t kGoto200 = 0x040200;
constexpr uint32_t kMovW0ToTblpag = 0x880190;
constexpr uint32_t kMovToVisi = 0x883C20; // OR the working register
constexpr uint32_t kMovNvmconToW0 = 0x803B00;
// Sets bit 7 of the byte at 0x0761, which is bit 15 of NVMCON at 0x0760.
constexpr uint32_t kSetWr = 0xA8E761;
constexpr uint32_t kMovW10ToNvmcon = 0x883B0A;
constexpr uint32_t kConfigPage = 0x200F80; // MOV #0x00F8, W0
constexpr uint32_t kTableWriteW6 = 0xBB1B86; // TBLWTL W6, [W7++]

constexpr uint32_t kRowProgram = 0x24001A; // MOV #0x4001, W10
constexpr uint32_t kBulkErase = 0x2404FA; // MOV #0x404F, W10
constexpr uint32_t kConfigWrite = 0x24000A; // MOV #0x4000, W10
constexpr uint32_t kPageErase = 0x24042A; // MOV #0x4042, W10
constexpr uint32_t kBulkEraseMs = 400;
constexpr uint32_t kConfigMs = 10;
constexpr uint32_t kPageEraseMs = 25;
constexpr uint32_t kRowMs = 4;
} // namespace

ProgInterfaceCoreInstruction_9::ProgInterfaceCoreInstruction_9(PicDeviceInfo *deviceInfo,
                                                               QObject *parent)
    : ProgInterfaceCoreInstruction_5(deviceInfo, parent)
{
    m_variant = 0;
}

void ProgInterfaceCoreInstruction_9::setTablePointer(uint32_t address, uint8_t workingRegister)
{
    // W0 serves as scratch for the page, so its former content is lost. Address 0x010200 gives
    // TBLPAG 0x0001 and a pointer of 0x0200.
    sendInstructions({movLiteral(address >> 16, 0), kMovW0ToTblpag,
                      movLiteral(address & 0xFFFF, workingRegister)});
}

int ProgInterfaceCoreInstruction_9::setTablePage(uint32_t pageField)
{
    // pageField already stands in the literal's position, shifted left by four: page 0xF8 is
    // passed as 0xF80 and gives 0x200F80. W6 starts at offset 0 of the page and W7 points to VISI.
    return sendInstructions(
            {0x200000 | pageField, kMovW0ToTblpag, movLiteral(0, 6), movLiteral(kVisi, 7), kNop});
}

int ProgInterfaceCoreInstruction_9::setAddress(uint32_t address)
{
    setTablePointer(address, 7);
    return 0;
}

QByteArray ProgInterfaceCoreInstruction_9::readRegister(uint8_t workingRegister)
{
    // The source register sits in the low four bits, so OR-ing it in selects it. An empty array
    // means that VISI could not be read.
    sendInstructions({kMovToVisi | workingRegister, kNop});
    QByteArray value;
    return readVisi(value) ? value : QByteArray();
}

int ProgInterfaceCoreInstruction_9::startNvmOperation(uint32_t waitMs)
{
    sendInstructions({kSetWr, kNop, kNop, kNop, kNop});
    // The fixed wait covers the expected duration; polling afterwards catches an operation that
    // takes longer.
    PicDelay::wait(int(waitMs));
    return waitNvmDone();
}

QList<uint32_t> ProgInterfaceCoreInstruction_9::nvmPollList() const
{
    return {kMovNvmconToW0, kMovToVisi, kNop};
}

int ProgInterfaceCoreInstruction_9::exitResetVector()
{
    if (!m_freshEntry)
        return sendInstructions({kGoto200, kGoto200, kNop});
    // Once after an entry the part takes its first instruction under a slower clock.
    ProtocolConfigureIcsp entry(9, 24, 20, 7, 0, 0);
    // The slow setting holds for the first GOTO only. configureProtocol restores the normal one
    // before the second GOTO, and clearing the flag makes later calls take the short path above.
    m_protocol->configure(entry);
    sendInstructions({kGoto200});
    configureProtocol();
    m_freshEntry = false;
    return sendInstructions({kGoto200, kNop});
}

int ProgInterfaceCoreInstruction_9::loadNvmcon(uint32_t instruction)
{
    return sendInstructions({instruction, kMovW10ToNvmcon});
}

int ProgInterfaceCoreInstruction_9::prepareWrite()
{
    exitResetVector();
    loadNvmcon(kRowProgram);
    return 0;
}

int ProgInterfaceCoreInstruction_9::bulkErase()
{
    try {
        exitResetVector();
        loadNvmcon(kBulkErase);
        const int status = startNvmOperation(kBulkEraseMs);
        // The erase leaves the configuration words blank: their defaults go back in.
        const QList<uint16_t> defaults
                = bytesToWords(m_deviceInfo->getMemoryDescriptor()->getConfigMaskEmpty());
        exitResetVector();
        loadNvmcon(kConfigWrite);
        // W7 starts at 0 on table page 0xF8, which is address 0xF80000. The table writes below
        // advance it by one configuration word each.
        sendInstructions({movLiteral(0, 7), kConfigPage, kMovW0ToTblpag});
        // The image holds two 16-bit words per instruction and the configuration value is the
        // first, so the loop steps over the second.
        for (int i = 0; i < defaults.size(); i += 2)
            sendInstructions({movLiteral(defaults.at(i), 6), kTableWriteW6, kNop});
        startNvmOperation(kConfigMs);
        exitResetVector();
        return status;
    } catch (const DapException &) {
        return Status::MassEraseFailed;
    }
}

int ProgInterfaceCoreInstruction_9::eraseExecutivePages()
{
    int status = 0;
    for (uint32_t i = 0; i < 2; ++i) {
        // 0xBB0881 is TBLWTL W1, [W1]: its data does not matter, the write latches which page the
        // erase will hit. TBLPAG 0x80 and W1 form that address, for instance 0x800800 for the
        // second page when m_eraseRowSize is 3072. NVMCON must hold the page erase command
        // beforehand.
        sendInstructions({movLiteral(0x80, 0), kMovW0ToTblpag,
                          movLiteral(i * m_eraseRowSize * 2 / 3, 1), kNop, 0xBB0881, kNop, kNop});
        status = startNvmOperation(kPageEraseMs);
        exitResetVector();
    }
    return status;
}

int ProgInterfaceCoreInstruction_9::eraseSection(uint32_t)
{
    try {
        exitResetVector();
        loadNvmcon(kPageErase);
        return eraseExecutivePages();
    } catch (const DapException &) {
        return Status::MassEraseFailed;
    }
}

int ProgInterfaceCoreInstruction_9::writeConfig(MemoryBuffer *buffer)
{
    try {
        const QList<uint16_t> words = bytesToWords(buffer->getData());
        exitResetVector();
        loadNvmcon(kConfigWrite);
        sendInstructions({movLiteral(0, 7), kConfigPage, kMovW0ToTblpag});
        int status = 0;
        for (int i = 0; i < words.size(); i += 2)
            sendInstructions({movLiteral(words.at(i), 6), kTableWriteW6, kNop});
        // An empty buffer starts no operation and gives 0.
        if (!words.isEmpty())
            status = startNvmOperation(kConfigMs);
        exitResetVector();
        return status;
    } catch (const DapException &) {
        return Status::WriteFailed;
    }
}

int ProgInterfaceCoreInstruction_9::writeBlock(const QList<uint16_t> &packed)
{
    // Set before the blank test, so that the block after a skipped one gets its address set again
    // too.
    m_reloadAddress = true;
    // Erased flash already reads as a blank block, so programming it would only cost time.
    if (isPackedBlank(packed))
        return 0;
    loadWriteLatches(packed);
    const int status = startNvmOperation(kRowMs);
    exitResetVector();
    return status;
}

QByteArray ProgInterfaceCoreInstruction_9::readPageWords(uint32_t address, uint32_t count)
{
    setTablePage((address >> 12) & 0xFFF);
    QByteArray bytes;
    for (uint32_t i = 0; i < count; ++i) {
        sendInstructions({0xBA0BB6, kNop, kNop}); // TBLRDL [W6++], [W7]
        QByteArray value;
        if (!readVisi(value))
            break;
        // Two zero bytes fill the upper half, so a value takes four image bytes like an
        // instruction does. A failed read ends the loop and leaves the result short.
        bytes.append(value).append(2, '\0');
    }
    return bytes;
}

QByteArray ProgInterfaceCoreInstruction_9::readRange(uint32_t address, uint32_t length)
{
    QByteArray result;
    try {
        exitResetVector();
        if (!isProgramMemory(address)) {
            result = readPageWords(address, length / 4);
        } else {
            for (uint32_t offset = 0; offset < length; offset += kReadChunkBytes) {
                // Four image bytes cover two addresses, hence half the offset: a chunk at byte
                // 2064 starts 1032 addresses further on. The pointer is set anew because the jump
                // and page must be right for each chunk.
                setTablePointer(address + offset / 2, 6);
                result.append(readProgramWords(qMin(length - offset, kReadChunkBytes)));
                exitResetVector();
            }
            // A whole last chunk reads past the length; a short one stays short (padding it
            // would hand invented bytes on as read).
            if (uint32_t(result.size()) > length)
                result.truncate(int(length));
        }
        exitResetVector();
    } catch (const DapException &) {
        result.clear();
    }
    return result;
}

QByteArray ProgInterfaceCoreInstruction_9::readDeviceRange(uint32_t address, uint32_t length)
{
    // The qualified call stays with this class's core read even where a derived class overrides
    // readRange.
    return ProgInterfaceCoreInstruction_9::readRange(address, length);
}
