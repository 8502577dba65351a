#include "arm/target/targetprogrammingarm.h"

#include "arm/dap/coresight.h"
#include "arm/target/elapsedclock.h"
#include "base/lastproblem.h"
#include "base/logging.h"
#include "base/memorybuffer.h"
#include "base/memorydescriptor.h"
#include "base/memorymanager.h"
#include "base/memorysection.h"
#include "base/packlayout.h"
#include "base/statustable.h"
#include "link/protocol/dapexception.h"

#include <QtEndian>
#include <algorithm>
#include <utility>

namespace {

// The probe's own algorithm start: 84, entry, stack pointer, return address, each u32 LE.
constexpr uint8_t kStartAlgorithm = 0x84;
constexpr int kStartAlgorithmLength = 13;
constexpr int kProbeReplyLength = 1024;

// A software breakpoint catches the end of a run on the host path.
constexpr uint8_t kSoftwareBreakpoint = 5;

// The byte NXP parts keep their flash security in; bit 0 clear leaves the part unsecured.
constexpr int kNxpSecurityByte = 0x40C;
const QString kVendorNxp = QStringLiteral("NXP");

QString hex(uint32_t value)
{
    return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0'));
}

} // namespace

TargetProgrammingArm::TargetProgrammingArm(const QString &mcuName, const QString &vendor)
    : m_clock(std::make_unique<ElapsedClock>())
{
    readMcuInformation();
    // The factory chose the family by these two; the MCU information may leave them out.
    if (m_info.name.isEmpty())
        m_info.name = mcuName;
    if (m_info.vendor.isEmpty())
        m_info.vendor = vendor;
}

TargetProgrammingArm::~TargetProgrammingArm() = default;

void TargetProgrammingArm::readMcuInformation()
{
    m_info = ArmProgrammingInfo::fromMcuInfo();
    m_sectors = FlashSectorLayout(m_info.sectors);
    for (const QString &text : m_sectors.ignoredTexts())
        qCDebug(coredllCategory).noquote() << "Sector text" << text << "describes no sector";
    if (loadAlgorithmFile() != Status::Success)
        qCWarning(coredllCategory).noquote()
                << m_info.name << "has no usable flash algorithm:" << m_algorithm.problem();
    m_memory = QSharedPointer<MemoryDescriptor>::create();
}

void TargetProgrammingArm::setElapsedClock(std::unique_ptr<ElapsedClock> clock)
{
    m_clock = std::move(clock);
}

void TargetProgrammingArm::setAlgorithmTimeLimits(const AlgorithmTimeLimits &limits)
{
    m_limits = limits;
}

QList<uint32_t> TargetProgrammingArm::parseHexList(const QStringList &texts)
{
    return ArmProgrammingInfo::parseHexList(texts);
}

QList<uint32_t> TargetProgrammingArm::sectorsInRange(uint32_t start, uint32_t end) const
{
    return m_sectors.sectorsInRange(m_info.flashBase, start, end);
}

uint32_t TargetProgrammingArm::calculateCrc32(uint32_t initial, QByteArray data)
{
    return FlashAlgorithm::calculateCrc32(initial, data);
}

void TargetProgrammingArm::setCommand(RamAlgorithmParameters::Command command)
{
    m_parameters.command = command;
    // An algorithm that leaves the word alone must not be judged by an earlier run's answer.
    m_parameters.result = 0;
}

// ---- running the algorithm ----

int TargetProgrammingArm::prepareAlgorithmLoad()
{
    return Status::Success;
}

void TargetProgrammingArm::prepareImage(QByteArray &) { }

int TargetProgrammingArm::loadAlgorithmFile()
{
    const int status = m_algorithm.load(m_info.algorithmPath);
    if (status != Status::Success)
        return status;
    return m_algorithm.validate(m_info.ramAddress, m_info.ramSize);
}

QString TargetProgrammingArm::flashAlgorithmProblem() const
{
    return m_algorithm.unusableInPack(m_info.algorithmPath);
}

int TargetProgrammingArm::loadAlgorithm()
{
    int status = prepareAlgorithmLoad();
    if (status != Status::Success)
        return status;
    // Read and checked again for every operation: nothing of an earlier run is assumed, and an
    // unusable algorithm is refused before the target is touched.
    status = loadAlgorithmFile();
    if (status != Status::Success)
        return status;
    setCommand(RamAlgorithmParameters::Init);
    m_parameters.result = 0;
    const QByteArray &image = m_algorithm.image();
    status = writeWithParameters(m_algorithm.loadAddress(), uint32_t(image.size()),
                                 reinterpret_cast<const uint8_t *>(image.constData()));
    if (status != Status::Success)
        return status;
    return executeAlgorithm();
}

int TargetProgrammingArm::queueParameters()
{
    DapAccess &dap = m_coresight->dap();
    const QByteArray block = m_parameters.toBytes();
    const uint32_t at = m_algorithm.descriptor().parameterBlockAddress;
    int status = Status::Success;
    for (int offset = 0; offset < block.size() && status == Status::Success; offset += 4)
        status = dap.writeMem(at + uint32_t(offset),
                              qFromLittleEndian<uint32_t>(block.constData() + offset), 32);
    return status;
}

int TargetProgrammingArm::queueReturnCheck()
{
    // Two looks at S_REGRDY before the data register is read: a core may take a look to
    // complete the register transfer.
    DapAccess &dap = m_coresight->dap();
    uint32_t unused = 0;
    int status = dap.writeMem(Coresight::kDcrsr, Coresight::kRegisterPc, 32);
    for (int look = 0; look < 2 && status == Status::Success; ++look)
        status = dap.readMem(Coresight::kDhcsr, 32, DapAccessMode::Queue, unused);
    if (status == Status::Success)
        status = dap.readMem(Coresight::kDcrdr, 32, DapAccessMode::Queue, unused);
    if (status == Status::Success && FlashAlgorithm::reportsInResultWord(m_parameters.command))
        status = dap.readMem(m_algorithm.resultWordAddress(), 32, DapAccessMode::Queue, unused);
    return status;
}

int TargetProgrammingArm::collectReturnCheck(int sent)
{
    DapAccess &dap = m_coresight->dap();
    uint32_t dhcsr = 0;
    uint32_t pc = 0;
    int read = sent;
    for (int look = 0; look < 2 && read == Status::Success; ++look)
        read = dap.readMem(Coresight::kDhcsr, 32, DapAccessMode::Collect, dhcsr);
    if (read == Status::Success)
        read = dap.readMem(Coresight::kDcrdr, 32, DapAccessMode::Collect, pc);
    uint32_t result = 0;
    if (read == Status::Success && FlashAlgorithm::reportsInResultWord(m_parameters.command))
        read = dap.readMem(m_algorithm.resultWordAddress(), 32, DapAccessMode::Collect, result);
    // The register transfer had not completed: the plain read waits for it.
    if (read == Status::Success && !(dhcsr & Coresight::kSRegRdy))
        read = m_coresight->readCoreRegister(Coresight::kRegisterPc, pc);
    if (read != Status::Success)
        return read;
    const int stopped = checkReturnAddress(pc);
    return stopped == Status::Success ? checkReportedResult(result) : stopped;
}

int TargetProgrammingArm::writeParametersAndBuffer(uint32_t bufferWord, uint32_t buffer,
                                                   int *stoppedAtReturn)
{
    DapAccess &dap = m_coresight->dap();
    const bool deferred = dap.isDeferred();
    dap.setDeferred(true);
    int status = stoppedAtReturn ? queueReturnCheck() : int(Status::Success);
    if (status == Status::Success)
        status = dap.writeMem(bufferWord, buffer, 32);
    if (status == Status::Success)
        status = queueParameters();
    try {
        // Turning deferral off sends the queue.
        const int sent = dap.setDeferred(false);
        if (status == Status::Success)
            status = sent;
        if (stoppedAtReturn)
            *stoppedAtReturn = collectReturnCheck(status);
    } catch (const DapException &) {
        status = Status::Failed;
    }
    dap.setDeferred(deferred);
    if (status != Status::Success)
        return Status::Failed;
    m_parametersWritten = true;
    return Status::Success;
}

int TargetProgrammingArm::writeWithParameters(uint32_t address, uint32_t length,
                                              const uint8_t *data, int *stoppedAtReturn)
{
    // The block's words, and the reads of the stopped core's PC, are queued ahead of the data
    // and cross the link in the data's first exchange; a failure of either is the write's
    // status.
    DapAccess &dap = m_coresight->dap();
    const bool deferred = dap.isDeferred();
    dap.setDeferred(true);
    if (stoppedAtReturn)
        queueReturnCheck();
    queueParameters();
    // The queued reads' words are taken after the first exchange: the first piece ends at the
    // first auto-increment boundary, where the data's own first exchange ends.
    uint32_t first = length;
    if (stoppedAtReturn) {
        const CoresightCore *core = m_coresight->core(m_coresight->currentCore());
        const uint32_t boundary = core ? core->tarBoundary() : CoresightCore::kTarBoundary;
        first = std::min(length, boundary - address % boundary);
    }
    int status = m_coresight->writeMemoryStatus(address, first, data);
    try {
        if (stoppedAtReturn) {
            // Sends what is left queued, then hands out the words of the first exchange.
            const int sent = dap.setDeferred(false);
            if (status == Status::Success && sent != Status::Success)
                status = Status::Failed;
            *stoppedAtReturn = collectReturnCheck(status);
        }
        // Sends whatever the data left queued.
        const int flushed = dap.setDeferred(deferred);
        if (status == Status::Success && flushed != Status::Success)
            status = Status::Failed;
    } catch (const DapException &) {
        dap.setDeferred(deferred);
        status = Status::Failed;
    }
    if (status == Status::Success && first < length)
        status = m_coresight->writeMemoryStatus(address + first, length - first, data + first);
    m_parametersWritten = status == Status::Success;
    return status;
}

int TargetProgrammingArm::executeAlgorithm()
{
    const int status = startRun();
    return status != Status::Success ? status : finishRun();
}

int TargetProgrammingArm::startRun()
{
    const bool parametersWritten = std::exchange(m_parametersWritten, false);
    m_algorithmFailure.clear();
    m_running = m_parameters;
    // An algorithm that was never checked must not run: its addresses are unknown.
    if (!m_algorithm.isValidated())
        return Status::FlashAlgorithmFailed;
    qCDebug(coredllCategory).noquote()
            << QStringLiteral("Flash algorithm command %1 (%2, %3)")
                       .arg(m_parameters.command)
                       .arg(hex(m_parameters.argument1), hex(m_parameters.argument2));
    m_clock->restart();
    // Stale arguments would program or erase the wrong place. The block may have travelled
    // with the data of the run already.
    int status = Status::Success;
    if (!parametersWritten) {
        const QByteArray block = m_parameters.toBytes();
        status = m_coresight->writeMemoryStatus(
                m_algorithm.descriptor().parameterBlockAddress, uint32_t(block.size()),
                reinterpret_cast<const uint8_t *>(block.constData()));
    }
    if (status != Status::Success)
        return status;
    return m_description->firmwareAcceleration ? startOnProbe() : startOnHost();
}

int TargetProgrammingArm::waitStopped()
{
    // Busy-waits on the probe: every poll is one exchange on the link. A poll the link itself
    // fails ends the wait at once (a lost probe would otherwise hold the operation for its whole
    // time limit); a refused target access is polled again, as the part may be busy.
    bool halted = false;
    int polled = Status::Success;
    while (m_clock->elapsedMs() <= m_timeLimitMs) {
        polled = m_coresight->readHaltState(halted);
        if ((polled != Status::Success && polled != Status::Failed) || halted)
            break;
    }
    if (polled != Status::Success && polled != Status::Failed) {
        qCWarning(coredllCategory).noquote()
                << "The flash algorithm's state could not be read:" << polled;
        return polled;
    }
    const int stopped = m_description->firmwareAcceleration ? int(Status::Success) : stopOnHost();
    if (m_clock->elapsedMs() > m_timeLimitMs) {
        qCWarning(coredllCategory).noquote()
                << "The flash algorithm did not halt within" << m_timeLimitMs << "ms";
        algorithmFailed(QStringLiteral("did not stop within %1 ms").arg(m_timeLimitMs), false);
        return Status::Timeout;
    }
    return stopped;
}

int TargetProgrammingArm::finishRun()
{
    const int status = waitStopped();
    return status != Status::Success ? status : checkStoppedAtReturn();
}

int TargetProgrammingArm::startOnProbe()
{
    uint8_t request[kStartAlgorithmLength];
    request[0] = kStartAlgorithm;
    qToLittleEndian(m_algorithm.entryPoint(), request + 1);
    qToLittleEndian(m_algorithm.stackPointer(), request + 5);
    qToLittleEndian(m_algorithm.returnAddress(), request + 9);
    uint8_t reply[kProbeReplyLength] = {};
    return m_coresight->rawCommand(request, reply, kStartAlgorithmLength, kProbeReplyLength);
}

int TargetProgrammingArm::startOnHost()
{
    // Registers are written only while the core is halted.
    int status = m_coresight->isHalted() ? Status::Success : m_coresight->halt();
    uint32_t xpsr = 0;
    if (status == Status::Success)
        status = m_coresight->readCoreRegister(Coresight::kRegisterXpsr, xpsr);
    if (status == Status::Success)
        status = m_coresight->writeCoreRegisterStatus(Coresight::kRegisterXpsr,
                                                      xpsr | Coresight::kXpsrThumb);
    if (status == Status::Success)
        status = m_coresight->writeCoreRegisterStatus(Coresight::kRegisterPc,
                                                      m_algorithm.entryPoint());
    if (status == Status::Success)
        status = m_coresight->writeCoreRegisterStatus(Coresight::kRegisterSp,
                                                      m_algorithm.stackPointer());
    if (status == Status::Success)
        status = m_coresight->setBreakpoint(m_algorithm.returnAddress(), kSoftwareBreakpoint);
    if (status == Status::Success) {
        status = m_coresight->run();
        // A core that never started must not keep the patch in the algorithm's code.
        if (status != Status::Success)
            m_coresight->clearBreakpoint(m_algorithm.returnAddress());
    }
    return status;
}

int TargetProgrammingArm::stopOnHost()
{
    const int halted = m_coresight->halt();
    const int cleared = m_coresight->clearBreakpoint(m_algorithm.returnAddress());
    return halted != Status::Success ? halted : cleared;
}

int TargetProgrammingArm::checkStoppedAtReturn()
{
    // A halt is no proof of completion: a fault caught by a vector catch or a stray BKPT halts
    // the core as well.
    uint32_t pc = 0;
    int status = m_coresight->readCoreRegister(Coresight::kRegisterPc, pc);
    if (status == Status::Success)
        status = checkReturnAddress(pc);
    if (status != Status::Success || !FlashAlgorithm::reportsInResultWord(m_parameters.command))
        return status;
    // The algorithm ran to its end; whether the flash took what it was given only the
    // algorithm can tell (a flash that is not where the pack says it is refuses every page).
    uint8_t word[4] = {};
    status = m_coresight->readMemoryStatus(m_algorithm.resultWordAddress(), sizeof word, word);
    if (status != Status::Success) {
        LastProblem::set(QStringLiteral("the flash algorithm's result could not be read after %1")
                                 .arg(FlashAlgorithm::describeRun(m_running)));
        return status;
    }
    return checkReportedResult(qFromLittleEndian<uint32_t>(word));
}

int TargetProgrammingArm::checkReportedResult(uint32_t result)
{
    if (result == 0 || !FlashAlgorithm::reportsInResultWord(m_parameters.command))
        return Status::Success;
    return algorithmFailed(QStringLiteral("reported error %1").arg(result), true);
}

int TargetProgrammingArm::checkReturnAddress(uint32_t pc)
{
    if ((pc & ~1u) != m_algorithm.returnAddress()) {
        qCWarning(coredllCategory).noquote()
                << "The flash algorithm stopped at" << hex(pc) << "instead of its return address"
                << hex(m_algorithm.returnAddress());
        return algorithmFailed(QStringLiteral("stopped at %1 instead of its return address %2")
                                       .arg(hex(pc), hex(m_algorithm.returnAddress())),
                               false);
    }
    return Status::Success;
}

int TargetProgrammingArm::algorithmFailed(const QString &why, bool logged)
{
    m_algorithmFailure = why;
    const QString reason
            = FlashAlgorithm::failureText(why, FlashAlgorithm::describeRun(m_running));
    if (logged)
        qCWarning(coredllCategory).noquote() << reason;
    LastProblem::set(reason);
    return Status::Failed;
}

// ---- operations ----

int TargetProgrammingArm::unlockTarget()
{
    m_timeLimitMs = m_limits.unlockMs;
    int status = loadAlgorithm();
    // A refused algorithm never ran: there is nothing to connect to afresh.
    if (status == Status::FlashAlgorithmFailed)
        return status;
    if (status == Status::Success) {
        setCommand(RamAlgorithmParameters::Unlock);
        status = executeAlgorithm();
    }
    // The part may reset or drop the debug port while it unlocks: the connection made afresh
    // tells whether it can be used again.
    if (m_info.unlockMode == 1)
        return m_coresight->connect();
    return status;
}

int TargetProgrammingArm::eraseChipMass()
{
    m_timeLimitMs = m_limits.eraseMs;
    int status = loadAlgorithm();
    if (status != Status::Success)
        return status;
    status = m_algorithm.eraseChipParameters(m_info.flashSize, m_parameters);
    if (status != Status::Success)
        return status;
    m_timeLimitMs = m_limits.eraseLimitMs(
            m_sectors.sectorsInSpan(m_info.flashBase, m_info.flashBase, m_info.flashSize).size());
    return executeAlgorithm();
}

int TargetProgrammingArm::eraseSector(uint32_t offset)
{
    m_timeLimitMs = m_limits.eraseLimitMs(1);
    setCommand(RamAlgorithmParameters::EraseSector);
    m_parameters.argument2 = offset;
    return executeAlgorithm();
}

int TargetProgrammingArm::eraseRange(uint32_t start, uint32_t end)
{
    return eraseSpan(start, end > start ? end - start : 0);
}

int TargetProgrammingArm::eraseSpan(uint32_t start, uint32_t length)
{
    m_timeLimitMs = m_limits.eraseMs;
    int status = loadAlgorithm();
    if (status != Status::Success)
        return status;
    for (const uint32_t offset : m_sectors.sectorsInSpan(m_info.flashBase, start, length)) {
        status = eraseSector(offset);
        if (status != Status::Success)
            return status;
    }
    return Status::Success;
}

int TargetProgrammingArm::eraseChipBySector(MemoryManager *image)
{
    const MemorySection *section = image->getSection(CODE);
    if (!section)
        return Status::Failed;
    const QList<FlashSectorLayout::ImageRun> runs = m_sectors.imageRuns(*image, m_info.flashBase);
    if (runs.isEmpty())
        return eraseRange(section->getStartAddress(), section->getStartAddress());
    for (const FlashSectorLayout::ImageRun &run : runs) {
        const uint64_t end = uint64_t(run.address) + uint64_t(run.bytes.size());
        // Through the family's range erase, unless the run ends at the top of the address
        // space, where its exclusive end has no 32-bit value.
        const int status = end <= UINT32_MAX
                ? eraseRange(run.address, uint32_t(end))
                : eraseSpan(run.address, uint32_t(run.bytes.size()));
        if (status != Status::Success)
            return status;
    }
    return Status::Success;
}

int TargetProgrammingArm::writeChip(MemoryManager *image, uint8_t)
{
    MemoryBuffer *buffer = image->getBuffer(CODE);
    if (!buffer)
        return Status::Failed;
    m_timeLimitMs = m_limits.writeMs;
    int status = loadAlgorithm();
    if (status != Status::Success)
        return status;
    setCommand(RamAlgorithmParameters::Program);

    QByteArray &code = buffer->getData();
    prepareImage(code);
    // The flash holds the code as the hook left it, whatever a later verify's image says.
    rememberWritePatch([this](MemoryManager &written) {
        if (MemoryBuffer *writtenCode = written.getBuffer(CODE))
            prepareImage(writtenCode->getData());
    });
    const uint32_t pageSize = m_algorithm.descriptor().pageSize;
    if (FlashSectorLayout::coversWholeBuffer(*image)) {
        FlashAlgorithm::padToPages(code, pageSize);
        beginProgressRun(0, 0, 0);
        return writeCode(code, buffer->getStartAddress());
    }
    // Only the sectors that hold the image's data; the rest of the flash keeps its contents.
    QList<FlashSectorLayout::ImageRun> runs = m_sectors.imageRuns(*image, m_info.flashBase);
    uint64_t total = 0;
    for (FlashSectorLayout::ImageRun &run : runs) {
        FlashAlgorithm::padToPages(run.bytes, pageSize);
        total += uint64_t(run.bytes.size());
    }
    uint64_t before = 0;
    for (const FlashSectorLayout::ImageRun &run : std::as_const(runs)) {
        beginProgressRun(before, uint64_t(run.bytes.size()), total);
        status = writeCode(run.bytes, run.address);
        if (status != Status::Success)
            return status;
        before += uint64_t(run.bytes.size());
    }
    return Status::Success;
}

void TargetProgrammingArm::beginProgressRun(uint64_t before, uint64_t length, uint64_t total)
{
    m_progressBefore = before;
    m_progressLength = length;
    m_progressTotal = total;
}

int TargetProgrammingArm::overallProgress(int percent) const
{
    if (m_progressTotal == 0 || m_progressLength == m_progressTotal)
        return percent;
    return int((m_progressBefore + uint64_t(std::max(percent, 0)) * m_progressLength / 100) * 100
               / m_progressTotal);
}

int TargetProgrammingArm::writeCode(const QByteArray &code, uint32_t start)
{
    if (code.isEmpty())
        return Status::Success;
    QByteArray emptyRun;
    MemoryManager(m_memory).appendEmptyWords(emptyRun, int(m_algorithm.bufferCapacity()), CODE);
    // With two buffers, and more than one buffer's worth to program, the next chunk is written
    // while the algorithm programs the previous one.
    const uint32_t doubled = m_algorithm.doubleBufferCapacity();
    if (doubled && uint32_t(code.size()) > doubled)
        return writeDoubleBuffered(code, m_algorithm.planChunks(code, start, emptyRun, doubled));
    const QList<FlashAlgorithm::Chunk> chunks = m_algorithm.planChunks(code, start, emptyRun);
    int status = Status::Success;
    // A run that stopped is checked for its return address in the first exchange of the next
    // chunk's data, when a chunk follows at once.
    const FlashAlgorithm::Chunk *unchecked = nullptr;
    for (int i = 0; i < chunks.size(); ++i) {
        const FlashAlgorithm::Chunk &chunk = chunks.at(i);
        if (!chunk.blank) {
            m_parameters.argument1 = chunk.pages;
            m_parameters.argument2 = chunk.address;
            int stopped = Status::Success;
            status = writeWithParameters(
                    m_algorithm.descriptor().bufferAddress, chunk.length,
                    reinterpret_cast<const uint8_t *>(code.constData()) + chunk.offset,
                    unchecked ? &stopped : nullptr);
            if (unchecked && status == Status::Success && stopped != Status::Success)
                return programFailed(*unchecked, stopped);
            if (status != Status::Success)
                return programFailed(chunk, status);
            if (unchecked)
                emit signalProgress(overallProgress(unchecked->progress));
            unchecked = nullptr;
            m_timeLimitMs = m_limits.writeLimitMs(chunk.length);
            status = startRun();
            if (status == Status::Success)
                status = waitStopped();
            const bool carried = i + 1 < chunks.size() && !chunks.at(i + 1).blank;
            if (status == Status::Success && !carried)
                status = checkStoppedAtReturn();
            if (status != Status::Success)
                return programFailed(chunk, status);
            if (carried) {
                unchecked = &chunk;
                continue;
            }
        }
        emit signalProgress(overallProgress(chunk.progress));
    }
    return Status::Success;
}

int TargetProgrammingArm::programFailed(const FlashAlgorithm::Chunk &chunk, int status)
{
    qCWarning(coredllCategory).noquote()
            << QStringLiteral("Programming %1 bytes at %2 failed: %3")
                       .arg(chunk.length)
                       .arg(hex(chunk.address))
                       .arg(status);
    // The chunk whose run was checked may be the one before the arguments now held.
    const QString what = QStringLiteral("programming %1 bytes at %2")
                                 .arg(chunk.length)
                                 .arg(hex(chunk.address));
    if (!m_algorithmFailure.isEmpty())
        LastProblem::set(FlashAlgorithm::failureText(m_algorithmFailure, what));
    else if (LastProblem::text().isEmpty())
        LastProblem::set(what + QStringLiteral(" failed (status %1)").arg(status));
    return status;
}

int TargetProgrammingArm::writeDoubleBuffered(const QByteArray &code,
                                              const QList<FlashAlgorithm::Chunk> &chunks)
{
    const uint32_t buffers[2] = {m_algorithm.descriptor().bufferAddress,
                                 m_algorithm.secondBufferAddress()};
    const uint32_t bufferWord =
            m_algorithm.loadAddress() + RamAlgorithmDescriptor::kBufferWordOffset;
    int next = 0;
    // The chunk the algorithm works on, and the progress told once it is done.
    const FlashAlgorithm::Chunk *running = nullptr;
    QList<int> progressAfterRun;
    const auto finishRunning = [&]() {
        const int status = finishRun();
        if (status != Status::Success)
            return programFailed(*running, status);
        running = nullptr;
        for (const int percent : std::as_const(progressAfterRun))
            emit signalProgress(overallProgress(percent));
        progressAfterRun.clear();
        return int(Status::Success);
    };
    for (const FlashAlgorithm::Chunk &chunk : chunks) {
        if (chunk.blank) {
            if (running)
                progressAfterRun << chunk.progress;
            else
                emit signalProgress(overallProgress(chunk.progress));
            continue;
        }
        // Into the buffer the algorithm is not reading from, while it runs.
        const uint32_t into = buffers[next];
        next ^= 1;
        int status = m_coresight->writeMemoryStatus(
                into, chunk.length,
                reinterpret_cast<const uint8_t *>(code.constData()) + chunk.offset);
        if (status != Status::Success)
            return programFailed(chunk, status);
        // The run before has stopped; whether at its return address is read in the exchange
        // that writes the next run's arguments and the buffer it takes its data from.
        int stopped = Status::Success;
        if (running) {
            status = waitStopped();
            if (status != Status::Success)
                return programFailed(*running, status);
        }
        m_parameters.argument1 = chunk.pages;
        m_parameters.argument2 = chunk.address;
        status = writeParametersAndBuffer(bufferWord, into, running ? &stopped : nullptr);
        if (running && status == Status::Success && stopped != Status::Success)
            return programFailed(*running, stopped);
        if (status != Status::Success)
            return programFailed(chunk, status);
        if (running) {
            running = nullptr;
            for (const int percent : std::as_const(progressAfterRun))
                emit signalProgress(overallProgress(percent));
            progressAfterRun.clear();
        }
        m_timeLimitMs = m_limits.writeLimitMs(chunk.length);
        status = startRun();
        if (status != Status::Success)
            return programFailed(chunk, status);
        running = &chunk;
        progressAfterRun = {chunk.progress};
    }
    return running ? finishRunning() : int(Status::Success);
}

int TargetProgrammingArm::verifyChip(MemoryManager *image, bool *equal, int verifyType)
{
    const MemoryBuffer *buffer = image->getBuffer(CODE);
    if (!buffer)
        return verifyType == 0 ? int(Status::Failed) : int(Status::VerifyFailed);
    QList<FlashSectorLayout::ImageRun> runs;
    if (!FlashSectorLayout::coversWholeBuffer(*image))
        runs = m_sectors.imageRuns(*image, m_info.flashBase);
    if (runs.isEmpty())
        runs.append({buffer->getStartAddress(), buffer->getData()});
    const uint64_t securityByte = uint64_t(buffer->getStartAddress()) + kNxpSecurityByte;
    uint64_t total = 0;
    for (const FlashSectorLayout::ImageRun &run : std::as_const(runs))
        total += uint64_t(run.bytes.size());
    uint64_t before = 0;
    for (FlashSectorLayout::ImageRun &run : runs) {
        beginProgressRun(before, uint64_t(run.bytes.size()), total);
        before += uint64_t(run.bytes.size());
        const uint64_t offset = securityByte - run.address;
        if (m_info.vendor == kVendorNxp && securityByte >= run.address
            && offset < uint64_t(run.bytes.size()))
            run.bytes[qsizetype(offset)] = char(run.bytes.at(qsizetype(offset)) & ~1);
        const int status = verifyType == 0 ? verifyByCrc(run.bytes, run.address, equal)
                                           : verifyByReadback(run.bytes, run.address, equal);
        if (status != Status::Success || !*equal)
            return status;
    }
    return Status::Success;
}

int TargetProgrammingArm::verifyByCrc(const QByteArray &code, uint32_t start, bool *equal)
{
    m_timeLimitMs = m_limits.verifyMs;
    int status = loadAlgorithm();
    if (status != Status::Success)
        return status;
    m_timeLimitMs = m_limits.verifyLimitMs(uint64_t(code.size()));
    setCommand(RamAlgorithmParameters::Crc);
    m_parameters.argument1 = uint32_t(code.size());
    m_parameters.argument2 = start;
    m_parameters.result = 0;
    status = executeAlgorithm();
    QByteArray block(RamAlgorithmParameters::kSize, '\0');
    if (status == Status::Success)
        status = m_coresight->readMemoryStatus(m_algorithm.descriptor().parameterBlockAddress,
                                               uint32_t(block.size()),
                                               reinterpret_cast<uint8_t *>(block.data()));
    RamAlgorithmParameters after;
    if (status != Status::Success || !RamAlgorithmParameters::fromBytes(block, after)) {
        *equal = false;
        return status;
    }
    m_parameters.result = after.result;
    *equal = calculateCrc32(0xFFFFFFFF, code) == after.result;
    return Status::Success;
}

int TargetProgrammingArm::verifyPieceFor(int imageSize)
{
    const int eighth = (imageSize / 8 + kVerifyPage - 1) / kVerifyPage * kVerifyPage;
    return std::clamp(eighth, kVerifyPage, kVerifyPiece);
}

int TargetProgrammingArm::verifyReadFailed(uint32_t address, uint32_t length, int status)
{
    // A link that failed keeps its own status: the facade names the lost probe.
    if (status == Status::Timeout || Status::isProbeLost(status))
        return status;
    LastProblem::set(QStringLiteral("the verify could not read the flash: reading %1 bytes at %2 "
                                    "failed")
                             .arg(length)
                             .arg(hex(address)));
    return Status::ReadFailed;
}

int TargetProgrammingArm::verifyByReadback(const QByteArray &code, uint32_t start, bool *equal)
{
    if (code.isEmpty())
        return Status::VerifyFailed;
    const int piece = verifyPieceFor(int(code.size()));
    // A verify of more than one piece tells how far it got, a step at a time.
    const bool reportsProgress = code.size() > piece;
    int nextProgress = 0;
    for (int offset = 0; offset < code.size(); offset += piece) {
        const int length = std::min<int>(piece, int(code.size()) - offset);
        const int percent = int(qint64(offset) * 100 / code.size());
        if (reportsProgress && percent >= nextProgress) {
            emit signalProgress(overallProgress(percent));
            nextProgress = percent + kProgressStep;
        }
        QByteArray target(length, char(0xFF));
        const int status = m_coresight->readMemoryStatus(
                start + uint32_t(offset), uint32_t(length),
                reinterpret_cast<uint8_t *>(target.data()));
        if (status != Status::Success)
            return verifyReadFailed(start + uint32_t(offset), uint32_t(length), status);
        for (int i = 0; i < length; ++i) {
            if (target.at(i) != code.at(offset + i)) {
                qCDebug(coredllCategory).noquote()
                        << "Verify failed at address " + hex(start + uint32_t(offset + i));
                *equal = false;
                return Status::Success;
            }
        }
    }
    if (reportsProgress)
        emit signalProgress(overallProgress(100));
    *equal = true;
    return Status::Success;
}

int TargetProgrammingArm::checkChipBlank(bool *blank, uint8_t mode)
{
    MemoryManager empty(m_memory);
    empty.fillBuffersWithEmptyWords(false);
    MemoryBuffer *code = empty.getBuffer(CODE);
    if (m_info.vendor == kVendorNxp && code && code->getData().size() > kNxpSecurityByte)
        code->getData()[kNxpSecurityByte] = char(0xFE);
    return verifyChip(&empty, blank, mode);
}

int TargetProgrammingArm::readChip(MemoryManager *image)
{
    const QSharedPointer<MemoryDescriptor> map = image->getDescriptor();
    const QList<MemoryTypes> types = map ? map->getSectors() : QList<MemoryTypes>();
    if (types.isEmpty())
        return Status::ReadFailed;
    int status = Status::Success;
    for (const MemoryTypes type : types) {
        const MemorySection &section = *map->getSector(type);
        const uint32_t size = section.getSize();
        // The pack loader refuses larger memories; a map built otherwise must not get further.
        if (size > PackLayout::kMaxMemoryBytes)
            return Status::ReadFailed;
        QByteArray bytes(int(size), char(0xFF));
        const uint32_t piece = std::max<uint32_t>(size / kReadPieces, 1);
        for (uint32_t done = 0; done < size;) {
            const uint32_t length = std::min(piece, size - done);
            status = m_coresight->readMemoryStatus(section.getStartAddress() + done, length,
                                                   reinterpret_cast<uint8_t *>(bytes.data())
                                                           + done);
            if (status != Status::Success)
                return status;
            done += length;
            emit signalProgress(int(uint64_t(done) * 100 / size));
        }
        emit signalProgress(100);
        image->setBuffer(type, new MemoryBuffer(bytes, section.getStartAddress()));
    }
    return status;
}
