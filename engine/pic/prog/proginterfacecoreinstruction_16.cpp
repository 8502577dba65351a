/*
 * Runs program memory access, configuration writes and the blank check through commands to the
 * programming executive, and judges each by its reply. The bulk erase uses the core instructions
 * of the base class, so it first returns to ICSP and afterwards loads the executive again.
 * loadExecutive ends in a sanity check in mode 0. readRange and prepareWrite look at
 * m_executiveRunning to choose between the executive and core instructions.
 */
#include "pic/prog/proginterfacecoreinstruction_16.h"

#include "link/protocol/dapexception.h"
#include "base/logging.h"
#include "base/memorybuffer.h"
#include "base/memorysection.h"
#include "base/statustable.h"

namespace {
constexpr uint16_t kProg2wDone = 0x1300;
constexpr uint16_t kBlank = 0x1EF0;
constexpr uint32_t kProg2wWait = 40;
constexpr uint32_t kQblankWait = 10000;
constexpr uint32_t kReadpWords = 32768;
constexpr uint32_t kErasedPairValue = 0xFFFFFFFF;
} // namespace

ProgInterfaceCoreInstruction_16::ProgInterfaceCoreInstruction_16(PicDeviceInfo *deviceInfo,
                                                                 QObject *parent,
                                                                 int watchdogLimitMs)
    : ProgInterfaceCoreInstruction_15(deviceInfo, parent, watchdogLimitMs)
{
    m_padBlocks = true;
    m_executiveIcspTiming = 25;
}

int ProgInterfaceCoreInstruction_16::loadExecutive(int mode)
{
    // Only a successful start in mode 0 goes on to the check; other modes return what loadAndStart
    // gave.
    const int status = loadAndStart(mode);
    if (status != 0 || mode != 0)
        return status;
    try {
        if (checkExecutive() != 0)
            reenterIcsp();
    } catch (const DapException &) {
        return Status::DebugExecutiveProgramFailed;
    }
    return 0;
}

int ProgInterfaceCoreInstruction_16::bulkErase()
{
    try {
        // The steps run in turn whatever status the earlier ones returned, and the first non-zero
        // one of re-entry, erase and load is the result.
        int status = reenterIcsp();
        const int erased = ProgInterfaceCoreInstruction_15::bulkErase();
        status = status != 0 ? status : erased;
        const int loaded = loadExecutive(0);
        return status != 0 ? status : loaded;
    } catch (const DapException &) {
        return Status::MassEraseFailed;
    }
}

QByteArray ProgInterfaceCoreInstruction_16::readRange(uint32_t address, uint32_t length)
{
    if (!m_executiveRunning)
        return readRangeIcsp(address, length);
    try {
        if (!isProgramMemory(address))
            return readConfigWords(address, length / 2);
        return readProgramChunked(address, length / 2);
    } catch (const DapException &) {
        return {};
    }
}

QByteArray ProgInterfaceCoreInstruction_16::readProgramChunked(uint32_t address, uint32_t words)
{
    uint32_t chunk = words;
    // Halving keeps the chunks alike in size: 100000 words become 25000. Rounding up to even
    // cannot pass the limit: 65535 halves to 32767, which becomes 32768.
    while (chunk > kReadpWords)
        chunk /= 2;
    chunk += chunk % 2;
    QByteArray result;
    uint32_t remaining = words;
    while (remaining > 0) {
        const uint32_t n = qMin(chunk, remaining);
        QByteArray raw;
        // One failed chunk discards what was read before, so a partial range is not handed out as
        // data.
        if (readProgram(address, n, raw) != 0)
            return {};
        result.append(unpackPackedWords(raw));
        address += n;
        remaining -= n;
        addProgress(2 * n);
    }
    return result;
}

int ProgInterfaceCoreInstruction_16::prepareWrite()
{
    return m_executiveRunning ? 0 : ProgInterfaceCoreInstruction_15::prepareWrite();
}

int ProgInterfaceCoreInstruction_16::writeBlock(const QList<uint16_t> &packed)
{
    return progpCommand(packed, true);
}

int ProgInterfaceCoreInstruction_16::programDoubleWord(uint32_t address, uint32_t first,
                                                       uint32_t second)
{
    // Two 24-bit values go into three words, the middle one holding both high bytes: 0x123456 and
    // 0xABCDEF become 0x3456, 0xAB12, 0xCDEF.
    const QList<uint16_t> data{
            uint16_t((address >> 16) & 0xFF), uint16_t(address & 0xFFFF), uint16_t(first & 0xFFFF),
            uint16_t(((second >> 16) & 0xFF) << 8 | ((first >> 16) & 0xFF)),
            uint16_t(second & 0xFFFF)};
    // The 6 counts the command word and the five data words.
    const QList<uint16_t> reply = executiveCommand(PROG2W, 6, 2, kProg2wWait, data);
    if (reply == QList<uint16_t>{kProg2wDone, 0x0002})
        return 0;
    qCDebug(coredllCategory, "PROG2W at %x not acknowledged", address);
    return Status::WriteFailed;
}

int ProgInterfaceCoreInstruction_16::writeConfig(MemoryBuffer *buffer)
{
    try {
        const QByteArray &bytes = buffer->getData();
        uint32_t address = buffer->getStartAddress();
        // Eight bytes hold a pair; a shorter rest at the end is not written.
        for (int i = 0; i + 8 <= bytes.size(); i += 8) {
            const uint32_t first = u32At(bytes, i);
            const uint32_t second = u32At(bytes, i + 4);
            if (first != kErasedPairValue || second != kErasedPairValue) {
                const int status = programDoubleWord(address, first, second);
                if (status != 0)
                    return status;
            }
            // A skipped pair moves the address on as well, by two instructions of two addresses
            // each.
            address += 4;
        }
        return 0;
    } catch (const DapException &) {
        return Status::WriteFailed;
    }
}

bool ProgInterfaceCoreInstruction_16::blankCheckSection(MemorySection *section)
{
    try {
        // The count is in instructions, four buffer bytes each: a section of 0x2C00 bytes gives
        // 0xB00.
        const uint32_t count = section->getSize() / 4;
        const uint32_t address = section->getStartAddress();
        const QList<uint16_t> reply = executiveCommand(
                QBLANK, 5, 2, kQblankWait,
                {uint16_t((count >> 16) & 0xFF), uint16_t(count & 0xFFFF),
                 uint16_t((address >> 16) & 0xFF), uint16_t(address & 0xFFFF)});
        // Any other reply, a short one included, counts as not blank.
        return reply == QList<uint16_t>{kBlank, 0x0002};
    } catch (const DapException &) {
        return false;
    }
}

QByteArray ProgInterfaceCoreInstruction_16::readDeviceRange(uint32_t address, uint32_t length)
{
    return readDeviceRangeIcsp(address, length);
}

int ProgInterfaceCoreInstruction_16::checkExecutive()
{
    const int status = sanityCheck(false);
    qCDebug(coredllCategory, "Sanity Check %s", status == 0 ? "passed!" : "failed!");
    return status;
}

QByteArray ProgInterfaceCoreInstruction_16::readConfigWords(uint32_t address, uint32_t words)
{
    return readcCommand(address, words);
}

int ProgInterfaceCoreInstruction_16::readProgram(uint32_t address, uint32_t words, QByteArray &out)
{
    // Read into a separate array so that a failed command leaves `out` as it was.
    QByteArray raw;
    const int status = readpCommand(address, words, true, raw);
    if (status == 0)
        out.append(raw);
    return status;
}
