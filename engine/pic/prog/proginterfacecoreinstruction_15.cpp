/*
 * Erases, programs and reads flash by handing instructions to the core. A flash operation loads
 * NVMCON through setNvmcon, puts its address in NVMADRU:NVMADR and goes through commitNvm, which
 * unlocks, starts and waits, then polls in waitForValue. Row writes need setAddress before each
 * writeBlock, which uses the stored address and does not move it on. Range reads and the blank
 * check end in readProgramIcsp, which turns a word count into passes. The part's working registers
 * are shared state: commitNvm overwrites W0 and W2.
 */
#include "pic/prog/proginterfacecoreinstruction_15.h"

#include "link/protocol/dapexception.h"
#include "base/firstfailure.h"
#include "base/logging.h"
#include "base/memorysection.h"
#include "pic/common/picdelay.h"
#include "pic/common/picdeviceinfo.h"
#include "base/statustable.h"

namespace {
constexpr uint16_t kRowWrite = 0x4002;
constexpr uint16_t kPageOrWord = 0x4003;
constexpr uint16_t kBulkErase = 0x400E;
constexpr uint32_t kBulkEraseMs = 500;
constexpr uint32_t kRowMs = 4;
constexpr uint32_t kExecutivePages = 5;
constexpr uint32_t kPageAddresses = 0x400;
constexpr uint32_t kReadChunkWords = 16384;
constexpr int kDiagnosticWords = 8;
} // namespace

ProgInterfaceCoreInstruction_15::ProgInterfaceCoreInstruction_15(PicDeviceInfo *deviceInfo,
                                                                 QObject *parent,
                                                                 int watchdogLimitMs)
    : ProgInterfaceExecutiveBase(deviceInfo, parent)
    , m_watchdog(watchdogLimitMs)
{
    m_preserveDiagnostic = m_deviceInfo->getCommandSet()->getExecutiveInfo(
                                   QStringLiteral("PreserveDiagnostic"))
            != 0;
}

int ProgInterfaceCoreInstruction_15::waitForValue(uint16_t expected, uint8_t workingRegister)
{
    // Each poll copies NVMCON into the working register and on to VISI, then shifts VISI out. The
    // register's old content is lost, so a caller picks one that holds nothing it still needs.
    return m_watchdog.waitForValue(expected, [this, workingRegister](uint16_t &value) {
        six({kGoto200, kNop, 0x803B00u | workingRegister, kNop,
             movToRegister(kVisi, workingRegister), kNop});
        regout();
        six(kNop);
        QByteArray results;
        const int status = execute(&results);
        if (status != 0)
            return status;
        if (results.size() < 4)
            return int(Status::TargetCommunicationFailed);
        value = visiValue(results);
        return 0;
    });
}

int ProgInterfaceCoreInstruction_15::commitNvm(uint32_t sleepMs, uint16_t expected)
{
    // The pair 0x55, 0xAA has to reach NVMKEY in this order directly before WR is set, or the part
    // ignores the start.
    six({movLiteral(0x55, 0), movToRegister(kNvmkey, 0), movLiteral(0xAA, 0),
         movToRegister(kNvmkey, 0), kSetWr, kNop, kNop, kNop});
    execute();
    // The fixed wait passes before polling begins; eraseRow gives 0 and relies on the poll alone.
    PicDelay::wait(int(sleepMs));
    return waitForValue(expected, 2);
}

int ProgInterfaceCoreInstruction_15::bulkErase()
{
    try {
        exitResetVector();
        setNvmcon(kBulkErase, 0);
        const int status = commitNvm(kBulkEraseMs, kBulkErase);
        setNvmcon(0, 0);
        exitResetVector();
        return status;
    } catch (const DapException &) {
        return Status::MassEraseFailed;
    }
}

int ProgInterfaceCoreInstruction_15::eraseSection(uint32_t)
{
    exitResetVector();
    setNvmcon(kPageOrWord, 0);
    int status = 0;
    // The loop goes on after a failed page, so the others are still erased. Pages begin at offsets
    // 0, 0x400, 0x800, 0xC00 and 0x1000 from kExecutiveStart.
    for (uint32_t page = 0; page < kExecutivePages; ++page)
        status = firstFailure(status, eraseRow(kExecutiveStart + page * kPageAddresses));
    setNvmcon(0, 0);
    exitResetVector();
    return status;
}

int ProgInterfaceCoreInstruction_15::eraseRow(uint32_t address)
{
    six({movLiteral(address & 0xFFFF, 4), movToRegister(kNvmadr, 4),
         movLiteral((address >> 16) & 0xFF, 0), movToRegister(kNvmadru, 0)});
    return commitNvm(0, kPageOrWord);
}

int ProgInterfaceCoreInstruction_15::setAddress(uint32_t address)
{
    m_targetAddress = address;
    return 0;
}

int ProgInterfaceCoreInstruction_15::prepareWrite()
{
    exitResetVector();
    setNvmcon(kRowWrite, 0);
    return 0;
}

int ProgInterfaceCoreInstruction_15::writeBlock(const QList<uint16_t> &packed)
{
    // Raised before the blank test, so a skipped block asks for a new address just as a programmed
    // one does.
    m_reloadAddress = true;
    if (isPackedBlank(packed))
        return 0;
    // The row goes into the latches of page 0xFA and is programmed at NVMADRU:NVMADR.
    six({movLiteral(0xFA, 12), movToRegister(uint16_t(m_tblpagAddress), 12), 0xEB0380});
    writeLatches(packed);
    six({movLiteral(m_targetAddress & 0xFFFF, 3), movLiteral((m_targetAddress >> 16) & 0xFF, 4),
         movToRegister(kNvmadr, 3), movToRegister(kNvmadru, 4)});
    const int status = commitNvm(kRowMs, kRowWrite);
    exitResetVector();
    return status;
}

int ProgInterfaceCoreInstruction_15::readProgramIcsp(uint32_t address, uint32_t words,
                                                     QByteArray &out)
{
    // Two words make one instruction and a pass reads two, rounded up: 6 words are 3 instructions
    // and take 2 passes. Even 0 words take one pass, so `out` can grow by more than was asked.
    const uint32_t instructions = words > 2 ? words / 2 : 1;
    return readProgramPasses(address, ((instructions - 1) >> 1) + 1, out);
}

int ProgInterfaceCoreInstruction_15::readProgram(uint32_t address, uint32_t words, QByteArray &out)
{
    return readProgramIcsp(address, words, out);
}

QByteArray ProgInterfaceCoreInstruction_15::readConfigWords(uint32_t address, uint32_t words)
{
    QByteArray out;
    return readProgram(address, words, out) == 0 ? out : QByteArray();
}

QByteArray ProgInterfaceCoreInstruction_15::readRange(uint32_t address, uint32_t length)
{
    return readRangeIcsp(address, length);
}

QByteArray ProgInterfaceCoreInstruction_15::readRangeIcsp(uint32_t address, uint32_t length)
{
    QByteArray result;
    try {
        exitResetVector();
        if (isProgramMemory(address)) {
            // Four bytes stand for one instruction, which spans two addresses, so a count of
            // 16-bit words is also a count of addresses and can be added to `address`.
            uint32_t remaining = length / 2;
            while (remaining > 0) {
                const uint32_t n = qMin(remaining, kReadChunkWords);
                if (readProgramIcsp(address, n, result) != 0)
                    return {};
                address += n;
                remaining -= n;
                addProgress(2 * n);
            }
            // A chunk reads whole instruction pairs.
            result.truncate(int(length / 4 * 4));
        } else if (readProgramIcsp(address, length / 2, result) != 0) {
            result.clear();
        }
        exitResetVector();
    } catch (const DapException &) {
        result.clear();
    }
    return result;
}

bool ProgInterfaceCoreInstruction_15::blankCheckSection(MemorySection *section)
{
    try {
        uint32_t remaining = section->getSize() / 2;
        uint32_t address = section->getStartAddress();
        // An eighth of the section, made even so that no chunk splits an instruction, and at least
        // 2 so that the loop moves on. 88 words give 11, raised to 12: seven chunks of 12 and a
        // last one of 4.
        const uint32_t chunk = qMax<uint32_t>(2, remaining / 8 + (remaining / 8) % 2);
        while (remaining > 0) {
            const uint32_t n = qMin(chunk, remaining);
            QByteArray data;
            if (readProgram(address, n, data) != 0 || !allErased(data))
                return false;
            address += n;
            remaining -= n;
            addProgress(2 * n);
        }
        return true;
    } catch (const DapException &) {
        return false;
    }
}

bool ProgInterfaceCoreInstruction_15::checkApplicationId(uint8_t id)
{
    exitResetVector();
    // W1 holds the address of VISI, so the table read puts the word from 0x800FF0 straight there
    // and no register move is needed before regout.
    six({movLiteral(kExecutiveStart >> 16, 0), movToRegister(uint16_t(m_tblpagAddress), 0),
         movLiteral(0x0FF0, 0), movLiteral(kVisi, 1), kNop, 0xBA0890, kNop, kNop, kNop});
    regout();
    QByteArray results;
    if (execute(&results) != 0 || results.size() < 4)
        return false;
    const uint16_t value = visiValue(results);
    qCDebug(coredllCategory, "Application ID %s %x", value == id ? "OK -" : "wrong -", value);
    // The whole 16-bit word has to match: 0x00CB fits an id of 0xCB, 0x01CB does not.
    return value == id;
}

void ProgInterfaceCoreInstruction_15::saveDiagnostic()
{
    if (!m_preserveDiagnostic)
        return;
    // The eight words at 0x8007F0 into W6 to W13, which the erase leaves alone.
    six({movLiteral(kExecutiveStart >> 16, 0), movToRegister(uint16_t(m_tblpagAddress), 0),
         movLiteral(0x07F0, 1), movLiteral(0x000C, 2)});
    // W2 starts at 0x000C, the data address of W6, and steps by two up to 0x001A, which is W13.
    // The words must be restored before writeExecutiveWords runs, as it loads W12 and clears W7.
    for (int i = 0; i < kDiagnosticWords; ++i)
        six({0xBA1931, kNop, kNop}); // TBLRDL [W1++], [W2++]
}

int ProgInterfaceCoreInstruction_15::restoreDiagnostic()
{
    if (!m_preserveDiagnostic)
        return 0;
    six({movLiteral(kExecutiveStart >> 16, 0), movToRegister(uint16_t(m_tblpagAddress), 0),
         movLiteral(kPageOrWord, 1), movToRegister(uint16_t(m_nvmconAddress), 1),
         movLiteral(0x07F0, 1), movLiteral(0x000C, 2), kNop});
    int status = 0;
    // Words go back one at a time, and the first failure ends the loop. W1 and W2 carry the flash
    // and register pointers from word to word, so commitNvm, which polls through W2, cannot serve
    // here; the poll below uses W0.
    for (int i = 0; i < kDiagnosticWords && status == 0; ++i) {
        six({0xBB18B2, kNop, kNop}); // TBLWTL [W2++], [W1++]
        // The part starts no flash operation without the unlock, and the word would be lost
        // while NVMCON still read back as done.
        six({movLiteral(0x55, 0), movToRegister(kNvmkey, 0), movLiteral(0xAA, 0),
             movToRegister(kNvmkey, 0), kSetWr, kNop, kNop});
        status = waitForValue(kPageOrWord, 0);
    }
    return status;
}

int ProgInterfaceCoreInstruction_15::writeExecutiveWords(QList<uint16_t> &words, uint32_t start)
{
    setNvmcon(kRowWrite, 0);
    uint32_t address = start;
    int status = 0;
    while (!words.isEmpty() && status == 0) {
        const QList<uint16_t> block = nextWriteBlock(words);
        six({movLiteral(0xFA, 12), movToRegister(uint16_t(m_tblpagAddress), 12), 0xEB0380});
        writeLatches(packInstructionPairs(block));
        six({movLiteral(address & 0xFFFF, 3), movLiteral((address >> 16) & 0xFF, 4),
             movToRegister(kNvmadr, 3), movToRegister(kNvmadru, 4)});
        status = commitNvm(kRowMs, kRowWrite);
        exitResetVector();
        // The product is taken before the division: a block length of 192 moves the address by
        // 128, the span of 64 instructions.
        address += 2 * m_blockLength / 3;
    }
    return status;
}
