/*
 * Erases, programs and verifies flash by running a downloaded algorithm in the target's RAM, and
 * reads memory directly through the debug module. An operation sets a time limit, calls
 * loadAlgorithm(), which also runs Init, then fills m_parameters and calls executeAlgorithm() for
 * each step. The parameters, time limit and start time are members shared by these steps, so they
 * must be set again before a run that needs other values. Sector-wise work takes its pieces from
 * the sector layout text and the image's runs.
 */
#include "riscv/target/ramalgorithminterface.h"

#include "target/flashalgo/flashsectorlayout.h"
#include "base/lastproblem.h"
#include "base/logging.h"
#include "base/memorybuffer.h"
#include "base/memorydescriptor.h"
#include "base/memorymanager.h"
#include "base/memorysection.h"
#include "base/progressupdater.h"
#include "riscv/dm/riscv_debugmodule.h"
#include "riscv/dm/riscv_registers.h"
#include "base/statustable.h"

#include <QElapsedTimer>
#include <QtEndian>
#include <algorithm>
#include <limits>
#include <memory>

namespace {

// The descriptor word at file offset 0x528 holds the algorithm's global pointer.
constexpr int kGlobalPointerSpareWord = (0x528 - 0x524) / 4;
// Some NXP parts keep their flash security byte at this CODE offset; its bit 0 reads cleared.
constexpr int kNxpSecurityByte = 0x40C;

// The first failure of a sequence of steps.
int firstFailure(std::initializer_list<int> statuses)
{
    // The list's order decides which failure is reported when several steps failed.
    for (int status : statuses) {
        if (status != Status::Success)
            return status;
    }
    return Status::Success;
}

} // namespace

RamAlgorithmInterface::RamAlgorithmInterface(RiscV_DebugModule *debugModule,
                                             const RiscvTargetDescription &description,
                                             QObject *parent)
    : QObject(parent)
    , m_debugModule(debugModule)
    , m_description(description)
{
    // An empty clock selects the default timer, so m_clock can be called from the start.
    setClock({});
}

RamAlgorithmInterface::~RamAlgorithmInterface() = default;

void RamAlgorithmInterface::setClock(Clock clock)
{
    if (!clock) {
        // The lambda shares ownership of the timer, which therefore lives as long as the clock
        // that reads it.
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        clock = [timer] { return timer->elapsed(); };
    }
    m_clock = std::move(clock);
}

qint64 RamAlgorithmInterface::elapsedMs() const
{
    // Measured from m_started, which executeAlgorithm() sets anew for each run.
    return m_clock() - m_started;
}

void RamAlgorithmInterface::resetProgress(uint64_t total)
{
    // The progress object is optional and counts in int, so larger totals are capped rather than
    // wrapped to a negative number.
    if (m_progress)
        m_progress->reset(int(std::min<uint64_t>(total, std::numeric_limits<int>::max())));
}

void RamAlgorithmInterface::addProgress(uint64_t units)
{
    if (m_progress)
        m_progress->addProgress(int(std::min<uint64_t>(units, std::numeric_limits<int>::max())));
}

// ---- one run ------------------------------------------------------------------------------

int RamAlgorithmInterface::writeParameters()
{
    // The whole block is sent each time, so fields a command does not set go out with the values
    // of the previous one.
    const QByteArray bytes = m_parameters.toBytes();
    return m_debugModule->writeMemory(m_algorithm.descriptor().parameterBlockAddress,
                                      uint32_t(bytes.size()),
                                      reinterpret_cast<const uint8_t *>(bytes.constData()));
}

// Polls until the hart halts, a poll fails or the time is up. Running out of time returns Success
// with *timedOut set, so that the caller can still tidy up the hart; the status alone does not
// mean that it halted.
int RamAlgorithmInterface::waitForHalt(bool *timedOut)
{
    *timedOut = false;
    for (;;) {
        bool halted = false;
        const int status = m_debugModule->isHalted(halted);
        if (status != Status::Success)
            return status;
        if (halted)
            return Status::Success;
        // Checked after the halt test, so a halt seen by the latest poll counts even when the
        // limit has just passed. At least one poll is made however small the limit.
        if (elapsedMs() > m_timeLimitMs) {
            *timedOut = true;
            return Status::Success;
        }
    }
}

// Performs one complete run: send the parameters, start the algorithm, wait for the halt, check
// where it stopped, then check what it reported. m_parameters and m_timeLimitMs must be set
// beforehand. It returns only after the wait has ended, so after a successful run the caller may
// reuse the RAM buffer.
int RamAlgorithmInterface::executeAlgorithm()
{
    // Nothing runs that was not loaded and checked first.
    if (!m_algorithm.isValidated())
        return Status::FlashAlgorithmFailed;
    // Taken before the parameters are sent, so their transfer counts towards the time limit as
    // well.
    m_started = m_clock();
    // An algorithm that leaves the result word alone must not be judged by an earlier answer.
    if (FlashAlgorithm::reportsInResultWord(m_parameters.command))
        m_parameters.result = 0;
    // Stale parameters would program or erase the wrong place: a failed write runs nothing.
    const int written = writeParameters();
    if (written != Status::Success)
        return written;
    const RamAlgorithmDescriptor &d = m_algorithm.descriptor();
    // The probe's reply carries nothing the host needs: the halt that follows tells.
    m_debugModule->startAlgorithm(d.entryPoint, m_description.ramEnd,
                                  d.spare[size_t(kGlobalPointerSpareWord)], d.returnAddress);
    bool timedOut = false;
    const int polled = waitForHalt(&timedOut);
    if (polled != Status::Success)
        return polled;

    // Only a halt at the return address is the algorithm's end; anywhere else it stopped on a
    // fault or a stray ebreak and its work is not done.
    int stoppedAt = Status::Success;
    // After a timeout the hart was not seen halted, so its dpc would say nothing about an end.
    if (!timedOut) {
        uint32_t dpc = 0;
        stoppedAt = m_debugModule->registers().read(RiscV_Registers::kAbstractDpc, &dpc);
        if (stoppedAt == Status::Success && dpc != m_algorithm.returnAddress()) {
            qCWarning(coredllCategory).noquote()
                    << QStringLiteral("The flash algorithm stopped at 0x%1, not at its return "
                                      "address 0x%2")
                               .arg(dpc, 8, 16, QLatin1Char('0'))
                               .arg(m_algorithm.returnAddress(), 8, 16, QLatin1Char('0'));
            LastProblem::set(FlashAlgorithm::failureText(
                    QStringLiteral("stopped at 0x%1 instead of its return address 0x%2")
                            .arg(dpc, 8, 16, QLatin1Char('0'))
                            .arg(m_algorithm.returnAddress(), 8, 16, QLatin1Char('0')),
                    FlashAlgorithm::describeRun(m_parameters)));
            stoppedAt = Status::Failed;
        }
    }
    // The step is made after a wrong stop and after a timeout too. Following a timeout its status
    // is ignored, since Timeout is the result either way.
    const int stepped = m_debugModule->step(0);
    if (timedOut) {
        qCWarning(coredllCategory).noquote()
                << "The flash algorithm did not halt within" << m_timeLimitMs << "ms";
        LastProblem::set(FlashAlgorithm::failureText(
                QStringLiteral("did not stop within %1 ms").arg(m_timeLimitMs),
                FlashAlgorithm::describeRun(m_parameters)));
        return Status::Timeout;
    }
    // The stop address comes first, so a wrong stop is reported even if the step failed as well.
    // The result word is looked at only when both went well.
    const int stopped = firstFailure({stoppedAt, stepped});
    return stopped == Status::Success ? checkReportedResult() : stopped;
}

int RamAlgorithmInterface::checkReportedResult()
{
    // Commands that do not report through the result word are judged by their halt alone.
    if (!FlashAlgorithm::reportsInResultWord(m_parameters.command))
        return Status::Success;
    // The algorithm ran to its end; whether the flash took what it was given only the
    // algorithm can tell (a flash that is not where the pack says it is refuses every page).
    uint8_t word[4] = {};
    const int status
            = m_debugModule->readMemory(m_algorithm.resultWordAddress(), sizeof word, word);
    const QString what = FlashAlgorithm::describeRun(m_parameters);
    if (status != Status::Success) {
        LastProblem::set(QStringLiteral("the flash algorithm's result could not be read after %1")
                                 .arg(what));
        return status;
    }
    // The word is little-endian in target memory: the bytes 02 00 00 00 read as 2, and a value
    // other than 0 counts as a failure.
    const uint32_t result = qFromLittleEndian<uint32_t>(word);
    if (result == 0)
        return Status::Success;
    const QString reason = FlashAlgorithm::reportedFailure(result, what);
    qCWarning(coredllCategory).noquote() << reason;
    LastProblem::set(reason);
    return Status::Failed;
}

// ---- the algorithm ------------------------------------------------------------------------

int RamAlgorithmInterface::loadAlgorithmFile()
{
    return m_algorithm.load(m_description.algorithmFile);
}

// Loads the file, validates it against the target's RAM, downloads the image and runs Init. The
// order matters: the load address and image come from the file, and nothing is written to the
// target until they have been validated. Init runs under the current m_timeLimitMs, so callers set
// that first.
int RamAlgorithmInterface::loadAlgorithm()
{
    int status = loadAlgorithmFile();
    if (status == Status::Success)
        status = m_algorithm.validate(m_description.ramStart, m_description.ramSize);
    if (status != Status::Success)
        return status;
    const QByteArray &image = m_algorithm.image();
    status = m_debugModule->writeMemory(m_algorithm.loadAddress(), uint32_t(image.size()),
                                        reinterpret_cast<const uint8_t *>(image.constData()));
    if (status != Status::Success)
        return status;
    // Stays in m_parameters after the return, so callers must set their own command before the
    // next run.
    m_parameters.command = RamAlgorithmParameters::Init;
    return executeAlgorithm();
}

uint32_t RamAlgorithmInterface::calculateCrc32(uint32_t initial, QByteArray data)
{
    return FlashAlgorithm::calculateCrc32(initial, data);
}

// Leaves the data alone. writeChip() calls it after padding and before the chunks are planned, so
// a change made at this point would reach the flash.
void RamAlgorithmInterface::prepareImage(QByteArray &) { }

// ---- erase --------------------------------------------------------------------------------

QList<uint32_t> RamAlgorithmInterface::parseSectors(uint32_t start, uint32_t end) const
{
    return FlashSectorLayout::fromText(m_description.sectors)
            .sectorsInRange(m_description.flashStart, start, end);
}

int RamAlgorithmInterface::eraseSector(uint32_t offset)
{
    // Only the command and argument2 are set; the offset is relative to the start of flash, not an
    // absolute address.
    m_parameters.command = RamAlgorithmParameters::EraseSector;
    m_parameters.argument2 = offset;
    return executeAlgorithm();
}

// Loads the algorithm once, then runs it once per offset and stops at the first failure, with the
// sectors before it already erased. The range from start to end serves the progress display; what
// gets erased is decided by offsets alone. end must not lie below start, since the difference is
// unsigned.
int RamAlgorithmInterface::eraseSectors(const QList<uint32_t> &offsets, uint32_t start,
                                        uint32_t end)
{
    const uint64_t total = uint64_t(end) - start;
    resetProgress(total);
    // Each run erases a single sector, so the limit is the one for a count of 1. It also covers
    // the load and Init.
    m_timeLimitMs = m_limits.eraseLimitMs(1);
    int status = loadAlgorithm();
    if (status != Status::Success)
        return status;
    // Turned into a flash offset to match the list: a start of 0x08001000 in flash at 0x08000000
    // gives 0x1000.
    uint32_t previous = start - m_description.flashStart;
    for (uint32_t offset : offsets) {
        // A first sector may begin below start: with start at offset 0x1800 inside a sector at
        // 0x1000, the plain difference would wrap, so 0 is added instead.
        addProgress(offset >= previous ? offset - previous : 0);
        previous = offset;
        status = eraseSector(offset);
        if (status != Status::Success)
            return status;
    }
    addProgress(total);
    return status;
}

int RamAlgorithmInterface::eraseRange(uint32_t start, uint32_t end)
{
    return eraseSectors(parseSectors(start, end), start, end);
}

// Erases just the sectors touched by the image's runs, leaving other sectors with their contents.
int RamAlgorithmInterface::eraseChipBySector(MemoryManager *image)
{
    const MemorySection *section = image->getSection(CODE);
    const QList<FlashSectorLayout::ImageRun> runs = codeRuns(*image);
    if (runs.isEmpty()) {
        const uint32_t start = section ? section->getStartAddress() : m_description.flashStart;
        // With nothing to erase the algorithm is still loaded and initialised, so a load problem
        // is reported here too. Equal bounds make the progress total 0.
        return eraseSectors({}, start, start);
    }
    // The progress runs from the first sector erased to the end of the last.
    const uint32_t start = runs.first().address;
    // The end is exclusive: a last run at 0x08001000 with 0x800 bytes gives 0x08001800. This takes
    // the runs to be in ascending address order.
    const uint32_t end = runs.last().address + uint32_t(runs.last().bytes.size());
    return eraseSectors(FlashSectorLayout::fromText(m_description.sectors)
                                .sectorsInRuns(m_description.flashStart, runs),
                        start, end);
}

int RamAlgorithmInterface::eraseChipMass()
{
    // A general limit for the load and Init; the erase itself gets its own limit further down.
    m_timeLimitMs = m_limits.eraseMs;
    int status = loadAlgorithm();
    if (status != Status::Success)
        return status;
    // A sector size of 0 or all ones gives the algorithm no arguments; it erases what it knows.
    if (m_algorithm.descriptor().sectorSize == 0)
        m_parameters.command = RamAlgorithmParameters::EraseChip;
    else
        status = m_algorithm.eraseChipParameters(m_description.flashSize, m_parameters);
    // Parameters that could not be worked out must not start an erase.
    if (status != Status::Success)
        return status;
    // One run erases the whole flash, so the limit is worked out from the number of sectors in it
    // instead of from a single one.
    m_timeLimitMs = m_limits.eraseLimitMs(FlashSectorLayout::fromText(m_description.sectors)
                                                  .sectorsInSpan(m_description.flashStart,
                                                                 m_description.flashStart,
                                                                 m_description.flashSize)
                                                  .size());
    return executeAlgorithm();
}

int RamAlgorithmInterface::unlockTarget()
{
    m_timeLimitMs = m_limits.unlockMs;
    const int status = loadAlgorithm();
    if (status != Status::Success)
        return status;
    // Set after the load, which has left Init in the command field. Init and the unlock share the
    // same time limit.
    m_parameters.command = RamAlgorithmParameters::Unlock;
    return executeAlgorithm();
}

// ---- write --------------------------------------------------------------------------------

int RamAlgorithmInterface::writeChip(MemoryManager *image)
{
    MemoryBuffer *buffer = image->getBuffer(CODE);
    QByteArray empty;
    // A reference to the image's own bytes. When the whole buffer is written, the padding and
    // preparation below change the caller's image; the runs used otherwise hold their own bytes.
    QByteArray &code = buffer ? buffer->getData() : empty;
    // A missing buffer takes the whole-buffer path with empty code, so the algorithm is loaded and
    // nothing is written.
    const bool whole = !buffer || FlashSectorLayout::coversWholeBuffer(*image);
    // Only the sectors that hold the image's data; the rest of the flash keeps its contents.
    QList<FlashSectorLayout::ImageRun> runs;
    if (!whole)
        runs = codeRuns(*image);
    uint64_t total = 0;
    for (const FlashSectorLayout::ImageRun &run : std::as_const(runs))
        total += uint64_t(run.bytes.size());
    m_timeLimitMs = m_limits.writeMs;
    // The total counts the bytes before padding to pages.
    resetProgress(whole ? uint64_t(code.size()) : total);
    int status = loadAlgorithm();
    // Tested after the load, so an empty image still reports an algorithm that cannot be loaded.
    if (status != Status::Success || (whole ? code.isEmpty() : total == 0))
        return status;

    // writeCode() does not set the command and depends on this one. It has to follow
    // loadAlgorithm(), which would overwrite it with Init.
    m_parameters.command = RamAlgorithmParameters::Program;
    // Known only after the load, because the descriptor comes from the algorithm file.
    const uint32_t pageSize = m_algorithm.descriptor().pageSize;
    if (whole) {
        FlashAlgorithm::padToPages(code, pageSize);
        prepareImage(code);
        return writeCode(code, buffer->getStartAddress());
    }
    for (FlashSectorLayout::ImageRun &run : runs) {
        FlashAlgorithm::padToPages(run.bytes, pageSize);
        prepareImage(run.bytes);
        // A failure ends the write with the runs before it already programmed.
        status = writeCode(run.bytes, run.address);
        if (status != Status::Success)
            return status;
    }
    return Status::Success;
}

// Sends the code in chunks through one RAM buffer, running the algorithm once per chunk. It
// expects a loaded algorithm, the Program command in m_parameters and code already padded to
// pages.
int RamAlgorithmInterface::writeCode(const QByteArray &code, uint32_t start)
{
    // Holds a buffer's capacity of empty words for the chunk planning.
    QByteArray emptyRun;
    MemoryManager(m_description.memoryMap)
            .appendEmptyWords(emptyRun, int(m_algorithm.bufferCapacity()), CODE);

    const uint32_t bufferAddress = m_algorithm.descriptor().bufferAddress;
    for (const FlashAlgorithm::Chunk &chunk : m_algorithm.planChunks(code, start, emptyRun)) {
        // Blank chunks are neither sent nor programmed, so the flash beneath them must already be
        // erased to end up as the image has it.
        if (!chunk.blank) {
            // The data must be in RAM before the run, and each chunk overwrites the one before it.
            int status = m_debugModule->writeMemory(
                    bufferAddress, chunk.length,
                    reinterpret_cast<const uint8_t *>(code.constData()) + chunk.offset);
            if (status != Status::Success)
                return status;
            m_parameters.argument1 = chunk.pages;
            m_parameters.argument2 = chunk.address;
            // The limit follows the chunk's length, replacing the general write limit that covered
            // the load.
            m_timeLimitMs = m_limits.writeLimitMs(chunk.length);
            status = executeAlgorithm();
            if (status != Status::Success)
                return status;
        }
        // Skipped chunks count as well; otherwise the progress would fall short on images with
        // blank areas.
        addProgress(chunk.length);
    }
    return Status::Success;
}

// ---- verify and read ----------------------------------------------------------------------

int RamAlgorithmInterface::verifyChip(MemoryManager *image, bool *equal, int verifyType)
{
    MemoryBuffer *buffer = image->getBuffer(CODE);
    // The security byte is compared as the part reads it, in a copy of the image: the caller's
    // image (one a user may save afterwards) keeps the byte it has. Copies share their buffers
    // until detached.
    MemoryManager compared;
    // The size must exceed 0x40C, so the buffer needs at least 1037 bytes for the byte to exist.
    if (buffer && m_description.vendor == QLatin1String("NXP")
        && buffer->getData().size() > kNxpSecurityByte) {
        compared = *image;
        // Must come before the change below, which would otherwise reach the caller's shared
        // buffer.
        compared.detachBuffers();
        image = &compared;
        buffer = image->getBuffer(CODE);
        // Clears bit 0 and keeps the rest: 0xFF becomes 0xFE.
        buffer->getData()[kNxpSecurityByte] = char(buffer->getData().at(kNxpSecurityByte) & ~1);
    }
    // Any type other than 0 compares by reading the flash back; 0 lets the algorithm compute a CRC
    // on the target.
    if (verifyType != 0)
        return verifyByReadback(image, kReadbackPiece, equal);
    if (!buffer || FlashSectorLayout::coversWholeBuffer(*image))
        return verifyByCrc(buffer ? buffer->getData() : QByteArray(),
                           buffer ? buffer->getStartAddress() : m_description.flashStart, equal);
    // The sectors that hold the image's data, each whole as the image has it.
    const QList<FlashSectorLayout::ImageRun> runs = codeRuns(*image);
    if (runs.isEmpty())
        return verifyByCrc(QByteArray(), buffer->getStartAddress(), equal);
    for (const FlashSectorLayout::ImageRun &run : runs) {
        const int status = verifyByCrc(run.bytes, run.address, equal);
        // A difference is not an error: the status stays Success and *equal is false, so callers
        // need to look at both.
        if (status != Status::Success || !*equal)
            return status;
    }
    return Status::Success;
}

QList<FlashSectorLayout::ImageRun> RamAlgorithmInterface::codeRuns(const MemoryManager &image) const
{
    return FlashSectorLayout::fromText(m_description.sectors)
            .imageRuns(image, m_description.flashStart);
}

// Has the algorithm compute a CRC over the range on the target and compares it with the host's
// own. It loads the algorithm on each call, so verifying several runs loads it once per run. If
// the load fails, *equal is left untouched; later failures set it to false.
int RamAlgorithmInterface::verifyByCrc(const QByteArray &code, uint32_t start, bool *equal)
{
    m_timeLimitMs = m_limits.verifyMs;
    int status = loadAlgorithm();
    if (status != Status::Success)
        return status;
    // Scaled to the amount of data, since a single run covers the whole range; the limit before it
    // was for the load.
    m_timeLimitMs = m_limits.verifyLimitMs(uint64_t(code.size()));
    m_parameters.command = RamAlgorithmParameters::Crc;
    m_parameters.argument1 = uint32_t(code.size());
    m_parameters.argument2 = start;
    // An algorithm that stores no CRC then leaves 0 here instead of the value of an earlier run.
    m_parameters.result = 0;
    status = executeAlgorithm();
    QByteArray block(RamAlgorithmParameters::kSize, '\0');
    // The answer comes back inside the parameter block, so it is read from the address the
    // parameters were written to.
    if (status == Status::Success)
        status = m_debugModule->readMemory(m_algorithm.descriptor().parameterBlockAddress,
                                           uint32_t(block.size()),
                                           reinterpret_cast<uint8_t *>(block.data()));
    if (status != Status::Success) {
        *equal = false;
        return status;
    }
    // Both sides must cover the same bytes and start from the same value, 0xFFFFFFFF on the host,
    // for the results to match.
    RamAlgorithmParameters::fromBytes(block, m_parameters);
    *equal = m_parameters.result == calculateCrc32(0xFFFFFFFF, code);
    return Status::Success;
}

// Compares without using the flash algorithm. An image without code data fails here, whereas the
// CRC path checks zero bytes instead.
int RamAlgorithmInterface::verifyByReadback(MemoryManager *image, uint32_t pieceSize, bool *equal)
{
    const MemoryBuffer *buffer = image->getBuffer(CODE);
    if (!buffer || buffer->getData().isEmpty())
        return Status::Failed;
    if (FlashSectorLayout::coversWholeBuffer(*image))
        return compareWithTarget(buffer->getStartAddress(), buffer->getData(), pieceSize, equal);
    const QList<FlashSectorLayout::ImageRun> runs = codeRuns(*image);
    if (runs.isEmpty())
        return Status::Failed;
    for (const FlashSectorLayout::ImageRun &run : runs) {
        const int status = compareWithTarget(run.address, run.bytes, pieceSize, equal);
        // The first run that differs or cannot be read decides the outcome, and the rest are not
        // read.
        if (status != Status::Success || !*equal)
            return status;
    }
    return Status::Success;
}

int RamAlgorithmInterface::compareWithTarget(uint32_t address, const QByteArray &data,
                                             uint32_t pieceSize, bool *equal)
{
    // A piece size of 0 would give reads of length 0 and a loop that never advances.
    pieceSize = std::max<uint32_t>(pieceSize, 1);
    const uint32_t size = uint32_t(data.size());
    QByteArray target;
    // Empty data skips the loop and counts as equal.
    for (uint32_t done = 0; done < size;) {
        // With 10000 bytes and pieces of 4096, the lengths are 4096, 4096 and 1808.
        const uint32_t length = std::min(pieceSize, size - done);
        // Also resizes the buffer, so a shorter last piece leaves no old bytes at its end to be
        // compared.
        target.fill(char(0xFF), int(length));
        const int status = m_debugModule->readMemory(address + done, length,
                                                     reinterpret_cast<uint8_t *>(target.data()));
        // The flash was not compared: the verify fails as a read, unless the link failed.
        if (status != Status::Success && status != Status::Timeout
            && !Status::isProbeLost(status)) {
            LastProblem::set(QStringLiteral("the verify could not read the flash: reading %1 bytes "
                                            "at 0x%2 failed")
                                     .arg(length)
                                     .arg(address + done, 8, 16, QLatin1Char('0')));
            return Status::ReadFailed;
        }
        // Timeouts and a lost probe arrive here with their own status, so the caller can tell them
        // from unreadable flash.
        if (status != Status::Success)
            return status;
        const char *expected = data.constData() + done;
        // expected has no end of its own; the length chosen above keeps the comparison inside
        // data.
        const auto differs = std::mismatch(target.cbegin(), target.cend(), expected);
        if (differs.first != target.cend()) {
            // For a base of 0x08000000, 0x1000 bytes done and a difference at index 4, this is
            // 0x08001004.
            const uint32_t at = address + done + uint32_t(differs.first - target.cbegin());
            qCDebug(coredllCategory).noquote()
                    << QStringLiteral("Verify failed at address %1").arg(at, 0, 16);
            *equal = false;
            return Status::Success;
        }
        done += length;
    }
    *equal = true;
    return Status::Success;
}

int RamAlgorithmInterface::readChip(MemoryManager *image)
{
    // The callback passes on percentages, and only when a progress object is set.
    return readSections(image, [this](int percent) {
        if (m_progress)
            emit m_progress->signalUpdateProgress(percent);
    });
}

// Reads each section of the image's memory map into a new buffer, with progress running from 0 to
// 100 per section. A failure returns at once; sections finished before it have already replaced
// their buffers in the image, while the current one is discarded.
int RamAlgorithmInterface::readSections(MemoryManager *image,
                                        const std::function<void(int)> &progress)
{
    const QSharedPointer<MemoryDescriptor> map = image->getDescriptor();
    const QList<MemoryTypes> types = map ? map->getSectors() : QList<MemoryTypes>();
    // The empty test comes first: it also covers a missing map, so the map is not touched in that
    // case.
    if (types.isEmpty() || map->getSector(types.first())->getSize() == 0)
        return Status::Failed;
    int status = Status::Success;
    for (MemoryTypes type : types) {
        const MemorySection &section = *map->getSector(type);
        // Owned here until the section is complete, so an early return frees it.
        auto buffer = std::make_unique<MemoryBuffer>(section);
        progress(0);
        const uint32_t size = section.getSize();
        // A section under 16 bytes is still read, in 1-byte parts.
        const uint32_t part = std::max<uint32_t>(size / kReadParts, 1);
        auto *data = reinterpret_cast<uint8_t *>(buffer->getData().data());
        for (uint32_t done = 0; done < size;) {
            // The division above rounds down, so the last piece is cut to what remains.
            const uint32_t length = std::min(part, size - done);
            status = m_debugModule->readMemory(section.getStartAddress() + done, length,
                                               data + done);
            if (status != Status::Success)
                return status;
            done += length;
            // Widened before multiplying: in 32 bits, done * 100 would overflow from 42949673
            // bytes on.
            progress(int(uint64_t(done) * 100 / size));
        }
        // release() gives up ownership as the pointer is passed to the image.
        image->setBuffer(type, buffer.release());
    }
    return status;
}

// Checks for blankness by verifying the target against an image filled with empty words, so *blank
// is the verify's equal flag. The mode selects the method as verifyType does: 0 for the CRC, other
// values for reading back.
int RamAlgorithmInterface::checkChipBlank(bool *blank, uint8_t mode)
{
    MemoryManager erased(m_description.memoryMap);
    erased.fillBuffersWithEmptyWords(false);
    return verifyChip(&erased, blank, mode);
}
