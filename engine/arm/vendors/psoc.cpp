/*
 * Identifies and erases the chip by calls into its system ROM, started by writing an argument
 * register and then a request register. Detection has to come first: it parks the core in a RAM
 * loop, unlocks the ROM where needed and fills m_identity and m_family, and the mass erase then
 * picks its request by m_family without parking the core itself. Both go through waitSrom, which
 * polls until the request register is no longer busy.
 */
#include "arm/vendors/psoc.h"

#include "arm/target/armmcuid.h"
#include "arm/dap/coresight.h"
#include "arm/target/elapsedclock.h"
#include "link/protocol/dapexception.h"
#include "base/logging.h"
#include "base/mcuinfo.h"
#include "base/statustable.h"

#include <QtEndian>

namespace {

// Thumb "b ." : a branch to itself.
constexpr uint16_t kBranchToSelf = 0xE7FE;
constexpr uint8_t kFamily2 = 2;

uint32_t hexValue(const QString &key)
{
    uint32_t value = 0;
    ArmProgrammingInfo::parseHex(McuInfo::getValueString(key), value);
    return value;
}

// Eight digits, padded with zeros: 0x1A2B gives "0x00001a2b".
QString hex(uint32_t value)
{
    return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0'));
}

} // namespace

PSOC::PSOC(const QString &mcuName, const QString &vendor)
    : TargetProgrammingArm(mcuName, vendor)
{
    m_coresight->setIrLengths(QByteArray::fromHex("0405"));
    const ArmMcuId id = ArmMcuId::fromMcuInfo();
    m_value = id.values.value(0);
    m_mask = id.mask;
    const QString warning = id.looseIdentityWarning();
    if (!warning.isEmpty())
        qCWarning(coredllCategory).noquote() << mcuName + QStringLiteral(": ") + warning;
    m_sysarg = hexValue(QStringLiteral("cpuss_sysarg"));
    m_sysreq = hexValue(QStringLiteral("cpuss_sysreq"));
    // Has to precede loadAlgorithmFile: replacing the object afterwards would drop whatever had
    // been loaded into it.
    m_algorithm = FlashAlgorithm(kStackReserve);
    loadAlgorithmFile();
}

PSOC::~PSOC() = default;

int PSOC::writeWord(uint32_t address, uint32_t value)
{
    uint8_t bytes[4];
    qToLittleEndian(value, bytes);
    return m_coresight->writeMemoryStatus(address, sizeof bytes, bytes);
}

void PSOC::parkCore()
{
    m_coresight->halt();
    uint8_t loop[2];
    qToLittleEndian(kBranchToSelf, loop);
    m_coresight->writeMemoryStatus(m_info.ramAddress, sizeof loop, loop);
    uint32_t xpsr = 0;
    // A Cortex-M core executes Thumb code only, so with the Thumb bit clear it would fault on the
    // loop's first instruction. The other xPSR bits are written back as read.
    if (m_coresight->readCoreRegister(Coresight::kRegisterXpsr, xpsr) == 0)
        m_coresight->writeCoreRegisterStatus(Coresight::kRegisterXpsr,
                                             xpsr | Coresight::kXpsrThumb);
    m_coresight->writeCoreRegisterStatus(Coresight::kRegisterPc, m_info.ramAddress);
    m_coresight->writeCoreRegisterStatus(Coresight::kRegisterSp, uint32_t(m_info.ramEnd() - 4));
    uint32_t pc = 0;
    uint32_t sp = 0;
    m_coresight->readCoreRegister(Coresight::kRegisterPc, pc);
    m_coresight->readCoreRegister(Coresight::kRegisterSp, sp);
    qCDebug(coredllCategory).noquote() << "Read PC:" << hex(pc);
    qCDebug(coredllCategory).noquote() << "Read SP" << hex(sp);
    m_coresight->run();
}

// The register is read at least once, and the time limit is checked only after a busy reading.
// Leaving busy is not yet success: the top four bits of the argument register must also hold
// kSromSuccess.
bool PSOC::waitSrom()
{
    m_clock->restart();
    do {
        uint32_t request = 0;
        // A register that cannot be read will not become ready either.
        if (ArmMcuId::readWord(*m_coresight, m_sysreq, request) != 0)
            return false;
        if ((request & kSysreqBusy) == 0) {
            uint32_t argument = 0;
            return ArmMcuId::readWord(*m_coresight, m_sysarg, argument) == 0
                    && (argument >> 28) == kSromSuccess;
        }
    } while (m_clock->elapsedMs() < kSromLimitMs);
    qCDebug(coredllCategory).noquote() << "The system ROM stayed busy";
    return false;
}

// The argument goes first because the request write starts the call; if the argument cannot be
// written, no request is sent.
bool PSOC::sromCall(uint32_t argument, uint32_t request)
{
    if (writeWord(m_sysarg, argument) != 0 || writeWord(m_sysreq, request) != 0)
        return false;
    return waitSrom();
}

int PSOC::detectTarget(bool *recognized)
{
    parkCore();
    uint32_t kept = 0;
    // The bit is written and read back as a probe: the unlock call is made only where the bit
    // stays set. Its result is not needed here, as the silicon ID call decides.
    if (writeWord(kKeepRegister, kKeepBit) == 0
        && ArmMcuId::readWord(*m_coresight, kKeepRegister, kept) == 0 && (kept & kKeepBit) != 0)
        sromCall(kUnlockArgument, kUnlockRequest);

    // Cleared so that a failed call cannot leave the identity of an earlier detection.
    m_identity = 0;
    if (sromCall(kSiliconIdArgument, kSiliconIdRequest)) {
        uint32_t argument = 0;
        uint32_t request = 0;
        if (ArmMcuId::readWord(*m_coresight, m_sysarg, argument) == 0
            && ArmMcuId::readWord(*m_coresight, m_sysreq, request) == 0) {
            // The shift drops the upper half of the argument, status included. Argument 0xA1231A2B
            // with request 0x00002045 gives identity 0x1A2B0045 and family 2.
            m_identity = (argument << 16) | (request & 0xFF);
            m_family = uint8_t(request >> 12);
        }
    }
    qCDebug(coredllCategory).noquote() << "Read ID: " + hex(m_identity);
    *recognized = (m_identity & m_mask) == (m_value & m_mask);
    return Status::Success;
}

int PSOC::eraseChipMass()
{
    bool done = false;
    if (m_family == kFamily2) {
        done = sromCall(kFamily2EraseArgument, kFamily2EraseRequest);
    } else {
        // The erase takes its keys from a parameter block in SRAM; the three writes travel as
        // one batch.
        try {
            DapAccess &dap = m_coresight->dap();
            dap.setDeferred(true);
            dap.writeMem(kEraseAllParameters, kEraseAllKeys, 32);
            // For this call the argument register carries the address of the parameter block, so
            // the keys must be in SRAM before the request is written.
            dap.writeMem(m_sysarg, kEraseAllParameters, 32);
            dap.writeMem(m_sysreq, kEraseAllRequest, 32);
            done = dap.setDeferred(false) == 0 && waitSrom();
        } catch (const DapException &) {
            // Deferred mode is switched off after a failure too, or later accesses would still be
            // queued. That call can throw as well, hence the inner handler.
            try {
                m_coresight->dap().setDeferred(false);
            } catch (const DapException &) {
                // The link failed; nothing more to send.
            }
            done = false;
        }
    }
    return done ? Status::Success : Status::MassEraseFailed;
}

int PSOC::prepareAlgorithmLoad()
{
    return m_coresight->halt();
}
