#include "pic/pic32/debuginterfacepic32.h"

#include "pic/pic32/breakpointhandlerpic32.h"
#include "base/lastproblem.h"
#include "base/logging.h"
#include "pic/pic32/ejtagaccess.h"
#include "base/memorydescriptor.h"
#include "base/memorysection.h"
#include "pic/pic32/pic32registers.h"
#include "pic/common/picdeviceinfo.h"
#include "base/statustable.h"

#include <QDebug>
#include <QtEndian>

#include <algorithm>

namespace {

// CONTROL: PrAcc, ProbEn, ProbTrap and EjtagBrk (a break request); DM; bits that must never show.
constexpr uint32_t kBreakRequest = 0x4D000;
constexpr uint32_t kDm = 1u << 3;
constexpr uint32_t kControlErrors = 0x1F022FF7;
constexpr int kHaltReads = 201;
constexpr uint8_t kSelectShiftRead = 14;

constexpr uint8_t kCoprocessorMemory = 5;
constexpr uint32_t kDcr = 0xFF300000;
constexpr uint32_t kDcrIntE = 0x10;

// Instruction words fed to the halted core.
constexpr uint32_t kMtc0AtDesave = 0x4081F800;
constexpr uint32_t kMfc0AtDesave = 0x4001F800;
constexpr uint32_t kMtc0T7Desave = 0x408FF800;
constexpr uint32_t kJumpDmseg = 0x0BC80000;
constexpr uint32_t kLuiAtFastData = 0x3C01FF20;
constexpr uint32_t kSwAt = 0xAC200000; // sw rN, 0(at)
constexpr uint32_t kSwT0 = 0xAC280000;
constexpr uint32_t kSwT1 = 0xAC290000;
constexpr uint32_t kMfc0T1Status = 0x40096000;
constexpr uint32_t kMtc0T1Status = 0x40896000;
constexpr uint32_t kMfc0AtDebug = 0x4001B800;
constexpr uint32_t kMtc0AtDebug = 0x4081B800;
constexpr uint32_t kClearSst = 0x3021FEFF;
constexpr uint32_t kSetSst = 0x34210100;
constexpr uint32_t kDeret = 0x4200001F;

// Words 33 to 54 of the context: mflo, mfhi, then the CP0 reads, each into t0.
constexpr uint32_t kContextReads[] = {
        0x00004012, 0x00004010, 0x40083800, 0x40084000, 0x40084800, 0x40085800,
        0x40086001, 0x40086002, 0x40086003, 0x40086800, 0x40087000, 0x40087800,
        0x40087801, 0x40088000, 0x40088001, 0x40088002, 0x40088003, 0x4008B800,
        0x4008B806, 0x4008C000, 0x4008F000, 0x4008F800,
};

// The words written back through t0: (context index, move word).
constexpr struct
{
    int index;
    uint32_t move;
} kRestoreMoves[] = {
        {32, 0x40886000}, {33, 0x01000013}, {34, 0x01000011},
        {36, 0x40884000}, {42, 0x40886800}, {52, 0x4088C000},
};

// Whether the context word goes back to the core when it leaves debug mode: at, the general
// registers and the words moved back through t0.
bool restoredWord(int index)
{
    if (index >= 1 && index < 32)
        return true;
    for (const auto &move : kRestoreMoves) {
        if (move.index == index)
            return true;
    }
    return false;
}

const char *ejtagVersionText(uint32_t version)
{
    static const char *const texts[] = {"1 or 2.0", "2.5", "2.6", "3.1", "4.0", "5.0"};
    return version < 6 ? texts[version] : "NOT valid";
}

} // namespace

DebugInterfacePic32::DebugInterfacePic32(const QString &mcuName, PicDeviceInfo *device,
                                         EjtagAccess *ejtag)
    : m_device(device)
    , m_ejtag(ejtag)
    , m_fpuContext(mcuName.contains(QLatin1String("PIC32MZ")) && mcuName.contains(QLatin1Char('E')))
    , m_registers(std::make_unique<Pic32Registers>(
              device ? device->getRegistersDescriptionPath() : QString()))
{
}

DebugInterfacePic32::~DebugInterfacePic32() = default;

bool DebugInterfacePic32::running()
{
    uint8_t halted = 0;
    return isHalted(&halted) != 0 || !halted;
}

int DebugInterfacePic32::ensureContext()
{
    return m_context.hasContext() ? int(Status::Success) : saveContext();
}

int DebugInterfacePic32::isHalted(uint8_t *halted)
{
    if (halted)
        *halted = 0;
    uint32_t value = 0;
    if (m_ejtag->xferData(kSelectShiftRead, EjtagAccess::kReadControl, EjtagAccess::kControl,
                          &value)
        != 0)
        return Status::DebugIsHaltedFailed;
    m_control = value;
    if (halted)
        *halted = (value & kDm) ? 1 : 0;
    return Status::Success;
}

int DebugInterfacePic32::halt()
{
    m_control = 0;
    bool seen = false;
    for (int i = 0; i < kHaltReads && !seen; ++i) {
        m_control = m_ejtag->xferData(kSelectShiftRead, kBreakRequest, EjtagAccess::kControl, true);
        seen = (m_control & kDm) != 0;
    }
    qDebug().noquote() << "CONTROL:" << QString::number(m_control, 16);
    if (!seen || (m_control & kControlErrors))
        return Status::DebugHaltFailed;
    // A context still stored was read when the core entered debug mode; the debugger's own
    // accesses since have used t0, t1, t7 and at, so it is not read again.
    return ensureContext();
}

void DebugInterfacePic32::contextEntry()
{
    m_ejtag->xferInstruction(kMtc0AtDesave, false);
    m_ejtag->xferInstruction(kJumpDmseg, true);
    m_ejtag->xferInstruction(kLuiAtFastData, false);
    m_ejtag->sendCommand(EjtagAccess::kFastData, false);
}

QList<uint32_t> DebugInterfacePic32::readCpuContext()
{
    QList<uint32_t> words{0, 0};
    contextEntry();
    for (uint32_t n = 2; n < 32; ++n)
        m_ejtag->queueFastRead(kSwAt | (n << 16), 0);
    // Status stays in t1 while CU1, FR and MX are set for the FPU reads.
    m_ejtag->queueFastRead(kMfc0T1Status, kSwT1);
    m_ejtag->queueFastInstructions(0x3C082500, 0x35080000, false);
    m_ejtag->queueFastInstructions(0x01094025, 0x40886000, false);
    for (const uint32_t read : kContextReads)
        m_ejtag->queueFastRead(read, kSwT0);
    if (m_fpuContext) {
        for (uint32_t i = 0; i < 32; ++i) {
            m_ejtag->queueFastRead(0x44080000 | (i << 11), kSwT0);
            m_ejtag->queueFastRead(0x44680000 | (i << 11), kSwT0);
        }
        m_ejtag->queueFastRead(0x44480000, kSwT0);
        m_ejtag->queueFastRead(0x4448F800, kSwT0);
    }
    m_ejtag->queueFastInstructions(kMtc0T1Status, 0, false);
    m_ejtag->queueFastInstructions(kMfc0AtDesave, kMtc0T7Desave, false);
    m_ejtag->transferAndCollect(words);
    if (words.size() > 54)
        words[1] = words.at(54);
    return words;
}

int DebugInterfacePic32::saveContext()
{
    const QList<uint32_t> words = readCpuContext();
    const int expected = m_fpuContext ? kFpuContextWords : kContextWords;
    m_contextValid = words.size() == expected && m_context.setContext(words) == 0;
    if (!m_contextValid) {
        m_context.clear();
        qCDebug(coredllCategory, "The context read gave %d words of %d",
                int(words.size()), expected);
        return Status::DebugReadRegisterFailed;
    }
    return Status::Success;
}

int DebugInterfacePic32::restoreContext()
{
    contextEntry();
    auto loadT0 = [this](uint32_t w) {
        m_ejtag->queueFastInstructions(0x3C080000 | (w >> 16), 0x35080000 | (w & 0xFFFF), true);
    };
    for (uint32_t n = 2; n < 32; ++n) {
        const uint32_t w = m_context.wordAt(int(n));
        m_ejtag->queueFastInstructions(0x3C000000 | (n << 16) | (w >> 16),
                                       0x34000000 | (n << 21) | (n << 16) | (w & 0xFFFF), true);
    }
    for (const auto &move : kRestoreMoves) {
        loadT0(m_context.wordAt(move.index));
        m_ejtag->queueFastInstructions(move.move, 0, true);
    }
    loadT0(m_context.wordAt(8));
    const uint32_t at = m_context.wordAt(1);
    m_ejtag->queueFastInstructions(0x3C010000 | (at >> 16), 0x34210000 | (at & 0xFFFF), true);
    m_ejtag->queueTransfer();
    m_context.clear();
    return Status::Success;
}

int DebugInterfacePic32::connectDebug()
{
    // The connect's EJTAG entry reset the core: a context from an earlier session is stale.
    m_context.clear();
    const int halted = halt();
    if (halted != 0)
        return halted;
    const uint32_t version = (m_context.wordAt(kDebugWord) >> 15) & 7;
    qCDebug(coredllCategory).noquote() << "EJTAG Version is" << ejtagVersionText(version);
    m_breakpoints = std::make_unique<BreakpointHandlerPic32>(m_ejtag);
    return Status::Success;
}

int DebugInterfacePic32::resetStopped()
{
    if (!m_breakpoints || !m_debugModeEntry)
        return Status::TargetResetFailed;
    const int entered = m_debugModeEntry();
    // The core restarted: the context read before it is stale.
    m_context.clear();
    if (entered != 0)
        return Status::TargetResetFailed;
    const int halted = halt();
    if (halted != 0)
        return halted;
    return m_breakpoints->rearm();
}

int DebugInterfacePic32::disconnectDebug()
{
    return Status::NotImplemented;
}

bool DebugInterfacePic32::touchesFlash(uint32_t address, uint32_t length) const
{
    const MemoryDescriptor *map = m_device ? m_device->getMemoryDescriptor() : nullptr;
    if (!map || length == 0)
        return false;
    const uint64_t first = address & 0x1FFFFFFFu;
    const uint64_t end = first + length;
    for (const MemoryTypes type : {CODE, PROG_BOOT}) {
        const MemorySection *section = map->getSector(type);
        if (!section || section->getSize() == 0)
            continue;
        const uint64_t start = section->getStartAddress() & 0x1FFFFFFFu;
        if (first < start + section->getSize() && start < end)
            return true;
    }
    return false;
}

int DebugInterfacePic32::readMemory(uint32_t address, uint8_t *buffer, uint32_t length,
                                    uint8_t kind)
{
    if (running())
        return Status::Failed;
    const int saved = ensureContext();
    if (saved != 0)
        return saved;
    if (kind == kCoprocessorMemory) {
        // The stored context: the core's registers as they were on entry to debug mode.
        m_registers->setContext(m_context.getContext());
        m_registers->updateFromMemory(address, buffer, length);
        return Status::Success;
    }
    return m_ejtag->readWords(address, buffer, length, kind);
}

int DebugInterfacePic32::writeMemory(uint32_t address, const uint8_t *data, uint32_t length,
                                     uint8_t kind)
{
    if (running())
        return Status::DebugWriteMemoryFailed;
    if (touchesFlash(address, length))
        return Status::Failed;
    const int saved = ensureContext();
    if (saved != 0)
        return saved;
    if (length == 0)
        return Status::Success;
    // Reads there show the registers saved on entry to debug mode, which go back when the core
    // resumes: written as memory they would be lost.
    if (kind == kCoprocessorMemory) {
        m_registers->setContext(m_context.getContext());
        if (m_registers->refusesMemoryWrite(address, length))
            return Status::DebugWriteMemoryFailed;
        LastProblem::set(QStringLiteral("coprocessor address 0x%1 holds none of the core's "
                                        "saved registers: nothing is written there")
                                 .arg(address, 0, 16));
        return Status::DebugWriteMemoryFailed;
    }
    // Whole aligned words: the partial ones at either end are read first and merged.
    const uint32_t start = address & ~3u;
    const uint32_t end = (address + length + 3) & ~3u;
    QByteArray bytes(int(end - start), '\0');
    auto *raw = reinterpret_cast<uint8_t *>(bytes.data());
    if (start != address) {
        const int read = m_ejtag->readWords(start, raw, 4, kind);
        if (read != 0)
            return read;
    }
    if (end != address + length && (end - 4 != start || start == address)) {
        const int read = m_ejtag->readWords(end - 4, raw + bytes.size() - 4, 4, kind);
        if (read != 0)
            return read;
    }
    std::copy(data, data + length, raw + (address - start));
    QList<uint32_t> words;
    for (int i = 0; i < bytes.size(); i += 4)
        words.append(qFromLittleEndian<quint32>(raw + i));
    return m_ejtag->writeWord(start, words.constData(), uint32_t(bytes.size()), kind, true);
}

int DebugInterfacePic32::readCoreRegister(uint8_t number, uint32_t *value)
{
    const int saved = ensureContext();
    if (saved != 0)
        return saved;
    if (value)
        *value = m_context.wordAt(number);
    return Status::Success;
}

int DebugInterfacePic32::readAllCoreRegisters(QList<uint32_t> &values)
{
    const int saved = ensureContext();
    if (saved != 0)
        return saved;
    values = m_context.getContext();
    return Status::Success;
}

int DebugInterfacePic32::writeCoreRegister(uint8_t number, uint32_t value)
{
    // Into the saved context, which the core gets back when it leaves debug mode (DEPC is where
    // it resumes). Words that are never written back cannot be changed.
    if (!restoredWord(number)) {
        LastProblem::set(QStringLiteral("the core does not take register %1 back as it leaves "
                                        "debug mode")
                                 .arg(number));
        return Status::DebugWriteRegisterFailed;
    }
    if (running()) {
        LastProblem::set(QStringLiteral("the core runs"));
        return Status::DebugWriteRegisterFailed;
    }
    const int saved = ensureContext();
    if (saved != 0)
        return saved;
    return m_context.setWordAt(number, value) ? int(Status::Success)
                                              : int(Status::DebugWriteRegisterFailed);
}

int DebugInterfacePic32::setBreakpoint(uint32_t address, uint8_t data, uint8_t passCount,
                                       uint8_t type)
{
    if (!m_breakpoints || running())
        return Status::DebugSetBreakpointFailed;
    const int saved = ensureContext();
    if (saved != 0)
        return saved;
    return m_breakpoints->set(address, data, passCount, type);
}

int DebugInterfacePic32::clearBreakpoint(uint32_t address, uint8_t)
{
    if (!m_breakpoints || running())
        return Status::DebugClearBreakpointFailed;
    const int saved = ensureContext();
    if (saved != 0)
        return saved;
    return m_breakpoints->clear(address);
}

int DebugInterfacePic32::clearAllBreakpoints()
{
    if (!m_breakpoints || running())
        return Status::DebugClearAllBreakpointsFailed;
    const int saved = ensureContext();
    if (saved != 0)
        return saved;
    return m_breakpoints->clearAll();
}

int DebugInterfacePic32::run()
{
    // A core that stopped by itself (a breakpoint) has its context read now, so that the program
    // resumes with it and steps off the breakpoint it stopped at.
    uint8_t halted = 0;
    if (!m_context.hasContext() && isHalted(&halted) == 0 && halted)
        saveContext();
    const uint32_t pc = m_context.hasContext() ? m_context.wordAt(kPcWord) : 0;
    if (m_breakpoints && m_breakpoints->getType(pc) == 1) {
        const int stepped = stepOnce();
        if (stepped != 0)
            return Status::DebugRunFailed;
    }
    m_ejtag->xferInstruction(kMfc0AtDebug, false);
    m_ejtag->xferInstruction(kClearSst, false);
    m_ejtag->xferInstruction(kMtc0AtDebug, false);
    if (m_context.hasContext())
        restoreContext();
    m_context.clear();
    m_ejtag->xferInstruction(kDeret, false);
    m_ejtag->xferInstruction(0, false);
    m_ejtag->xferInstruction(0, false);
    return m_ejtag->queueTransfer() == 0 ? int(Status::Success) : int(Status::DebugRunFailed);
}

int DebugInterfacePic32::step()
{
    if (running())
        return Status::DebugStepFailed;
    return stepOnce() == 0 ? int(Status::Success) : int(Status::DebugStepFailed);
}

// The context is read only on entry to debug mode, before any memory access: the breakpoint is
// lifted and DCR changed while the old context is stored, and the re-arm and DCR write-back come
// after the fresh context is saved.
int DebugInterfacePic32::stepOnce()
{
    const int saved = ensureContext();
    if (saved != 0)
        return saved;
    const uint32_t pc = m_context.wordAt(kPcWord);
    BreakpointEntry lifted;
    bool liftedOne = false;
    if (m_breakpoints && m_breakpoints->getType(pc) == 1) {
        lifted = *m_breakpoints->find(pc);
        liftedOne = m_breakpoints->clear(pc) == 0;
    }
    uint8_t dcrBytes[4] = {};
    uint32_t dcr = 0;
    bool intEcleared = false;
    if (m_ejtag->readWords(kDcr, dcrBytes, 4, 0) == 0) {
        dcr = qFromLittleEndian<quint32>(dcrBytes);
        if (dcr & kDcrIntE) {
            const uint32_t off = dcr & ~kDcrIntE;
            intEcleared = m_ejtag->writeWord(kDcr, &off, 4, 0, true) == 0;
        }
    }
    restoreContext();
    for (const uint32_t word : {kMtc0AtDesave, kMfc0AtDebug, kSetSst, kMtc0AtDebug,
                                kMfc0AtDesave, kDeret, 0u, 0u})
        m_ejtag->xferInstruction(word, false);
    const int sent = m_ejtag->queueTransfer();
    const int after = sent == 0 ? saveContext() : sent;
    if (intEcleared)
        m_ejtag->writeWord(kDcr, &dcr, 4, 0, true);
    if (liftedOne)
        m_breakpoints->set(lifted.address, uint8_t(lifted.data), uint8_t(lifted.passCount),
                           lifted.type);
    return after;
}
