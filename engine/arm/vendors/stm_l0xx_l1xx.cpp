/*
 * Erases and programs flash by writing the flash interface registers and the flash itself over the
 * debug port. Page erase and programming share one pattern: clear old flags, unlock, set mode bits
 * in PECR, write to flash, wait, then take the mode bits away again. Mass erase works through the
 * read-protection option word instead. The helpers share m_clock and m_timeLimitMs, so an
 * operation must set the limit and restart the clock before it calls wait or limitOr.
 */
#include "arm/vendors/stm_l0xx_l1xx.h"

#include "arm/dap/coresight.h"
#include "arm/target/elapsedclock.h"
#include "base/lastproblem.h"
#include "base/logging.h"
#include "base/memorybuffer.h"
#include "base/memorymanager.h"
#include "base/statustable.h"

#include <QtEndian>
#include <algorithm>

namespace {

// Register offsets from the interface base.
constexpr uint32_t kPecr = 0x04;
constexpr uint32_t kPekeyr = 0x0C;
constexpr uint32_t kPrgkeyr = 0x10;
constexpr uint32_t kOptkeyr = 0x14;
constexpr uint32_t kSr = 0x18;
constexpr uint32_t kObr = 0x1C;

constexpr uint32_t kPeLock = 1u << 0;
constexpr uint32_t kPrgLock = 1u << 1;
constexpr uint32_t kOptLock = 1u << 2;
constexpr uint32_t kErase = 1u << 9;
constexpr uint32_t kOblLaunch = 1u << 18;
// kErase (0x200) together with the PROG bit (0x008) that kHalfPageMode also contains.
constexpr uint32_t kEraseAndProg = 0x208;
constexpr uint32_t kHalfPageMode = 0x408; // FPRG | PROG

constexpr uint32_t kBusy = 1u << 0;
constexpr uint32_t kEop = 1u << 1;
// Every error flag of FLASH_SR (bits 13:8, 16 and 17), and EOP, all cleared by writing 1.
constexpr uint32_t kStaleFlags = 0x00033F02;

constexpr uint32_t kPeKey1 = 0x89ABCDEF;
constexpr uint32_t kPeKey2 = 0x02030405;
constexpr uint32_t kPrgKey1 = 0x8C9DAEBF;
constexpr uint32_t kPrgKey2 = 0x13141516;
constexpr uint32_t kOptKey1 = 0xFBEAD9C8;
constexpr uint32_t kOptKey2 = 0x24252627;

// Compared with the low byte of FLASH_OBR. A byte that is neither of these two levels is handled
// as level 1.
constexpr uint8_t kRdpLevel0 = 0xAA;
constexpr uint8_t kRdpLevel2 = 0xCC;
constexpr uint8_t kUserDefault = 0xF0;

struct ErrorFlag
{
    // A bit number, not a mask: 17 stands for 0x20000.
    uint32_t bit;
    const char *note;
};
// In the order they are examined.
constexpr ErrorFlag kErrorFlags[] = {
        {17, "FWWERR set"},   {16, "NOZERERR set"}, {11, "OPTVERR set"}, {12, "OPTVERRUSR set"},
        {9, "PAGERR set"},    {10, "SIZERR set"},   {13, "RDERR set"},   {8, "WRPERR set"},
};

} // namespace

STM_L0XX_L1XX::STM_L0XX_L1XX(const QString &mcuName, const QString &vendor)
    : STM(mcuName, vendor)
{ }

STM_L0XX_L1XX::~STM_L0XX_L1XX() = default;

// Everything except the L1 prerequisite gets the L0 base here; writeChip is stricter and refuses a
// prerequisite it does not know.
uint32_t STM_L0XX_L1XX::interfaceBase() const
{
    return m_info.prerequisite == kL1Prerequisite ? kL1InterfaceBase : kL0InterfaceBase;
}

// The value is overwritten even when the read fails, so callers must look at the status before
// using it.
int STM_L0XX_L1XX::readRegister(uint32_t address, uint32_t &value)
{
    uint8_t bytes[4] = {};
    const int status = m_coresight->readMemoryStatus(address, sizeof bytes, bytes);
    value = qFromLittleEndian<uint32_t>(bytes);
    return status;
}

int STM_L0XX_L1XX::writeRegister(uint32_t address, uint32_t value)
{
    uint8_t bytes[4];
    qToLittleEndian(value, bytes);
    return m_coresight->writeMemoryStatus(address, sizeof bytes, bytes);
}

// Read, modify, write, so the other bits of the register survive. After a failed read nothing is
// written, as the value would not be the register's own.
int STM_L0XX_L1XX::setBits(uint32_t address, uint32_t bits)
{
    uint32_t value = 0;
    const int status = readRegister(address, value);
    return status != Status::Success ? status : writeRegister(address, value | bits);
}

int STM_L0XX_L1XX::clearBits(uint32_t address, uint32_t bits)
{
    uint32_t value = 0;
    const int status = readRegister(address, value);
    return status != Status::Success ? status : writeRegister(address, value & ~bits);
}

int STM_L0XX_L1XX::clearErrors()
{
    uint32_t sr = 0;
    const int status = readRegister(interfaceBase() + kSr, sr);
    if (status != Status::Success || !(sr & kStaleFlags))
        return status;
    // Only flags that were found set are written back. With SR at 0x10C the write is 0x100: bits 2
    // and 3 are outside the mask.
    return writeRegister(interfaceBase() + kSr, sr & kStaleFlags);
}

// Opens one PECR lock with its two keys, which must arrive in this order. If the lock bit is
// already clear, it returns success and sends no key. A failed write stops the sequence, and its
// status is returned.
int STM_L0XX_L1XX::unlock(uint32_t lockBit, uint32_t keyRegister, uint32_t key1, uint32_t key2)
{
    const uint32_t base = interfaceBase();
    uint32_t pecr = 0;
    int status = readRegister(base + kPecr, pecr);
    if (status != Status::Success || !(pecr & lockBit))
        return status;
    // The program and option keys are taken only once the PECR lock is open.
    if (pecr & kPeLock) {
        status = writeRegister(base + kPekeyr, kPeKey1);
        if (status == Status::Success)
            status = writeRegister(base + kPekeyr, kPeKey2);
    }
    if (status == Status::Success)
        status = writeRegister(base + keyRegister, key1);
    if (status == Status::Success)
        status = writeRegister(base + keyRegister, key2);
    return status;
}

int STM_L0XX_L1XX::unlockProgramMemory()
{
    return unlock(kPrgLock, kPrgkeyr, kPrgKey1, kPrgKey2);
}

int STM_L0XX_L1XX::unlockOptionBytes()
{
    return unlock(kOptLock, kOptkeyr, kOptKey1, kOptKey2);
}

int STM_L0XX_L1XX::reloadOptions()
{
    int status = unlockOptionBytes();
    if (status == Status::Success)
        status = setBits(interfaceBase() + kPecr, kOblLaunch);
    // The option reload resets the chip: the debug port is connected afresh.
    const int connected = m_coresight->connect();
    return status != Status::Success ? status : connected;
}

// Polls until the interface is idle, then gathers and clears the error flags. Success only means
// that the register accesses worked: flash errors come back through the errors argument, so
// callers must test both. Bits are added to that argument, never removed, which lets several waits
// share one variable.
int STM_L0XX_L1XX::wait(uint32_t &errors)
{
    uint32_t sr = kBusy;
    int status = Status::Success;
    while (true) {
        status = readRegister(interfaceBase() + kSr, sr);
        if (status != Status::Success || !(sr & kBusy))
            break;
        // Checked only after a busy reading, so an operation found finished is accepted even if
        // the limit has just passed.
        if (m_clock->elapsedMs() > m_timeLimitMs)
            return Status::Timeout;
    }
    if (status != Status::Success)
        return status;
    uint32_t collected = 0;
    for (const ErrorFlag &flag : kErrorFlags) {
        // SR at 0x10100 logs NOZERERR and WRPERR and collects 0x10100.
        if (sr & (1u << flag.bit)) {
            qCDebug(coredllCategory).noquote() << flag.note;
            collected |= 1u << flag.bit;
        }
    }
    if (collected) {
        qCDebug(coredllCategory).noquote()
                << QStringLiteral("clearing bits 0x%1").arg(collected, 0, 16);
        status = writeRegister(interfaceBase() + kSr, collected);
    }
    // Set after the clearing write but regardless of its status, so the caller still learns of the
    // errors if that write fails.
    errors |= collected;
    return status;
}

// Programs one option byte and reloads the options so that it takes effect. The reload resets the
// chip, which is why each call clears the flags and unlocks again instead of relying on an earlier
// call.
int STM_L0XX_L1XX::writeOptionWord(uint32_t address, uint8_t value, uint32_t &errors)
{
    int status = clearErrors();
    if (status == Status::Success)
        status = unlockOptionBytes();
    // The upper half holds the complement of the lower half: 0xF0 is written as 0xFF0F00F0.
    if (status == Status::Success)
        status = writeRegister(address, (~uint32_t(value) << 16) | value);
    if (status == Status::Success)
        status = wait(errors);
    if (status == Status::Success) {
        uint32_t sr = 0;
        status = readRegister(interfaceBase() + kSr, sr);
        if (status == Status::Success && (sr & kEop))
            status = writeRegister(interfaceBase() + kSr, kEop);
    }
    // The reload also runs after a failed step; the first failure is the one returned.
    const int reloaded = reloadOptions();
    return status != Status::Success ? status : reloaded;
}

// Running over the limit outranks any other result, success included. The time counts from the
// last restart of the clock.
int STM_L0XX_L1XX::limitOr(int status) const
{
    return m_clock->elapsedMs() > m_timeLimitMs ? int(Status::Timeout) : status;
}

int STM_L0XX_L1XX::eraseChipMass()
{
    // The limit is based on the number of sectors in the whole flash. The clock is started once
    // below, so the option writes and their waits draw on the same limit.
    m_timeLimitMs = m_limits.eraseLimitMs(
            m_sectors.sectorsInSpan(m_info.flashBase, m_info.flashBase, m_info.flashSize).size());
    m_clock->restart();
    const uint32_t base = interfaceBase();
    uint32_t obr = 0;
    int status = readRegister(base + kObr, obr);
    if (status != Status::Success)
        return limitOr(status);
    // The protection byte is the low byte of the register. A chip already at level 1 skips the
    // branches below, and writing level 0 erases it directly.
    const uint8_t rdp = uint8_t(obr);
    uint32_t errors = 0;
    if (rdp == kRdpLevel2) {
        qCWarning(coredllCategory) << "Read protection level 2: the chip cannot be erased";
        status = Status::TargetLocked;
    } else if (rdp == kRdpLevel0) {
        // Only leaving level 1 for level 0 erases the chip: the read-protection word is erased
        // first (level 1), on the L1 as on the L0, so that rewriting level 0 below erases.
        status = clearErrors();
        if (status == Status::Success)
            status = unlockOptionBytes();
        if (status == Status::Success)
            status = setBits(base + kPecr, kErase);
        if (status == Status::Success)
            status = writeRegister(kOptionReadProtection, 0);
        if (status == Status::Success)
            status = wait(errors);
        if (status == Status::Success) {
            uint32_t sr = 0;
            status = readRegister(base + kSr, sr);
            if (status == Status::Success && (sr & kEop))
                status = writeRegister(base + kSr, kEop);
        }
        // Erase mode is left before the reload, once the option word has been erased.
        if (status == Status::Success)
            status = clearBits(base + kPecr, kErase);
        // The chip is reconnected on failure too, but the result counts only if the steps before
        // it succeeded.
        const int reloaded = reloadOptions();
        if (status == Status::Success)
            status = reloaded;
    }
    // Level 0 (0xFF5500AA); the chip erases its memories leaving level 1.
    const int written = writeOptionWord(kOptionReadProtection, kRdpLevel0, errors);
    // Stays at success on the L0, where the user option word is not rewritten.
    int userWritten = Status::Success;
    if (m_info.prerequisite == kL1Prerequisite)
        userWritten = writeOptionWord(kOptionUser, kUserDefault, errors);
    // Only a status that is still success is turned into a mass erase failure, so a more specific
    // earlier code is kept. An error flag from any of the waits is enough to fail the erase.
    if (status == Status::Success && (written != Status::Success || userWritten != Status::Success
                                      || errors))
        status = Status::MassEraseFailed;
    return limitOr(status);
}

int STM_L0XX_L1XX::eraseSector(uint32_t offset)
{
    return erasePages({offset});
}

// Old flags go first, or the next wait would report them as errors of the new operation. The mode
// bits come last because PECR accepts them only once the program lock is open.
int STM_L0XX_L1XX::unlockInMode(uint32_t modeBits)
{
    int status = clearErrors();
    if (status == Status::Success)
        status = unlockProgramMemory();
    if (status == Status::Success)
        status = setBits(interfaceBase() + kPecr, modeBits);
    return status;
}

// Erases the pages at the given offsets from the flash base and stops at the first failure. Pages
// erased before that stay erased.
int STM_L0XX_L1XX::erasePages(const QList<uint32_t> &offsets)
{
    // The limit is for a single page, and the clock is restarted for each page in the loop, so a
    // long list does not run out of time.
    m_timeLimitMs = m_limits.eraseLimitMs(1);
    m_clock->restart();
    // Unlocked and put in erase mode once for all the pages.
    const uint32_t base = interfaceBase();
    int status = unlockInMode(kEraseAndProg);
    uint32_t errors = 0;
    for (const uint32_t offset : offsets) {
        // Both are tested because wait can return success and still report flash errors.
        if (status != Status::Success || errors)
            break;
        m_clock->restart();
        // The page is erased by a word of 0 written into it: the sector lies at its offset
        // from the flash base.
        status = writeRegister(m_info.flashBase + offset, 0);
        if (status == Status::Success)
            status = wait(errors);
        if (errors)
            qCWarning(coredllCategory).noquote()
                    << QStringLiteral("Erasing the page at 0x%1 failed")
                               .arg(m_info.flashBase + offset, 8, 16, QLatin1Char('0'));
    }
    uint32_t sr = 0;
    // After a timeout the interface may still be busy, so the end-of-operation flag is left alone.
    if (status != Status::Timeout && readRegister(base + kSr, sr) == Status::Success
        && (sr & kEop))
        writeRegister(base + kSr, kEop);
    // Runs on every path from here, so a failed erase does not leave the erase mode set for later
    // writes to flash.
    const int cleared = clearBits(base + kPecr, kEraseAndProg);
    if (status == Status::Success && (errors || cleared != Status::Success))
        status = Status::SectorEraseFailed;
    return limitOr(status);
}

// The start is an absolute address, while the resulting offsets count from the flash base. A span
// that touches no sector succeeds without any access to the chip.
int STM_L0XX_L1XX::eraseSpan(uint32_t start, uint32_t length)
{
    const QList<uint32_t> offsets = m_sectors.sectorsInSpan(m_info.flashBase, start, length);
    return offsets.isEmpty() ? int(Status::Success) : erasePages(offsets);
}

int STM_L0XX_L1XX::eraseRange(uint32_t start, uint32_t end)
{
    // The end is exclusive. An end at or below the start gives length 0; the plain unsigned
    // subtraction would wrap to a huge length.
    return eraseSpan(start, end > start ? end - start : 0);
}

// Erases only the sectors that the image occupies. An image without a CODE section is an error,
// while one whose runs touch no sector is a success with nothing to do.
int STM_L0XX_L1XX::eraseChipBySector(MemoryManager *image)
{
    if (!image->getSection(CODE))
        return Status::Failed;
    const QList<uint32_t> offsets = m_sectors.sectorsInRuns(
            m_info.flashBase, m_sectors.imageRuns(*image, m_info.flashBase));
    return offsets.isEmpty() ? int(Status::Success) : erasePages(offsets);
}

// Collects the runs of image data, picks the programming unit of the family, and passes each run
// to programUnits within a single unlocked session.
int STM_L0XX_L1XX::writeChip(MemoryManager *image, uint8_t)
{
    const MemoryBuffer *buffer = image->getBuffer(CODE);
    if (!buffer)
        return Status::Failed;
    // After a sector erase only the sectors that hold the image's data; the rest of the flash
    // keeps its contents.
    const QList<FlashSectorLayout::ImageRun> runs = FlashSectorLayout::coversWholeBuffer(*image)
            ? QList<FlashSectorLayout::ImageRun>{{buffer->getStartAddress(), buffer->getData()}}
            : m_sectors.imageRuns(*image, m_info.flashBase);
    // Counts image bytes without the padding that programUnits adds; it sets the time limit and
    // the scale of the progress.
    uint64_t total = 0;
    for (const FlashSectorLayout::ImageRun &run : runs)
        total += uint64_t(run.bytes.size());
    m_timeLimitMs = m_limits.writeLimitMs(total);
    m_clock->restart();
    // Chosen before the interface is touched, so an unknown prerequisite leaves the chip as it
    // was.
    uint32_t unit = 0;
    if (m_info.prerequisite == kL1Prerequisite) {
        unit = kL1Unit;
    } else if (m_info.prerequisite == kL0Prerequisite) {
        unit = kL0Unit;
    } else {
        qCWarning(coredllCategory) << "No flash programming unit for prerequisite"
                                   << m_info.prerequisite;
        return Status::WriteFailed;
    }
    // Nothing to program: the interface is not even put in half-page mode.
    if (total == 0)
        return Status::Success;
    // Unlocked once for the whole write.
    const uint32_t base = interfaceBase();
    int status = unlockInMode(kHalfPageMode);
    // Does not return here: the loop below then programs nothing, and the mode bits are still
    // cleared afterwards.
    if (status != Status::Success)
        LastProblem::set(QStringLiteral("the flash interface at 0x%1 could not be unlocked for "
                                        "programming")
                                 .arg(base, 8, 16, QLatin1Char('0')));
    uint64_t before = 0;
    for (const FlashSectorLayout::ImageRun &run : runs) {
        // Places the run within the overall progress: with runs of 256 and 768 bytes, the second
        // starts at 256 of 1024.
        beginProgressRun(before, uint64_t(run.bytes.size()), total);
        before += uint64_t(run.bytes.size());
        if (status == Status::Success)
            status = programUnits(run.bytes, run.address, unit);
    }
    // Half-page mode left set, on any path, would turn the next page erase into an invalid
    // operation.
    const int cleared = clearBits(base + kPecr, kHalfPageMode);
    // The programming failure wins over a failure to clear the mode bits.
    return limitOr(status != Status::Success ? status : cleared);
}

// Programs one run of bytes, widened to whole units, and reads the status after each group of
// units. It needs half-page mode already set and leaves it set, also when it returns early;
// writeChip clears it.
int STM_L0XX_L1XX::programUnits(const QByteArray &data, uint32_t address, uint32_t unit)
{
    // Whole units only: the interface programs a half page once its last word arrives.
    const uint32_t lead = address % unit;
    QByteArray units = QByteArray(int(lead), '\0') + data;
    // The outer modulo matters when the data already ends on a unit boundary: it adds nothing
    // instead of a full unit.
    units.append(QByteArray(int((unit - units.size() % unit) % unit), '\0'));
    const uint32_t start = address - lead;
    const uint32_t size = uint32_t(units.size());
    const uint32_t run = unit * kUnitsPerStatusRead;
    int status = Status::Success;
    uint32_t tenths = 1;
    for (uint32_t offset = 0; offset < size; offset += run) {
        // Each group of units gets the full time limit anew.
        m_clock->restart();
        const uint32_t length = std::min(run, size - offset);
        status = m_coresight->writeMemoryStatus(
                start + offset, length,
                reinterpret_cast<const uint8_t *>(units.constData()) + offset);
        if (status != Status::Success) {
            const QString what = QStringLiteral("writing %1 bytes at 0x%2 failed")
                                         .arg(length)
                                         .arg(start + offset, 8, 16, QLatin1Char('0'));
            qCWarning(coredllCategory).noquote() << "Flash" << what;
            LastProblem::set(what);
            return status;
        }
        // Starts at zero for each group, so the message below names the range in which the error
        // occurred.
        uint32_t errors = 0;
        const int waited = wait(errors);
        // Passed on unchanged, so a timeout is not reported as a write failure.
        if (waited == Status::Timeout)
            return Status::Timeout;
        if (waited != Status::Success || errors) {
            const QString what = QStringLiteral("Flash programming failed in [0x%1, 0x%2)")
                                         .arg(start + offset, 8, 16, QLatin1Char('0'))
                                         .arg(start + offset + length, 8, 16, QLatin1Char('0'));
            qCWarning(coredllCategory).noquote() << what;
            LastProblem::set(errors ? what + QStringLiteral(": the flash interface reported "
                                                            "errors 0x%1")
                                                      .arg(errors, 0, 16)
                                    : what);
            return Status::WriteFailed;
        }
        const uint64_t done = uint64_t(offset) + length;
        // Reports each tenth once, even when one group passes several. If a group is a quarter of
        // the data, the first emits 10 and 20, the second 30, 40 and 50. The 64-bit products
        // cannot overflow for these 32-bit sizes.
        while (tenths <= 10 && done * 10 >= uint64_t(tenths) * size) {
            emit signalProgress(overallProgress(int(tenths * 10)));
            ++tenths;
        }
    }
    return status;
}

// Flash is written here through the interface registers, without a flash algorithm, so there is no
// algorithm problem to report.
QString STM_L0XX_L1XX::flashAlgorithmProblem() const
{
    return {};
}
