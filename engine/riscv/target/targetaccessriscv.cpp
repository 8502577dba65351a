/*
 * Connects the engine's target operations to a RISC-V part over three layers: the channel carries
 * probe commands, the debug module uses it for memory, registers and run control, and the
 * algorithm runner uses the debug module to work on the flash. Construction reads the part's
 * description and identity check; a communication object then has to be set before anything can
 * reach the probe. Most methods only forward and return the lower layer's status, while
 * connecting, identity check and read-back verify derive their arguments or result here.
 */
#include "riscv/target/targetaccessriscv.h"

#include "target/flashalgo/armprogramminginfo.h"
#include "link/protocol/qforgedap.h"
#include "base/logging.h"
#include "base/mcuinfo.h"
#include "base/memorybuffer.h"
#include "base/memorydescriptor.h"
#include "base/memorymanager.h"
#include "base/memorysection.h"
#include "base/progressupdater.h"
#include "riscv/target/ramalgorithminterface.h"
#include "riscv/dm/riscv_debugmodule.h"
#include "base/statustable.h"
#include "base/targetoptionsconnection.h"

#include <QJsonObject>
#include <QtEndian>
#include <algorithm>

namespace {

// Long operations report this many percentage steps.
constexpr int kProgressSteps = 8;
// The connect mode of the engine that connects for debugging.
constexpr int kConnectModeDebug = 2;

// A member of the "MCU ID" object as a hexadecimal number; "0x00" when absent.
uint32_t identityMember(const QJsonObject &object, const char *key, bool *present = nullptr)
{
    // The default text also stands in for a member that is not a JSON string, so a mask written as
    // the number 255 reads as 0.
    const QString text = object.value(QLatin1String(key)).toString(QStringLiteral("0x00"));
    uint32_t value = 0;
    const bool read = ArmProgrammingInfo::parseHex(text, value);
    // The default text parses as well, so a successful parse alone does not show that the member
    // exists.
    if (present)
        *present = read && object.contains(QLatin1String(key));
    return read ? value : 0;
}

} // namespace

// The initializers depend on the declaration order in the class: the debug module takes the
// channel, and the runner takes the debug module and the description. Moving a member in the
// header can hand a later one an object that is not built yet.
TargetAccessRISCV::TargetAccessRISCV(const QString &mcuName, QObject *parent)
    : TargetAccessNotImplemented(parent)
    , m_mcuName(mcuName)
    , m_channel(std::make_unique<Qforgedap>(TargetProtocol::PortRiscvJtag))
    , m_debugModule(std::make_unique<RiscV_DebugModule>(m_channel.get()))
    , m_description(RiscvTargetDescription::fromMcuInfo())
    , m_runner(new RamAlgorithmInterface(m_debugModule.get(), m_description, this))
    , m_progress(std::make_unique<ProgressUpdater>(kProgressSteps))
{
    // A direct connection passes each progress step on inside the call that raised it, so
    // listeners hear of it while the flash operation is still running.
    connect(m_progress.get(), &ProgressUpdater::signalUpdateProgress, this,
            &TargetAccess::signalProgress, Qt::DirectConnection);
    m_runner->setProgressUpdater(m_progress.get());
    readIdentityCheck();
}

// Defined here because the unique_ptr members need the complete types, which the header only
// declares. The runner is deleted later, with the QObject children, when the debug module and
// progress updater it points to are already gone; its destructor must not use them.
TargetAccessRISCV::~TargetAccessRISCV() = default;

QString TargetAccessRISCV::flashAlgorithmProblem() const
{
    // A local algorithm object keeps this check away from the one the runner holds. Validation
    // runs only after a successful load, and its return value is not needed because the answer is
    // taken from the object afterwards.
    FlashAlgorithm algorithm(RamAlgorithmInterface::kStackReserve);
    if (algorithm.load(m_description.algorithmFile) == Status::Success)
        algorithm.validate(m_description.ramStart, m_description.ramSize);
    return algorithm.unusableInPack(m_description.algorithmFile);
}

void TargetAccessRISCV::readIdentityCheck()
{
    // Without an "MCU ID" object this is empty, so address, value and mask all become 0 and the
    // warning below is logged.
    const QJsonObject object = McuInfo::getValue(QStringLiteral("MCU ID")).toObject();
    bool hasMask = false;
    m_identityAddress = identityMember(object, "address");
    m_identityValue = identityMember(object, "value");
    m_identityMask = identityMember(object, "mask", &hasMask);
    // A mask of 0 compares nothing: the check cannot tell this part from any other.
    if (!hasMask || m_identityMask == 0)
        qCWarning(coredllCategory).noquote()
                << QStringLiteral("The MCU ID of %1 has no mask: every part is recognized as it")
                           .arg(m_mcuName);
}

int TargetAccessRISCV::setCommunication(Communication *communication)
{
    TargetAccessNotImplemented::setCommunication(communication);
    m_channel->setCommunication(communication);
    return Status::Success;
}

int TargetAccessRISCV::connectTarget(int connectMode, QVersionNumber firmwareVersion)
{
    // Handed over before initialize, so the channel knows the probe's firmware version when the
    // connect sequence starts.
    m_channel->setFirmwareVersion(firmwareVersion);
    int connection = 0;
    int haltOnConnect = 0;
    if (m_connectionOptions) {
        connection = m_connectionOptions->getIntValue(TargetOptionsConnection::CONNECTION);
        haltOnConnect = m_connectionOptions->getIntValue(TargetOptionsConnection::HALT_ON_CONNECT);
    }
    // Options and mode can each ask for reset or halt, and neither can cancel the other. With both
    // options at 0, mode 0 gives neither, modes 1 and 3 give a halt only, and mode 2 gives both.
    // Missing options count as 0.
    const bool underReset = connection != 0 || connectMode == kConnectModeDebug;
    const bool haltAfterConnect = haltOnConnect != 0 || connectMode != 0;
    return m_debugModule->initialize(underReset, haltAfterConnect);
}

int TargetAccessRISCV::setClock()
{
    // Without connection options a speed of 0 is passed to the probe command.
    const int speed = m_connectionOptions
            ? m_connectionOptions->getIntValue(TargetOptionsConnection::SPEED)
            : 0;
    return m_channel->swjClock(uint32_t(speed));
}

int TargetAccessRISCV::disconnectTarget()
{
    return m_debugModule->disconnect();
}

int TargetAccessRISCV::lockTargetInterface(bool lock)
{
    return m_channel->command19(lock ? 1 : 0);
}

void TargetAccessRISCV::selectCore(uint8_t) { }

int TargetAccessRISCV::readMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t)
{
    return m_debugModule->readMemory(address, length, buffer);
}

int TargetAccessRISCV::writeMemory(uint32_t address, const uint8_t *data, uint32_t length, uint8_t)
{
    return m_debugModule->writeMemory(address, length, data);
}

int TargetAccessRISCV::readCoreRegister(uint32_t reg, uint32_t *value)
{
    // Abstract register numbers are 16 bits wide.
    if (reg > 0xFFFF)
        return Status::Failed;
    return m_debugModule->readRegister(uint16_t(reg), *value);
}

int TargetAccessRISCV::readAllCoreRegisters(QList<uint32_t> &values)
{
    return m_debugModule->readAllRegisters(values);
}

int TargetAccessRISCV::writeCoreRegister(uint32_t reg, uint32_t value)
{
    return m_debugModule->writeRegister(reg, value);
}

int TargetAccessRISCV::setBreakpoint(uint32_t address, uint8_t a, uint8_t b, uint8_t type)
{
    return m_debugModule->setBreakpoint(address, a, b, type);
}

int TargetAccessRISCV::clearBreakpoint(uint32_t address, uint8_t type)
{
    return m_debugModule->clearBreakpoint(address, type);
}

int TargetAccessRISCV::clearAllBreakpoints()
{
    return Status::Failed;
}

int TargetAccessRISCV::resetTarget(bool halt)
{
    return m_debugModule->resetTarget(halt);
}

int TargetAccessRISCV::halt()
{
    return m_debugModule->halt();
}

int TargetAccessRISCV::isHalted(bool *halted)
{
    return m_debugModule->isHalted(*halted);
}

int TargetAccessRISCV::run()
{
    return m_debugModule->run();
}

int TargetAccessRISCV::step(uint8_t steps)
{
    return m_debugModule->step(steps);
}

int TargetAccessRISCV::getDebugId(uint16_t *)
{
    return Status::Success;
}

void TargetAccessRISCV::setPeripheralFreeze(bool) { }

int TargetAccessRISCV::getSwoData(uint8_t *, uint16_t *)
{
    return Status::Failed;
}

int TargetAccessRISCV::enableSwo(uint32_t)
{
    return Status::Failed;
}

int TargetAccessRISCV::detectTarget(bool *recognized)
{
    uint8_t bytes[4] = {};
    // On a failed read *recognized keeps the caller's value, so the status has to be checked
    // first.
    const int status = m_debugModule->readMemory(m_identityAddress, sizeof bytes, bytes);
    if (status == Status::Success) {
        // The target's bytes are in little-endian order: 78 56 34 12 become 0x12345678. With mask
        // 0xFFF and value 0x678 both sides are 0x678 and the part is recognized. Masking the value
        // too keeps stray bits outside the mask from spoiling the match.
        const uint32_t word = qFromLittleEndian<uint32_t>(bytes);
        *recognized = (word & m_identityMask) == (m_identityValue & m_identityMask);
    }
    return status;
}

int TargetAccessRISCV::readChip(MemoryManager *image)
{
    // The percentages come from the callback and bypass the progress updater. They count within
    // one section, so they start again for each further section.
    return m_runner->readSections(image, [this](int percent) { emit signalProgress(percent); });
}

int TargetAccessRISCV::verifyChip(MemoryManager *image, bool *equal, int verifyType)
{
    if (verifyType == 0)
        return m_runner->verifyChip(image, equal, 0);
    const MemorySection *section = image->getSection(CODE);
    // The piece size follows the CODE section, not the length of the data: a section of 65536
    // bytes is compared in pieces of 65536 / 16 = 4096 bytes.
    const uint32_t sectionSize = section ? section->getSize() : 0;
    return m_runner->verifyByReadback(image, sectionSize / RamAlgorithmInterface::kReadParts,
                                      equal);
}

void TargetAccessRISCV::setAlgorithmTimeLimits(const AlgorithmTimeLimits &limits)
{
    m_runner->setAlgorithmTimeLimits(limits);
}

int TargetAccessRISCV::writeChip(MemoryManager *image, uint8_t)
{
    // The status is held back so that the final 100 goes out on failure too; an exception from the
    // runner skips that signal.
    const int status = m_runner->writeChip(image);
    emit signalProgress(100);
    return status;
}

int TargetAccessRISCV::eraseChipMass()
{
    return m_runner->eraseChipMass();
}

int TargetAccessRISCV::eraseChipBySector(MemoryManager *image)
{
    return m_runner->eraseChipBySector(image);
}

int TargetAccessRISCV::checkChipBlank(bool *blank, uint8_t mode)
{
    return m_runner->checkChipBlank(blank, mode);
}

int TargetAccessRISCV::unlockTarget()
{
    return m_runner->unlockTarget();
}
