/*
 * Drives an ARM target through a debug access port, from bringing the link up to memory, core
 * registers, run control, breakpoints and the probe's own commands. connect() opens the link,
 * powers the debug port, prepares the cores and then initializes them; later accesses go through
 * the access port and TAR boundary that selectCore() put in place. Core registers and run control
 * are themselves memory accesses to the core's debug registers, often queued in deferred mode and
 * sent as one batch. m_status holds the last result and is shared across the methods, so a later
 * call may overwrite it. A DapException from the link is turned into such a code by
 * handleException().
 */
#include "arm/dap/coresight.h"

#include "link/protocol/dapexception.h"
#include "base/logging.h"
#include "base/statustable.h"

#include <QThread>
#include <QtEndian>

namespace {

// CTRL/STAT: ABORT clears every sticky flag; the power-up requests CSYSPWRUPREQ and
// CDBGPWRUPREQ are bits 30 and 28, their acknowledges bits 31 and 29; MASKLANE is bits 11:8.
constexpr uint32_t kAbortAllSticky = 0x1E;
// On a JTAG debug port this flag is cleared by writing one to it in CTRL/STAT itself, so the ABORT
// write alone does not cover it.
constexpr uint32_t kCtrlStatStickyOrun = 0x00000002;
constexpr uint32_t kCtrlStatPowerUpReq = 0x50000000;
constexpr uint32_t kCtrlStatPowerUpAck = 0xA0000000;
// The two power-up requests are repeated next to the lane mask, because a CTRL/STAT write without
// them would withdraw the requests.
constexpr uint32_t kCtrlStatAllLanes = 0x50000F00;

// The command id is the first byte of a request, and the probe's reply must start with the same
// byte to be accepted.
enum ProbeCommand : uint8_t {
    SwoRead = 0x17,
    SwoSetup = 0x18,
    InterfaceLock = 0x19,
};
// SWO read reply: id, status, u16 count, then the bytes.
constexpr int kSwoHeader = 4;
// swoRead() cuts longer replies to this length, header included, which leaves at most 1020 data
// bytes.
constexpr int kSwoReplyLength = 1024;

// Register numbers -4 to -1 each name one byte of the single word that is read through
// kSpecialRegister.
bool isByteOfSpecial(int reg)
{
    return reg >= -4 && reg <= -1;
}

// -1 is the lowest byte and -4 the highest: -1 gives shift 0, -2 gives 8, -4 gives 24. Valid only
// for numbers that isByteOfSpecial() accepts.
int byteShift(int reg)
{
    return (-1 - reg) * 8;
}

} // namespace

// Cores are addressed later by their position in the key list, not by their key: keys 0 and 4
// become indices 0 and 1. A default core that is not among the keys gives -1 from indexOf() and
// falls back to index 0. With no cores at all the index is still 0, and core() then returns null.
Coresight::Coresight(const QSharedPointer<ArmTargetDescription> &description)
    : m_description(description)
{
    const QList<int> numbers = description->cores.keys();
    for (const int number : numbers)
        m_cores.append(std::make_shared<CoresightCore>(
                m_dap, uint8_t(description->cores.value(number).accessPort)));
    m_currentCore = qMax(0, int(numbers.indexOf(description->defaultCore)));
    m_firmwareAcceleration = description->firmwareAcceleration;
}

Coresight::~Coresight() = default;

// Takes effect when connectCores() next passes it to setupDebug(); it sends nothing itself. It
// also clears the last status.
void Coresight::setHaltOnConnect(bool halt)
{
    m_haltOnConnect = halt;
    m_status = 0;
}

// Leaves deferred mode first, so that the next operation does not start with a batch left half
// filled. The code is stored last and unmapped, and a second exception from the flush does not
// replace it. Callers then return or overwrite m_status.
void Coresight::handleException(const DapException &e)
{
    // The exception logged its text when it was raised.
    try {
        m_dap.setDeferred(false);
    } catch (const DapException &) {
        // What could not be sent is dropped with the failed flush.
    }
    m_status = int(e.getCode());
}

// Mapping a status twice is harmless, since Failed maps to Failed; helpers and their callers may
// both apply it.
int Coresight::memoryStatus(int dapStatus) const
{
    // The link's own failures keep their codes; every failure of the target access is 1.
    if (dapStatus == 0 || dapStatus == Status::Timeout || dapStatus == Status::DeviceConnectFailed)
        return dapStatus;
    return Status::Failed;
}

// Without a connection the clock is only remembered, and connectDap() hands it to the link later.
int Coresight::setClock(uint32_t hertz)
{
    m_clock = hertz;
    if (!m_connected)
        return 0;
    try {
        m_dap.setClock(hertz);
    } catch (const DapException &e) {
        qCCritical(coredllCategory).noquote() << "Set clock error";
        handleException(e);
        return Status::Failed;
    }
    return 0;
}

// Lets a DapException through to connect(), which also has to release the reset line. Reset is
// asserted once the link is up and before the debug port is touched, so the target is already held
// when the port is reset and powered. The cores are left for connectCores().
int Coresight::connectDap(bool underReset)
{
    if (m_dap.connect(m_clock, m_port)) {
        m_status = Status::Failed;
        return m_status;
    }
    if (underReset)
        m_dap.setResetLine(1);
    m_status = m_dap.resetDebugPort();
    if (m_status != 0)
        return m_status;
    m_status = powerUpDebugPort(true, false);
    return m_status;
}

// The two halves are requested separately: connectDap() powers the port, and connectCores()
// initializes the cores once they have been prepared for debugging.
int Coresight::powerUpDebugPort(bool powerUp, bool initCores)
{
    m_status = 0;
    try {
        if (powerUp) {
            // The three writes are queued and sent together when deferred mode ends; that call
            // reports the status of the batch. Sticky flags are cleared first, because a set flag
            // makes the port fault further accesses.
            m_dap.setDeferred(true);
            m_dap.writeDp(DapAccess::kDpAbort, kAbortAllSticky);
            m_dap.writeDp(DapAccess::kDpCtrlStat, kCtrlStatStickyOrun);
            m_dap.writeDp(DapAccess::kDpCtrlStat, kCtrlStatPowerUpReq);
            m_status = memoryStatus(m_dap.setDeferred(false));
            if (m_status != 0)
                return m_status;
            // Both acknowledge bits must be set, so 0x80000000 alone keeps the loop going. A
            // failed read counts as not acknowledged and is simply tried again, up to
            // kPowerUpPollLimit reads.
            bool acknowledged = false;
            for (int i = 0; i < kPowerUpPollLimit && !acknowledged; ++i) {
                uint32_t ctrlStat = 0;
                if (m_dap.readDp(DapAccess::kDpCtrlStat, DapAccessMode::ReadNow, ctrlStat) == 0)
                    acknowledged = (ctrlStat & kCtrlStatPowerUpAck) == kCtrlStatPowerUpAck;
            }
            if (!acknowledged) {
                m_status = Status::TargetConnectFailed;
                return m_status;
            }
            m_status = memoryStatus(m_dap.writeDp(DapAccess::kDpCtrlStat, kCtrlStatAllLanes));
            if (m_status != 0)
                return m_status;
        }
        if (initCores) {
            // A core that cannot be identified or prepared still takes memory accesses.
            for (const auto &core : std::as_const(m_cores))
                core->initialize();
            // Done after the loop, so that the current core's access port is the selected one
            // whatever the loop left behind, and m_tarBoundary matches it.
            selectCore(m_currentCore);
        }
    } catch (const DapException &e) {
        handleException(e);
    }
    return m_status;
}

// Expects an open link with a powered debug port, as connectDap() leaves it.
int Coresight::connectCores(bool releaseReset)
{
    try {
        for (const auto &core : std::as_const(m_cores)) {
            // The first core that fails ends the loop but not the method, because the reset line
            // still has to be released below.
            const int status = core->setupDebug(m_haltOnConnect, true);
            if (status != 0) {
                m_status = memoryStatus(status);
                break;
            }
        }
        if (releaseReset)
            m_dap.setResetLine(0);
        if (m_status != 0)
            return m_status;
        afterConnect();
        // The port already has power, so only the cores are initialized. The target counts as
        // connected only when this step succeeds too.
        m_status = powerUpDebugPort(false, true);
        m_connected = m_status == 0;
    } catch (const DapException &e) {
        m_connected = false;
        handleException(e);
    }
    return m_status;
}

// Both ways connectDap() can fail, by status and by exception, go through
// releaseResetAfterFailure(). m_connected becomes true only at the end of connectCores().
int Coresight::connect()
{
    m_connected = false;
    try {
        if (connectDap(m_connectUnderReset) != 0) {
            releaseResetAfterFailure();
            return m_status;
        }
    } catch (const DapException &e) {
        handleException(e);
        releaseResetAfterFailure();
        return m_status;
    }
    return connectCores(m_connectUnderReset);
}

void Coresight::releaseResetAfterFailure()
{
    // A failed connect must not leave the target held in reset.
    if (!m_connectUnderReset)
        return;
    // A failure here is swallowed so that m_status keeps the code of the connect that failed.
    try {
        m_dap.setResetLine(0);
    } catch (const DapException &) {
        // Nothing more can reach the probe over a link that failed.
    }
}

// Prepares and initializes the cores again over the link that is already open, without a new link
// connect or power-up.
int Coresight::reinitialize(bool releaseReset)
{
    return connectCores(releaseReset);
}

// The patches are restored before the link is closed, since that needs target memory. Whatever
// fails, the object ends up not connected.
int Coresight::disconnect()
{
    m_status = 0;
    try {
        // Patches left in target memory would stop the program at a BKPT nobody knows of.
        for (const auto &core : std::as_const(m_cores)) {
            // Each core's patches are reached through its own access port, so the port is switched
            // before restoring.
            m_dap.selectAp(core->accessPort());
            core->breakpoints().restorePatches();
        }
        m_status = m_dap.disconnect();
    } catch (const DapException &e) {
        handleException(e);
    }
    m_connected = false;
    // The clock set earlier is forgotten here: a later connect() uses this one unless setClock()
    // is called first.
    m_clock = kClockAfterDisconnectHz;
    return m_status;
}

// The pointer stays owned by m_cores and must not be deleted. An index out of range gives null,
// which callers have to check.
CoresightCore *Coresight::core(int index) const
{
    return (index >= 0 && index < m_cores.size()) ? m_cores.at(index).get() : nullptr;
}

// -1 selects the current core again, which restores its access port. An index without a core
// changes nothing and still returns 0.
int Coresight::selectCore(int index)
{
    if (index == -1)
        index = m_currentCore;
    CoresightCore *selected = core(index);
    if (!selected)
        return 0;
    m_currentCore = index;
    m_dap.selectAp(selected->accessPort());
    // The access port increments its address register reliably only within one such page, so block
    // transfers need the boundary of the port they run on.
    m_tarBoundary = selected->tarBoundary();
    return 0;
}

// ---- memory ----

int Coresight::readPiece(uint32_t address, uint32_t bits, uint8_t *buffer)
{
    uint32_t value = 0;
    const int status = m_dap.readMem(address, bits, DapAccessMode::ReadNow, value);
    if (status != 0)
        return status;
    const int bytes = int(bits / 8);
    qCDebug(coredllCategory).noquote() << QStringLiteral("Read %1 byte%2 at 0x%3: 0x%4")
                                                  .arg(bytes)
                                                  .arg(bytes == 1 ? "" : "s")
                                                  .arg(address, 0, 16)
                                                  .arg(value, 0, 16);
    // Bytes go out lowest first, whatever the host's byte order: a halfword 0x1234 is stored as
    // 0x34, 0x12.
    for (int i = 0; i < bytes; ++i)
        buffer[i] = uint8_t(value >> (8 * i));
    return 0;
}

// Splits the range into naturally aligned accesses. Twelve bytes at 0x1001 become a byte at
// 0x1001, a halfword at 0x1002, a block of two words at 0x1004 and a byte at 0x100C. The first
// failure skips the remaining pieces, so the buffer may be partly filled. Length 0 touches nothing
// and succeeds.
int Coresight::readMemoryStatus(uint32_t address, uint32_t length, uint8_t *buffer)
{
    int status = 0;
    try {
        if (length > 0 && (address & 1)) {
            status = readPiece(address, 8, buffer);
            address += 1, buffer += 1, length -= 1;
        }
        // The length test keeps a single byte at an address such as 0x1002 from being read as a
        // halfword; it falls through to the last step.
        if (status == 0 && length >= 2 && (address & 2)) {
            status = readPiece(address, 16, buffer);
            address += 2, buffer += 2, length -= 2;
        }
        // When four or more bytes remain here, the address is already word aligned by the two
        // steps above. A lone word is not worth a block transfer.
        if (status == 0 && length == 4) {
            status = readPiece(address, 32, buffer);
            length = 0;
        }
        if (status == 0 && length > 4) {
            // Every TAR page in one batch: the window stays full from the first page to the last.
            const uint32_t bytes = length / 4 * 4;
            status = m_dap.readBlocks(address, bytes / 4, buffer, m_tarBoundary);
            qCDebug(coredllCategory).noquote()
                    << QStringLiteral("Read %1 bytes at 0x%2: 0x%3")
                               .arg(bytes)
                               .arg(address, 0, 16)
                               .arg(qFromLittleEndian<uint32_t>(buffer), 0, 16);
            address += bytes, buffer += bytes, length -= bytes;
        }
        // At most three bytes are left, starting on a word boundary: a halfword, then a byte.
        if (status == 0 && length >= 2) {
            status = readPiece(address, 16, buffer);
            address += 2, buffer += 2, length -= 2;
        }
        if (status == 0 && length == 1)
            status = readPiece(address, 8, buffer);
    } catch (const DapException &e) {
        handleException(e);
        return m_status;
    }
    m_status = memoryStatus(status);
    return m_status;
}

bool Coresight::readMemory(uint32_t address, uint32_t length, uint8_t *buffer)
{
    return readMemoryStatus(address, length, buffer) == 0;
}

// A failed read returns 0 as well, so the result alone does not tell it from memory that holds 0.
// m_status changes only when the link throws.
uint32_t Coresight::readMemoryValue(uint32_t address, uint32_t bits, DapAccessMode mode)
{
    uint32_t value = 0;
    try {
        if (m_dap.readMem(address, bits, mode, value) != 0)
            return 0;
    } catch (const DapException &e) {
        handleException(e);
        return 0;
    }
    return value;
}

// The inverse of readPiece(): bytes 0x34, 0x12 are written as the halfword 0x1234.
int Coresight::writePiece(uint32_t address, uint32_t bits, const uint8_t *data)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < bits / 8; ++i)
        value |= uint32_t(data[i]) << (8 * i);
    qCDebug(coredllCategory).noquote()
            << QStringLiteral("Write %1 byte at 0x%2").arg(bits / 8).arg(address, 0, 16);
    return m_dap.writeMem(address, value, uint8_t(bits));
}

// Takes whole words in host order and does no splitting of its own, so the address must be word
// aligned. m_status is written only on failure; success leaves the earlier value.
bool Coresight::writeBlock32(uint32_t address, uint32_t words, const uint32_t *buffer)
{
    try {
        // Every TAR page in one batch: the window stays full from the first page to the last.
        const int status = m_dap.writeBlocks(address, buffer, words, m_tarBoundary);
        if (status != 0) {
            m_status = memoryStatus(status);
            return false;
        }
    } catch (const DapException &e) {
        qCCritical(coredllCategory).noquote()
                << QStringLiteral("Failed to writeBlock32 at 0x%1").arg(address, 0, 16);
        handleException(e);
        return false;
    }
    return true;
}

// Splits the range in the same way as readMemoryStatus(). Pieces written before a failure stay
// written.
int Coresight::writeMemoryStatus(uint32_t address, uint32_t length, const uint8_t *data)
{
    // The address moves on with each piece, so the start is kept for the error message.
    const uint32_t start = address;
    int status = 0;
    // Cleared up front because the block path below returns what writeBlock32() left in m_status,
    // and an older code must not be reported there.
    m_status = 0;
    try {
        if (length > 0 && (address & 1)) {
            status = writePiece(address, 8, data);
            address += 1, data += 1, length -= 1;
        }
        if (status == 0 && length >= 2 && (address & 2)) {
            status = writePiece(address, 16, data);
            address += 2, data += 2, length -= 2;
        }
        if (status == 0 && length == 4) {
            status = writePiece(address, 32, data);
            length = 0;
        }
        if (status == 0 && length > 4) {
            const uint32_t words = length / 4;
            qCDebug(coredllCategory).noquote()
                    << QStringLiteral("Write blocks aligned at 0x%1, size: 0x%2")
                               .arg(address, 0, 16)
                               .arg(words * 4, 0, 16);
            // The words are copied out because the caller's bytes may not be aligned for uint32_t
            // and are little-endian, whereas writeBlock32() wants host words.
            QList<uint32_t> values(words);
            for (uint32_t i = 0; i < words; ++i)
                values[i] = qFromLittleEndian<uint32_t>(data + 4 * i);
            if (!writeBlock32(address, words, values.constData()))
                return m_status != 0 ? m_status : int(Status::Failed);
            address += words * 4, data += words * 4, length -= words * 4;
        }
        if (status == 0 && length >= 2) {
            status = writePiece(address, 16, data);
            address += 2, data += 2, length -= 2;
        }
        if (status == 0 && length == 1)
            status = writePiece(address, 8, data);
    } catch (const DapException &e) {
        qCCritical(coredllCategory).noquote()
                << QStringLiteral("Failed to write memory at 0x%1").arg(start, 0, 16);
        handleException(e);
        return m_status;
    }
    m_status = memoryStatus(status);
    return m_status;
}

bool Coresight::writeMemory(uint32_t address, uint32_t length, const uint8_t *data)
{
    return writeMemoryStatus(address, length, data) == 0;
}

// Both a bad status and an exception end at the log line below and return false; only the
// exception updates m_status.
bool Coresight::writeMemoryValue(uint32_t address, uint32_t value, uint8_t bits)
{
    try {
        if (m_dap.writeMem(address, value, bits) == 0)
            return true;
    } catch (const DapException &e) {
        handleException(e);
    }
    qCCritical(coredllCategory).noquote() << QStringLiteral("Failed to write data 0x%1 at address : 0x%2")
                                                     .arg(value, 0, 16)
                                                     .arg(address, 0, 16);
    return false;
}

// ---- core registers ----

int Coresight::readDhcsr(uint32_t &value)
{
    return m_dap.readMem(kDhcsr, 32, DapAccessMode::ReadNow, value);
}

// Returns the raw link status, or Failed when the flag stays clear for kRegisterPollLimit reads;
// the callers map it with memoryStatus(). Exceptions pass through.
int Coresight::waitRegisterReady()
{
    // The transfer between DCRDR and the register file completes when S_REGRDY is set; on
    // hardware that takes a few debug clock cycles after the DCRSR write.
    for (int i = 0; i < kRegisterPollLimit; ++i) {
        uint32_t dhcsr = 0;
        const int status = readDhcsr(dhcsr);
        if (status != 0)
            return status;
        if (dhcsr & kSRegRdy)
            return 0;
    }
    return Status::Failed;
}

// With firmware acceleration the probe runs the whole sequence itself. Otherwise the register is
// selected through DCRSR and fetched from DCRDR in one batch. The value is set only on success,
// and the caller's deferred mode is put back.
int Coresight::readCoreRegisterRaw(uint32_t regsel, uint32_t &value)
{
    if (m_firmwareAcceleration) {
        const int status = m_dap.readCoreRegisterFast(uint8_t(regsel), value);
        return status == 0 ? 0 : memoryStatus(status);
    }
    const bool deferred = m_dap.isDeferred();
    m_dap.setDeferred(true);
    m_dap.writeMem(kDcrsr, regsel, 32);
    uint32_t dhcsr = 0;
    uint32_t dcrdr = 0;
    // DHCSR is queued ahead of DCRDR on purpose: if it shows the ready flag, the DCRDR read that
    // follows it is known to hold the register. In the other order a stale value could pass as
    // valid.
    m_dap.readMem(kDhcsr, 32, DapAccessMode::Queue, dhcsr);
    m_dap.readMem(kDcrdr, 32, DapAccessMode::Queue, dcrdr);
    int status = m_dap.readMem(kDhcsr, 32, DapAccessMode::Collect, dhcsr);
    m_dap.setDeferred(deferred);
    if (status == 0)
        status = m_dap.readMem(kDcrdr, 32, DapAccessMode::Collect, dcrdr);
    if (status == 0 && !(dhcsr & kSRegRdy)) {
        // Not ready at the first look: wait for it, then read the data register again.
        status = waitRegisterReady();
        if (status == 0)
            status = m_dap.readMem(kDcrdr, 32, DapAccessMode::ReadNow, dcrdr);
    }
    if (status != 0)
        return memoryStatus(status);
    value = dcrdr;
    return 0;
}

// Numbers -4 to -1 read the special word and cut one byte out. For -3 the shift is 16, so a word
// of 0x01020304 gives 0x02. The value is left alone on failure.
int Coresight::readCoreRegister(int reg, uint32_t &value)
{
    m_status = 0;
    const uint32_t regsel = isByteOfSpecial(reg) ? kSpecialRegister : uint32_t(reg);
    uint32_t raw = 0;
    try {
        m_status = readCoreRegisterRaw(regsel, raw);
    } catch (const DapException &e) {
        handleException(e);
    }
    if (m_status != 0) {
        qCCritical(coredllCategory).noquote() << "Failed to read core register";
        return m_status;
    }
    value = isByteOfSpecial(reg) ? (raw >> byteShift(reg)) & 0xFF : raw;
    qCDebug(coredllCategory).noquote()
            << QStringLiteral("Core Reg %1 read: %2").arg(reg).arg(value, 0, 16);
    return 0;
}

int Coresight::writeCoreRegisterRaw(uint32_t regsel, uint32_t value)
{
    const bool deferred = m_dap.isDeferred();
    m_dap.setDeferred(true);
    // The data must be in DCRDR before DCRSR is written, because the DCRSR write starts the
    // transfer into the register.
    m_dap.writeMem(kDcrdr, value, 32);
    m_dap.writeMem(kDcrsr, regsel | kRegisterWrite, 32);
    uint32_t dhcsr = 0;
    m_dap.readMem(kDhcsr, 32, DapAccessMode::Queue, dhcsr);
    // Leaving deferred mode sends the batch before the queued DHCSR read is collected; the
    // caller's mode is restored before any polling.
    m_dap.setDeferred(false);
    int status = m_dap.readMem(kDhcsr, 32, DapAccessMode::Collect, dhcsr);
    m_dap.setDeferred(deferred);
    if (status == 0 && !(dhcsr & kSRegRdy))
        status = waitRegisterReady();
    return memoryStatus(status);
}

int Coresight::writeCoreRegisterStatus(int reg, uint32_t value)
{
    m_status = 0;
    try {
        // One byte of the special word cannot be written alone, so the word is read, changed and
        // written back whole. Writing 0x12 to -2 turns 0x01020304 into 0x01021204.
        if (isByteOfSpecial(reg)) {
            uint32_t special = 0;
            m_status = readCoreRegisterRaw(kSpecialRegister, special);
            const int shift = byteShift(reg);
            value = (special & ~(0xFFu << shift)) | ((value & 0xFF) << shift);
        }
        // Skipped when the read above failed, since the other three bytes would then be
        // overwritten with zeros.
        if (m_status == 0)
            m_status = writeCoreRegisterRaw(isByteOfSpecial(reg) ? kSpecialRegister
                                                                : uint32_t(reg),
                                            value);
    } catch (const DapException &e) {
        handleException(e);
    }
    if (m_status != 0)
        qCCritical(coredllCategory).noquote() << "Failed to write core register";
    return m_status;
}

// The status is kept as the link returns it, without the mapping of memoryStatus().
int Coresight::readAllCoreRegistersFast(QList<uint32_t> &values)
{
    try {
        m_status = m_dap.readAllCoreRegistersFast(values);
    } catch (const DapException &e) {
        handleException(e);
    }
    return m_status;
}

// ---- run control ----

int Coresight::halt()
{
    // Only the halt request is sent here. Success does not mean that the core has stopped;
    // isHalted() or readHaltState() tells that.
    m_status = 0;
    try {
        m_status = memoryStatus(m_dap.writeMem(kDhcsr, kDhcsrHalt, 32));
    } catch (const DapException &e) {
        handleException(e);
    }
    if (m_status != 0)
        qCCritical(coredllCategory).noquote() << "Halt target error";
    return m_status;
}

// A failed read counts as not halted. Use readHaltState() where the two must be told apart.
bool Coresight::isHalted()
{
    bool halted = false;
    return readHaltState(halted) == 0 && halted;
}

// The flag is false on every failure, so it means something only when 0 is returned.
int Coresight::readHaltState(bool &halted)
{
    halted = false;
    uint32_t dhcsr = 0;
    try {
        const int status = readDhcsr(dhcsr);
        if (status != 0)
            return memoryStatus(status);
    } catch (const DapException &e) {
        handleException(e);
        return m_status;
    }
    // Any one of the bits in kHaltedBits is enough.
    halted = dhcsr & kHaltedBits;
    return 0;
}

// DFSR bits are cleared by writing ones, so the mask itself is written. Within a deferred batch
// the outcome of this write arrives only with the flush.
int Coresight::clearDebugCause()
{
    const int status = m_dap.writeMem(kDfsr, kDebugCauses, 32);
    if (status != 0)
        qCCritical(coredllCategory).noquote() << "Failed to clear debug cause bits";
    return status;
}

// A core that is already running is left alone, and the call returns 0 after logging it.
int Coresight::run()
{
    m_status = 0;
    try {
        uint32_t dhcsr = 0;
        m_status = memoryStatus(readDhcsr(dhcsr));
        if (m_status == 0 && !(dhcsr & kHaltedBits)) {
            qCInfo(coredllCategory).noquote() << "Cannot resume: target not halted";
            return 0;
        }
        if (m_status == 0) {
            // The old causes are cleared before the core is let go and in the same batch; clearing
            // them afterwards could erase the cause of a stop that came at once.
            m_dap.setDeferred(true);
            clearDebugCause();
            m_dap.writeMem(kDhcsr, kDhcsrRun, 32);
            m_status = memoryStatus(m_dap.setDeferred(false));
        }
    } catch (const DapException &e) {
        handleException(e);
    }
    if (m_status != 0)
        qCCritical(coredllCategory).noquote() << "Resume target error";
    return m_status;
}

// Runs with deferred mode on, as step() sets it up, so the writes wait for the flush() calls. Like
// run(), it returns 0 when the core is not halted.
int Coresight::stepInner(bool maskInterrupts)
{
    uint32_t dhcsr = 0;
    int status = readDhcsr(dhcsr);
    if (status != 0)
        return memoryStatus(status);
    if (!(dhcsr & kHaltedBits)) {
        qCCritical(coredllCategory).noquote() << "Cannot step: target not halted!";
        return 0;
    }
    // Whether interrupts were masked before decides the writes. With the mask already set, only
    // the masked step is sent. If it is clear but wanted, a masked halt precedes the masked step.
    // Otherwise a single plain step is enough.
    const bool masked = dhcsr & kCMaskInts;
    clearDebugCause();
    // C_MASKINTS may change only while the core is halted: mask first, then step.
    if (!masked)
        m_dap.writeMem(kDhcsr, maskInterrupts ? kDhcsrHaltMasked : kDhcsrStep, 32);
    if (masked || maskInterrupts)
        m_dap.writeMem(kDhcsr, kDhcsrStepMasked, 32);
    status = m_dap.flush();
    if (status != 0)
        return memoryStatus(status);
    bool halted = false;
    // The limit counts reads and not time, so the real wait depends on the speed of the link.
    for (int i = 0; i < kStepPollLimit && !halted; ++i) {
        status = m_dap.readMem(kDhcsr, 32, DapAccessMode::ReadNow, dhcsr);
        if (status != 0)
            return memoryStatus(status);
        halted = dhcsr & 2;
    }
    if (!halted) {
        // The instruction did not end (a fault locked the core up): the core is halted where
        // it stands, so that its state can be read and a debugger that takes the failure for a
        // stop finds it stopped.
        m_dap.writeMem(kDhcsr, kDhcsrHalt, 32);
        m_dap.flush();
        return Status::Timeout;
    }
    // The plain halt value takes the interrupt mask off again. It is left out only when the mask
    // was set before the step and is still asked for.
    if (!(masked && maskInterrupts))
        m_dap.writeMem(kDhcsr, kDhcsrHalt, 32);
    return memoryStatus(m_dap.flush());
}

// The caller's deferred mode is restored on both paths. After an exception this must follow
// handleException(), which switches the mode off.
int Coresight::step(bool maskInterrupts)
{
    m_status = 0;
    const bool deferred = m_dap.isDeferred();
    try {
        m_dap.setDeferred(true);
        m_status = stepInner(maskInterrupts);
        m_dap.setDeferred(deferred);
    } catch (const DapException &e) {
        handleException(e);
        m_dap.setDeferred(deferred);
    }
    if (m_status != 0)
        qCCritical(coredllCategory).noquote() << "Step target error";
    return m_status;
}

// Takes its reset type and halt wish from m_resetType and m_haltAfterReset, which resetTarget()
// sets first. Exceptions are left to that method.
int Coresight::doReset()
{
    for (const auto &core : std::as_const(m_cores)) {
        const int status = core->setupDebug(m_haltAfterReset, false);
        if (status != 0)
            return memoryStatus(status);
    }
    // Brings back the current core's access port after the loop over all cores, so that the reset
    // request and later polls reach that core.
    selectCore(m_currentCore);
    if (m_resetType == kResetHardware)
        return memoryStatus(m_dap.pulseReset());
    // Any type other than kResetHardware and kResetSystem ends up as a vector reset, or as a
    // system reset on a current core that has none.
    uint32_t request = m_resetType == kResetSystem ? kAircrSysResetReq : kAircrVectReset;
    const CoresightCore *current = core(m_currentCore);
    if (request == kAircrVectReset && current && !current->hasVectorReset()) {
        qCWarning(coredllCategory).noquote()
                << "The core has no vector reset: a system reset is done instead";
        request = kAircrSysResetReq;
    }
    return memoryStatus(m_dap.writeMem(kAircr, request, 32));
}

// Without halt this is a plain reset. With halt the core is stopped first, then the reset vector
// catch is enabled in DEMCR so that the core halts before its first instruction, and DEMCR gets
// its old value back after the reset.
int Coresight::resetTarget(uint32_t type, bool halt)
{
    m_status = 0;
    m_resetType = type;
    m_haltAfterReset = halt;
    try {
        if (!halt) {
            m_status = doReset();
        } else {
            qCDebug(coredllCategory).noquote() << "Reset stop on reset.";
            uint32_t demcr = 0;
            m_status = memoryStatus(m_dap.writeMem(kDhcsr, kDhcsrHalt, 32));
            if (m_status == 0)
                m_status = memoryStatus(m_dap.readMem(kDemcr, 32, DapAccessMode::ReadNow, demcr));
            // The catch bit is added to the value just read, so the other DEMCR settings survive,
            // and that value can be written back later.
            if (m_status == 0)
                m_status = memoryStatus(
                        m_dap.writeMem(kDemcr, demcr | CoresightCore::kVcCoreReset, 32));
            if (m_status == 0)
                m_status = doReset();
            if (m_status == 0) {
                bool halted = false;
                // A read that fails by status is not an error here, as the target may not answer
                // while it comes out of reset. It only costs one of the kResetPollLimit rounds.
                for (int i = 0; i < kResetPollLimit && !halted; ++i) {
                    uint32_t dhcsr = 0;
                    if (readDhcsr(dhcsr) == 0)
                        halted = dhcsr & kHaltedBits;
                    if (!halted)
                        QThread::msleep(kResetPollIntervalMs);
                }
                // If the catch did not stop the core in time, it is halted wherever it has got to.
                if (!halted)
                    m_status = memoryStatus(m_dap.writeMem(kDhcsr, kDhcsrHalt, 32));
                // Written back even when the halt above failed; the earlier error is then the one
                // reported.
                const int restored = memoryStatus(m_dap.writeMem(kDemcr, demcr, 32));
                if (m_status == 0)
                    m_status = restored;
            }
        }
    } catch (const DapException &e) {
        handleException(e);
    }
    if (m_status != 0)
        qCCritical(coredllCategory).noquote() << "Reset target error";
    return m_status;
}

// ---- breakpoints and watchpoints ----

int Coresight::onCurrentCore(const std::function<bool(CoresightCore &)> &operation, int failure)
{
    // A missing current core, an operation that returns false and an exception all end in the same
    // failure code given by the caller.
    CoresightCore *current = core(m_currentCore);
    try {
        m_status = (current && operation(*current)) ? 0 : failure;
    } catch (const DapException &e) {
        handleException(e);
        // Replaces the link's code that handleException() has just stored.
        m_status = failure;
    }
    return m_status;
}

int Coresight::setBreakpoint(uint32_t address, uint8_t type)
{
    return onCurrentCore(
            [=](CoresightCore &c) { return c.breakpoints().set(address, type); },
            Status::DebugSetBreakpointFailed);
}

int Coresight::clearBreakpoint(uint32_t address)
{
    return onCurrentCore([=](CoresightCore &c) { return c.breakpoints().clear(address); },
                         Status::DebugClearBreakpointFailed);
}

int Coresight::clearAllBreakpoints()
{
    // Covers the current core only; breakpoints of other cores stay.
    return onCurrentCore([](CoresightCore &c) { return c.breakpoints().clearAll(); },
                         Status::DebugClearBreakpointFailed);
}

// A refused ARMv8-M core reports the same DebugSetBreakpointFailed as a watchpoint that could not
// be set.
int Coresight::setWatchpoint(uint32_t address, uint32_t length, CoresightDwt::Access access)
{
    return onCurrentCore(
            [=](CoresightCore &c) {
                if (c.isArmv8M()) {
                    // Its DWT encodes match kind and action differently: these FUNCTION
                    // values would neither halt the core nor watch the asked access.
                    qCInfo(coredllCategory).noquote()
                            << "Data watchpoints of ARMv8-M cores are not supported";
                    return false;
                }
                return c.dwt().setWatchpoint(address, length, access);
            },
            Status::DebugSetBreakpointFailed);
}

int Coresight::clearWatchpoint(uint32_t address)
{
    return onCurrentCore([=](CoresightCore &c) { return c.dwt().clearWatchpoint(address); },
                         Status::DebugClearBreakpointFailed);
}

// ---- probe commands ----

int Coresight::lockTargetInterface(uint8_t lock)
{
    QByteArray request(1, char(InterfaceLock));
    request.append(char(lock));
    QByteArray reply;
    // A reply needs the echoed id and a status byte. The probe's status is then passed on
    // unmapped, while anything else becomes Failed.
    if (m_dap.exchange(request, reply) != 0 || reply.size() < 2
        || uint8_t(reply.at(0)) != InterfaceLock)
        m_status = Status::Failed;
    else
        m_status = uint8_t(reply.at(1));
    return m_status;
}

int Coresight::swoEnable(uint32_t baud)
{
    // One id byte, then the baud rate in little-endian order: 2000000 (0x1E8480) is sent as 18 80
    // 84 1E 00 in hex.
    QByteArray request(5, '\0');
    request[0] = char(SwoSetup);
    qToLittleEndian(baud, request.data() + 1);
    QByteArray reply;
    if (m_dap.exchange(request, reply) != 0 || reply.size() < 2
        || uint8_t(reply.at(0)) != SwoSetup)
        m_status = Status::Failed;
    else
        m_status = uint8_t(reply.at(1));
    return m_status;
}

// The buffer must have room for kSwoBlock bytes, as its size is not passed in. The count is 0
// whenever no data was taken.
int Coresight::swoRead(uint8_t *buffer, uint16_t &count)
{
    count = 0;
    QByteArray reply;
    const int exchanged = m_dap.exchange(QByteArray(1, char(SwoRead)), reply);
    reply.truncate(kSwoReplyLength);
    if (exchanged != 0 || reply.size() < kSwoHeader || uint8_t(reply.at(0)) != SwoRead) {
        m_status = Status::Failed;
        return m_status;
    }
    m_status = uint8_t(reply.at(1));
    // After an overflow the bytes that did arrive are still delivered, together with the overflow
    // status.
    if (m_status == 0 || m_status == Status::SwoOverflow) {
        // Only the bytes that arrived: the announced count is not trusted past them.
        const int announced = qFromLittleEndian<uint16_t>(reply.constData() + 2);
        const int held = int(reply.size()) - kSwoHeader;
        // If 100 bytes are announced in a reply of 54, only 50 follow the header, so at most 50
        // are copied.
        count = uint16_t(qMin(qMin(announced, held), kSwoBlock));
        memcpy(buffer, reply.constData() + kSwoHeader, count);
    }
    return m_status;
}

// Hands the caller's bytes straight to the link and returns its result; m_status is not touched.
int Coresight::rawCommand(const uint8_t *request, uint8_t *reply, uint16_t requestLength,
                          uint16_t replyLength)
{
    return m_dap.rawTransfer(request, reply, requestLength, replyLength);
}
