/*
 * Programs and reads a part by queued core instructions, timing flash operations by fixed sleeps
 * instead of polling. Calls to six and regout build up a queue which execute sends, and commitNvm
 * adds the WR sequence to it, sends it and sleeps. So NVMCON, the table address and the latches
 * must be queued before commitNvm. Program reads and blank checks are cut into chunks and go
 * through the virtual readProgram, which a subclass can replace, while readRangeIcsp names this
 * class's own readers and stays with core instructions.
 */
#include "pic/prog/proginterfacecoreinstruction_13.h"

#include "link/protocol/dapexception.h"
#include "base/logging.h"
#include "base/memorysection.h"
#include "pic/common/picdelay.h"
#include "base/statustable.h"

namespace {
constexpr uint16_t kRowWrite = 0x4001;
constexpr uint16_t kPageErase = 0x4042;
constexpr uint16_t kBulkErase = 0x404F;
constexpr uint32_t kBulkEraseMs = 500;
constexpr uint32_t kPageEraseMs = 25;
constexpr uint32_t kExecutiveRowMs = 10;
constexpr uint32_t kRowMs = 4;
constexpr uint32_t kExecutivePages[] = {0x0000, 0x0400};
constexpr uint32_t kTableWriteW1 = 0xBB0881; // TBLWTL W1, [W1]
} // namespace

ProgInterfaceCoreInstruction_13::ProgInterfaceCoreInstruction_13(PicDeviceInfo *deviceInfo,
                                                                 QObject *parent)
    : ProgInterfaceExecutiveBase(deviceInfo, parent)
{ }

// Rounds an eighth up to an even count, because an instruction takes two words and a chunk must
// not split one. 1000 words give 125 and so 126; 8 words give 1 and so 2; 6 words give 0, which
// the minimum raises to 2. Without that minimum the chunk loops would never advance.
uint32_t ProgInterfaceCoreInstruction_13::chunkWords(uint32_t words)
{
    const uint32_t chunk = words / 8 + (words / 8) % 2;
    return qMax<uint32_t>(chunk, 2);
}

// The status tells whether the transfer went through, not whether the flash operation succeeded.
// The expected code is ignored here.
int ProgInterfaceCoreInstruction_13::commitNvm(uint32_t sleepMs, uint16_t)
{
    six({kSetWr, kNop, kNop, kNop, kNop});
    int status = 0;
    try {
        status = execute();
    } catch (const DapException &) {
        // The operation may have started before the transfer failed, so the time is waited out
        // before the exception goes on to the caller.
        PicDelay::wait(int(sleepMs));
        throw;
    }
    // The part does not say when the operation ends: the sleep covers its longest time.
    PicDelay::wait(int(sleepMs));
    return status;
}

int ProgInterfaceCoreInstruction_13::bulkErase()
{
    try {
        exitResetVector();
        setNvmcon(kBulkErase, 10);
        loadTableAddress(0, 0);
        six({0xBB0800, kNop, kNop}); // TBLWTL W0, [W0]
        return commitNvm(kBulkEraseMs, kBulkErase);
    } catch (const DapException &) {
        return Status::MassEraseFailed;
    }
}

// Unlike bulkErase it lets a DapException through, so callers have to be ready for one.
int ProgInterfaceCoreInstruction_13::eraseSection(uint32_t)
{
    exitResetVector();
    setNvmcon(kPageErase, 0);
    int status = 0;
    for (const uint32_t page : kExecutivePages) {
        six({movLiteral(kExecutiveStart >> 16, 0), movToRegister(uint16_t(m_tblpagAddress), 0),
             movLiteral(page, 1), kNop, kTableWriteW1, kNop, kNop});
        execute();
        status = commitNvm(kPageEraseMs, kPageErase);
    }
    return status;
}

int ProgInterfaceCoreInstruction_13::eraseRow(uint32_t address)
{
    exitResetVector();
    setNvmcon(kPageErase, 10);
    for (int i = 0; i < 2; ++i) {
        // The address is split between TBLPAG and W1: 0x012400 gives 0x01 and 0x2400. The table
        // write marks the page to erase, and nothing is erased until commitNvm sets WR.
        six({movLiteral((address >> 16) & 0xFF, 0), movToRegister(uint16_t(m_tblpagAddress), 0),
             movLiteral(address & 0xFFFF, 1), kNop, kTableWriteW1, kNop, kNop});
    }
    return commitNvm(kPageEraseMs, kPageErase);
}

void ProgInterfaceCoreInstruction_13::completeBlock(QList<uint16_t> &block, uint32_t endAddress)
{
    // Off unless a subclass sets m_padBlocks, as ProgInterfaceCoreInstruction_14 does in its
    // constructor.
    if (m_padBlocks)
        padBlockAtConfig(block, endAddress, sectionStart(CONFIG));
}

int ProgInterfaceCoreInstruction_13::setAddress(uint32_t address)
{
    loadTableAddress(address, 7);
    return 0;
}

int ProgInterfaceCoreInstruction_13::prepareWrite()
{
    exitResetVector();
    setNvmcon(kRowWrite, 10);
    return 0;
}

int ProgInterfaceCoreInstruction_13::writeBlock(const QList<uint16_t> &packed)
{
    // Set ahead of the blank test so that it holds for a skipped block too: no table writes are
    // sent for that one, so the table pointer does not move past it. Skipping presumes that the
    // flash was erased before.
    m_reloadAddress = true;
    if (isPackedBlank(packed))
        return 0;
    writeLatches(packed);
    const int status = commitNvm(kRowMs, kRowWrite);
    // Only queued here; it reaches the part with the next execute.
    six({kNop, kGoto200, kNop});
    return status;
}

QByteArray ProgInterfaceCoreInstruction_13::readConfigWords(uint32_t address, uint32_t words)
{
    six({movLiteral((address >> 16) & 0xFF, 0), movToRegister(uint16_t(m_tblpagAddress), 0),
         movLiteral(address & 0xFFFF, 6), movLiteral(kVisi, 7), kNop});
    // Two words make one table read, so 8 words make 4 reads and 16 bytes of result. Counts of 0
    // to 3 make one read.
    const uint32_t reads = words > 2 ? words / 2 : 1;
    for (uint32_t i = 0; i < reads; ++i) {
        six({0xBA0BB6, kNop, kNop}); // TBLRDL [W6++], [W7]
        regout();
        six(kNop);
    }
    QByteArray results;
    if (execute(&results) != 0)
        return {};
    // Each result `00 lo hi xx` becomes the word and byte 3 and a zero byte.
    QByteArray bytes;
    for (int i = 0; i + 4 <= results.size(); i += 4)
        bytes.append(results.mid(i + 1, 3)).append('\0');
    return bytes;
}

int ProgInterfaceCoreInstruction_13::readProgram(uint32_t address, uint32_t words, QByteArray &out)
{
    // Rounds up to passes of four words: 8 words make 2 passes, 9 make 3. Zero is handled apart
    // because words - 1 would wrap around.
    const int status = readProgramPasses(address, words == 0 ? 0 : ((words - 1) >> 2) + 1, out);
    qCDebug(coredllCategory, "Read bytes : %lld", qint64(out.size()));
    return status;
}

QByteArray ProgInterfaceCoreInstruction_13::readRange(uint32_t address, uint32_t length)
{
    return readRangeIcsp(address, length);
}

QByteArray ProgInterfaceCoreInstruction_13::readRangeIcsp(uint32_t address, uint32_t length)
{
    QByteArray result;
    try {
        exitResetVector();
        if (!isProgramMemory(address)) {
            // The class name is spelled out here and in the lambda so that overrides which talk to
            // the executive are not picked: this path must work while no executive runs.
            result = ProgInterfaceCoreInstruction_13::readConfigWords(address, length / 2);
        } else {
            result = readProgramChunks(address, length,
                                       [this](uint32_t at, uint32_t words, QByteArray &out) {
                                           return ProgInterfaceCoreInstruction_13::readProgram(
                                                   at, words, out);
                                       });
        }
        exitResetVector();
    } catch (const DapException &) {
        result.clear();
    }
    return result;
}

QByteArray ProgInterfaceCoreInstruction_13::readProgramChunks(uint32_t address, uint32_t length,
                                                              const ChunkReader &read)
{
    QByteArray result;
    uint32_t remaining = length / 2;
    const uint32_t chunk = chunkWords(remaining);
    while (remaining > 0) {
        const uint32_t n = qMin(chunk, remaining);
        if (read(address, n, result) != 0)
            return {};
        // Adding words to an address is right because an instruction covers two 16-bit words and
        // also two addresses. Progress counts bytes, hence 2 * n.
        address += n;
        remaining -= n;
        addProgress(2 * n);
    }
    return result;
}

// Never sets `blank`, so the caller must start it at true. A failed read leaves it as it was and
// shows only in the status.
int ProgInterfaceCoreInstruction_13::blankCheckRange(uint32_t address, uint32_t words, bool &blank)
{
    QByteArray data;
    const int status = readProgram(address, words, data);
    if (status == 0 && !allErased(data))
        blank = false;
    return status;
}

// Stops at the first chunk that is not erased. False stands for a failed read as well as for
// programmed memory, and an empty section counts as blank.
bool ProgInterfaceCoreInstruction_13::blankCheckSection(MemorySection *section)
{
    try {
        uint32_t remaining = section->getSize() / 2;
        uint32_t address = section->getStartAddress();
        const uint32_t chunk = chunkWords(remaining);
        bool blank = true;
        while (blank && remaining > 0) {
            const uint32_t n = qMin(chunk, remaining);
            if (blankCheckRange(address, n, blank) != 0)
                return false;
            address += n;
            remaining -= n;
            addProgress(2 * n);
        }
        return blank;
    } catch (const DapException &) {
        return false;
    }
}

bool ProgInterfaceCoreInstruction_13::checkApplicationId(uint8_t id)
{
    exitResetVector();
    // W0 first carries the page to TBLPAG and is then reused for the offset 0x07F0, so these moves
    // cannot be swapped. A failed or short answer counts as a different ID.
    six({movLiteral(kExecutiveStart >> 16, 0), movToRegister(uint16_t(m_tblpagAddress), 0),
         movLiteral(0x07F0, 0), movLiteral(kVisi, 1), kNop, 0xBA0890, kNop, kNop});
    regout();
    six(kNop);
    QByteArray results;
    if (execute(&results) != 0 || results.size() < 4)
        return false;
    return visiValue(results) == id;
}

int ProgInterfaceCoreInstruction_13::writeExecutiveWords(QList<uint16_t> &words, uint32_t start)
{
    setNvmcon(kRowWrite, 0);
    // Loaded once for the whole image: the table writes carry W7 from block to block, so the
    // blocks have to be contiguous. The caller's list is used up on the way, and a failed row ends
    // the loop with the rest still in it.
    loadTableAddress(start, 7);
    int status = 0;
    while (!words.isEmpty() && status == 0) {
        const QList<uint16_t> block = nextWriteBlock(words);
        writeLatches(packInstructionPairs(block));
        status = commitNvm(kExecutiveRowMs, kRowWrite);
        exitResetVector();
    }
    return status;
}
