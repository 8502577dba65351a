/*
 * Keeps a debug session on a PIC target, passing memory, register, breakpoint and run requests to
 * helpers that share one command object. setProtocol() and then connectDebug() come first; until
 * then those requests return Failed. Three flags hold the session state: whether the core is
 * halted, whether it last moved by a step, and whether m_programCounter is current. Running,
 * stepping and resetting drop the register state, and refreshRegisterState() loads it again once
 * the core is halted. Software breakpoint changes wait until applyPending(), which is called
 * before the core moves.
 */
#include "pic/debug/debuginterfacepic8.h"

#include "pic/debug/debug16f.h"
#include "pic/debug/debug18fk.h"
#include "pic/debug/debug24ep.h"
#include "pic/debug/hardwarebreakpointhandler.h"
#include "link/protocol/dapexception.h"
#include "link/protocol/qforgedap.h"
#include "base/lastproblem.h"
#include "base/logging.h"
#include "pic/common/pic16registers.h"
#include "pic/common/pic8registers.h"
#include "pic/common/picdelay.h"
#include "pic/common/picdeviceinfo.h"
#include "pic/debug/softwarebreakpointhandler.h"
#include "base/statustable.h"

#include <cstring>

namespace {
const QString kPc = QStringLiteral("pc");
constexpr uint8_t kDataMemory = 0;
constexpr uint8_t kFlash = 2;
constexpr uint8_t kCoprocessor = 5;
// How long the reset line is held, and how long the part is given after its release.
constexpr int kResetPulseMs = 100;

// Matches the text anywhere in the name, so a full part name is recognised by its family prefix.
bool hasAny(const QString &name, std::initializer_list<const char *> parts, Qt::CaseSensitivity cs)
{
    for (const char *part : parts) {
        if (name.contains(QLatin1String(part), cs))
            return true;
    }
    return false;
}
} // namespace

DebugInterfacePic8::DebugInterfacePic8(const QString &mcuName, PicDeviceInfo *deviceInfo)
    : m_deviceInfo(deviceInfo)
{
    if (hasAny(mcuName, {"PIC16", "PIC12"}, Qt::CaseInsensitive))
        m_command = std::make_unique<Debug16F>(deviceInfo);
    else if (hasAny(mcuName, {"PIC24EP", "PIC33EP"}, Qt::CaseInsensitive))
        m_command = std::make_unique<Debug24EP>(deviceInfo);
    else
        m_command = std::make_unique<Debug18FK>(deviceInfo);
    // The breakpoint handlers and the register object receive the raw command pointer, so
    // m_command has to be created before them.
    m_hardwareBreakpoints = std::make_unique<HardwareBreakpointHandler>(deviceInfo, m_command.get());
    m_softwareBreakpoints = std::make_unique<SoftwareBreakpointHandler>(deviceInfo, m_command.get());
    const QString registers = deviceInfo->getRegistersDescriptionPath();
    // The register set is chosen apart from the command class: a PIC24 name without EP gets
    // Debug18FK commands but Pic16Registers.
    if (hasAny(mcuName, {"PIC24", "PIC33", "PIC30"}, Qt::CaseSensitive))
        m_registers = std::make_unique<Pic16Registers>(registers, m_command.get());
    else
        m_registers = std::make_unique<Pic8Registers>(registers, m_command.get());
}

DebugInterfacePic8::~DebugInterfacePic8() = default;

void DebugInterfacePic8::setProtocol(Qforgedap *protocol)
{
    // Kept here as well because connecting, resetting and disconnecting call the probe directly,
    // while the executive's commands reach it through m_command.
    m_protocol = protocol;
    m_command->setProtocol(protocol);
}

int DebugInterfacePic8::readMemory(uint32_t address, uint8_t *buffer, uint32_t length,
                                   uint8_t kind)
{
    if (!m_connected)
        return Status::Failed;
    // The raw bytes are fetched first and then patched in the buffer: registers for data and
    // coprocessor memory, saved program words for flash. The patches do not affect the returned
    // status.
    const int status = m_command->readMemory(address, buffer, length, kind);
    // A refused read sends nothing more: the overlay would read the register block.
    if (status == 0 && (kind == kDataMemory || kind == kCoprocessor))
        m_registers->updateFromMemory(address, buffer, length);
    // The program's own words, not the breakpoint instructions in their place.
    if (status == 0 && kind == kFlash)
        m_softwareBreakpoints->showSavedWords(address, buffer, length);
    return status;
}

int DebugInterfacePic8::writeMemory(uint32_t address, const uint8_t *data, uint32_t length,
                                    uint8_t kind)
{
    if (!m_connected)
        return Status::Failed;
    // Flash leaves before the length limit because writeFlash() splits the data into rows. The
    // other kinds go out as one command with a 16-bit length field.
    if (kind == kFlash)
        return writeFlash(address, data, length);
    if (length > 0xFFFF)
        return Status::Failed;
    // Reads there show the halted program's register, which the executive keeps apart and
    // puts back when the program resumes: bytes written there as memory would be lost.
    if ((kind == kDataMemory || kind == kCoprocessor)
        && m_registers->refusesMemoryWrite(address, length))
        return Status::Failed;
    return m_command->writeMemory(kind, address,
                                  QByteArray(reinterpret_cast<const char *>(data), int(length)));
}

// The executive's flash write only clears bits: each touched erase row is read, merged, erased
// and written whole.
int DebugInterfacePic8::writeFlash(uint32_t address, const uint8_t *data, uint32_t length)
{
    if (!m_command->rowsUsable()) {
        qCWarning(coredllCategory).noquote() << m_command->rowRefusal();
        return Status::Failed;
    }
    const uint32_t width = m_command->wordWidth();
    const uint32_t rowSize = m_command->eraseRowSize();
    const uint32_t rowWords = m_command->eraseRowWords();
    // The position is kept in bytes and in 64 bits, since address times width can pass 32 bits:
    // 0x80000000 * 2 is 0x100000000.
    uint64_t byte = uint64_t(address) * width;
    uint32_t done = 0;
    while (done < length) {
        // Take width 2, a 2048-byte row and 1000 bytes for address 0x1234. The byte position is
        // 0x2468, the row starts at 0x1000 and the offset is 1128, so the first pass takes 920
        // bytes. The second starts at address 0x1400 with offset 0 and takes the last 80.
        const uint32_t rowBase = uint32_t(byte / width) & ~(rowWords - 1);
        const uint32_t offset = uint32_t(byte - uint64_t(rowBase) * width);
        const uint32_t count = qMin(rowSize - offset, length - done);
        // The row is read through the command object, not through this class's readMemory(), so
        // the merge keeps what the flash really holds, including breakpoint instructions, rather
        // than the saved words.
        QByteArray row = m_command->readSector(rowBase);
        if (row.isEmpty())
            return Status::Failed;
        std::memcpy(row.data() + offset, data + done, count);
        // The loop stops at the first failing row; rows before it stay written.
        const int status = m_command->writeSector(rowBase, row);
        if (status != 0)
            return status;
        done += count;
        byte += count;
    }
    return Status::Success;
}

int DebugInterfacePic8::readCoreRegister(uint8_t number, uint32_t *value)
{
    if (!m_connected)
        return Status::Failed;
    return m_registers->readRegisterByNumber(number, value);
}

int DebugInterfacePic8::readAllCoreRegisters(QList<uint32_t> &values)
{
    if (!m_connected)
        return Status::Failed;
    return m_registers->readAllRegisters(values);
}

int DebugInterfacePic8::writeCoreRegister(uint8_t number, uint32_t value)
{
    if (!m_connected)
        return Status::Failed;
    // Any breakpoint correction is settled before the write. Once the state is valid a later
    // refresh returns at once, so a PC written here is not moved back even if it lies one step
    // past a breakpoint.
    refreshRegisterState();
    const int status = m_registers->writeRegisterByNumber(number, value);
    // The program goes on where it was put: no breakpoint correction applies to that PC.
    if (status == 0 && number == 0)
        m_programCounter = value;
    return status;
}

int DebugInterfacePic8::setBreakpoint(uint32_t address, uint8_t data, uint8_t passCount,
                                      uint8_t type)
{
    if (!m_connected)
        return Status::Failed;
    qCDebug(coredllCategory).noquote()
            << "Set BP:" << QString::number(address, 16) << "type: " << type;
    // Every type other than kSoftwareBreakpoint goes to the hardware handler.
    if (type == kSoftwareBreakpoint)
        return m_softwareBreakpoints->set(address, data, passCount, type);
    return m_hardwareBreakpoints->set(address, data, passCount, type);
}

int DebugInterfacePic8::clearBreakpoint(uint32_t address, uint8_t type)
{
    if (!m_connected)
        return Status::Failed;
    qCDebug(coredllCategory).noquote()
            << "Clear BP:" << QString::number(address, 16) << "type: " << type;
    // The type alone picks the handler, so it has to match the one given to setBreakpoint().
    if (type == kSoftwareBreakpoint)
        return m_softwareBreakpoints->clear(address);
    return m_hardwareBreakpoints->clear(address);
}

int DebugInterfacePic8::clearAllBreakpoints()
{
    if (!m_connected)
        return Status::Failed;
    // The executive listens only while the core is halted, so the halt comes before the handlers.
    // The core is not started again afterwards.
    int status = halt();
    if (status != 0)
        return status;
    status = m_hardwareBreakpoints->clearAll();
    if (status != 0)
        return status;
    status = m_softwareBreakpoints->clearAll();
    if (status != 0)
        return status;
    // The removals are applied now instead of waiting for the next run or step, which may not come
    // before a disconnect.
    return m_softwareBreakpoints->applyPending() ? Status::Success
                                                 : Status::DebugClearAllBreakpointsFailed;
}

bool DebugInterfacePic8::softwareBreakpointAt(uint32_t address) const
{
    return m_softwareBreakpoints->getType(address) == 2;
}

// Loads the PC once per stop; while the core runs, or when the state is already valid, it does
// nothing. A failed read leaves the state invalid, so the next call tries again.
void DebugInterfacePic8::refreshRegisterState()
{
    if (!m_halted || m_registerStateValid)
        return;
    uint32_t pc = 0;
    if (m_registers->readRegisterByName(kPc, &pc) != 0)
        return;
    m_programCounter = pc;
    const uint32_t step = m_command->getPcStep();
    // A core stopped by a software breakpoint stands one step past it. With a step of 2 and a
    // breakpoint at 0x100 it reads 0x102, and the PC is put back to 0x100 so that the replaced
    // instruction still runs. After a single step the PC is already right and must not be moved.
    if (!m_stepped && step != 0 && softwareBreakpointAt(pc - step)) {
        m_programCounter = pc - step;
        m_registers->writeRegisterByName(kPc, m_programCounter);
    }
    m_registerStateValid = true;
}

int DebugInterfacePic8::run()
{
    if (!m_connected)
        return Status::Failed;
    if (!m_halted)
        return Status::Success;
    refreshRegisterState();
    const uint8_t flags = m_runFlags;
    // Running without the breakpoints the user set would pass them unnoticed.
    if (!m_softwareBreakpoints->applyPending())
        return Status::Failed;
    // Starting on a breakpoint would hit it again at once, so one step takes the program past it.
    // If that step lands on another breakpoint, as with neighbours at 0x100 and 0x102, the call
    // ends there with the core still halted and the step's status.
    if (softwareBreakpointAt(m_programCounter)) {
        const int stepped = step();
        refreshRegisterState();
        if (stepped != 0 || softwareBreakpointAt(m_programCounter))
            return stepped;
    }
    const int status = m_command->run(flags);
    // A failed run leaves m_halted true, so the call can be repeated. The register state is
    // dropped in either case.
    if (status == 0)
        m_halted = false;
    m_registers->invalidate();
    m_registerStateValid = false;
    // The next stop may be a breakpoint, so the PC correction is allowed again.
    m_stepped = false;
    return status;
}

int DebugInterfacePic8::step()
{
    if (!m_connected)
        return Status::Failed;
    if (!m_halted)
        return Status::Success;
    refreshRegisterState();
    const uint8_t flags = m_runFlags | DebugCommand::kStepFlag;
    if (!m_softwareBreakpoints->applyPending())
        return Status::Failed;
    int status = 0;
    if (!softwareBreakpointAt(m_programCounter)) {
        status = m_command->run(flags);
    } else {
        // The breakpoint is lifted for the one instruction under it.
        m_softwareBreakpoints->clear(m_programCounter);
        if (!m_softwareBreakpoints->applyPending())
            return Status::Failed;
        status = m_command->run(flags);
        // m_programCounter still holds the address from before the step, because nothing refreshes
        // it until the state is marked invalid below. The breakpoint therefore returns to its own
        // place, even when the run failed.
        m_softwareBreakpoints->set(m_programCounter, 0, 0, kSoftwareBreakpoint);
        m_softwareBreakpoints->applyPending();
    }
    // m_halted stays true, as the core is expected to stop again after one instruction. m_stepped
    // keeps the next refresh from taking the new PC for a breakpoint stop.
    if (status == 0)
        m_stepped = true;
    m_registers->invalidate();
    m_registerStateValid = false;
    return status;
}

int DebugInterfacePic8::connectDebug()
{
    if (m_connected)
        return Status::Success;
    if (!m_protocol || m_protocol->connect(3) != 0)
        return Status::TargetConnectFailed;
    // The shift setup must come before the first byte exchange. The version read that follows also
    // shows that the executive answers.
    m_command->configureIcsp(8, 8, 4, 7, 3, 1);
    if (m_command->readExecutiveVersion(&m_executiveMajor, &m_executiveMinor) != 0)
        return Status::TargetConnectFailed;
    m_registers->updateBlockAddress();
    m_connected = true;
    // The connection came through the part's reset: no register of an earlier one stands.
    m_registers->invalidate();
    m_registerStateValid = false;
    // Taken as halted without reading the pins: the executive has just answered, and it listens
    // only while the core is halted.
    m_halted = true;
    m_stepped = false;
    // Slots left armed by an earlier connection would stop the program where nobody asked.
    if (m_hardwareBreakpoints->clearAll() != 0) {
        // Without this the next connect would return Success at the top and skip the whole
        // sequence.
        m_connected = false;
        return Status::TargetConnectFailed;
    }
    return Status::Success;
}

int DebugInterfacePic8::resetStopped()
{
    if (!m_connected || !m_protocol)
        return Status::Failed;
    // The release is sent even when the first call failed, so the line is not left held; both
    // results are judged after the register state has been dropped.
    const int held = m_protocol->resetTarget(1);
    PicDelay::wait(kResetPulseMs);
    const int released = m_protocol->resetTarget(0);
    PicDelay::wait(kResetPulseMs);
    m_registers->invalidate();
    m_registerStateValid = false;
    m_halted = true;
    // The core stopped at the reset, not behind a breakpoint: its pc is not moved back.
    m_stepped = true;
    if (held != 0 || released != 0)
        return Status::TargetResetFailed;
    // Replaces the assumed halt with the state read from the pins and loads the PC. A core found
    // running counts as a failed reset.
    uint8_t halted = 0;
    const int status = isHalted(&halted);
    if (status != 0)
        return status;
    return halted ? int(Status::Success) : int(Status::TargetResetFailed);
}

int DebugInterfacePic8::disconnectDebug()
{
    try {
        if (!m_connected)
            return m_protocol ? m_protocol->disconnect() : int(Status::Success);
        // Breakpoints are removed while the link is still open, since the executive has to do it.
        // If that fails the probe is not disconnected here, but the session ends all the same, and
        // a later call takes the branch above and disconnects it.
        int status = clearAllBreakpoints();
        if (status == 0)
            status = m_protocol->disconnect();
        // Only a link exception leaves the connection for another disconnect: after a lost link
        // the probe's port is closed and the executive cannot answer, so holding on would make
        // every later connect answer at once with nothing connected.
        m_connected = false;
        if (status != 0)
            return Status::TargetDisconnectFailed;
    } catch (const DapException &) {
        return Status::TargetDisconnectFailed;
    }
    return Status::Success;
}

int DebugInterfacePic8::halt()
{
    if (!m_connected)
        return Status::Failed;
    if (m_halted)
        return Status::Success;
    const int status = m_command->halt();
    if (status != 0)
        return status;
    // The pin sequence does not tell whether the core stopped, so the state is read back into
    // m_halted. Success means that the reading worked; the state itself is in m_halted.
    uint8_t halted = 0;
    return isHalted(&halted);
}

int DebugInterfacePic8::isHalted(uint8_t *halted)
{
    if (!m_connected)
        return Status::Failed;
    uint8_t state = 0;
    const int status = m_command->isHalted(&state);
    if (status != 0)
        return status;
    // m_halted must be set before the refresh, which returns at once for a running core. The first
    // poll that finds the core stopped thus loads and corrects the PC, and later polls do not read
    // it again.
    m_halted = state != 0;
    refreshRegisterState();
    qCDebug(coredllCategory) << (m_halted ? "Halted" : "Running");
    *halted = state;
    return Status::Success;
}

uint16_t DebugInterfacePic8::getDebugId()
{
    // Major 0x12 and minor 0x34 give 0x1234. The bytes are those read by connectDebug().
    return uint16_t(m_executiveMajor << 8 | m_executiveMinor);
}

void DebugInterfacePic8::setPeripheralFreeze(uint8_t freeze)
{
    // Replaces the whole flag byte, which takes effect at the next run or step; step() adds its
    // own flag for each call. The argument must be 0 or 1, since a larger value would spill into
    // neighbouring bits.
    m_runFlags = uint8_t(freeze << kFreezeBitPosition);
}
