#include "arm/target/targetaccessarm.h"

#include "arm/dap/coresight.h"
#include "base/statustable.h"
#include "base/targetoptionsconnection.h"
#include "base/targetoptionsconnectionarm.h"

namespace {

// The engine's connect modes: 0 as the options say, 1 with the core halted, 2 for debugging.
constexpr int kConnectForDebugging = 2;
// "Protocol" 1 is SWD; "Speed" is in Hz.
constexpr int kProtocolSwd = 1;

} // namespace

TargetAccessARM::TargetAccessARM()
    : m_description(ArmTargetDescription::fromMcuInformation())
    , m_coresight(std::make_unique<Coresight>(m_description))
{ }

TargetAccessARM::~TargetAccessARM() = default;

int TargetAccessARM::optionValue(int option, int fallback) const
{
    return m_connectionOptions ? m_connectionOptions->getIntValue(option) : fallback;
}

int TargetAccessARM::setCommunication(Communication *communication)
{
    m_coresight->setCommunication(communication);
    return Status::Success;
}

void TargetAccessARM::setConnectionOptions(TargetOptionsConnection *options)
{
    m_connectionOptions = qobject_cast<TargetOptionsConnectionArm *>(options);
}

void TargetAccessARM::setMemorySelection(TargetMemorySelection *) { }

int TargetAccessARM::connectTarget(int connectMode, QVersionNumber)
{
    m_coresight->setPort(uint32_t(optionValue(TargetOptionsConnection::PROTOCOL, kProtocolSwd)));
    m_coresight->setConnectUnderReset(optionValue(TargetOptionsConnection::CONNECTION, 0) != 0);
    m_coresight->setHaltOnConnect(optionValue(TargetOptionsConnection::HALT_ON_CONNECT, 0) != 0
                                  || connectMode != 0);
    const int status = m_coresight->connect();
    if (connectMode == kConnectForDebugging) {
        // The debugger starts from the reset vector; a failed reset leaves the core where the
        // connect halted it, which the debugger sees for itself.
        m_coresight->resetTarget(
                uint8_t(optionValue(TargetOptionsConnection::RESET_TYPE, Coresight::kResetHardware)),
                true);
    }
    return status;
}

int TargetAccessARM::setClock()
{
    return m_coresight->setClock(
            uint32_t(optionValue(TargetOptionsConnection::SPEED, Coresight::kInitialClockHz)));
}

int TargetAccessARM::disconnectTarget()
{
    return m_coresight->disconnect();
}

int TargetAccessARM::lockTargetInterface(bool lock)
{
    return m_coresight->lockTargetInterface(lock ? 1 : 0);
}

void TargetAccessARM::selectCore(uint8_t core)
{
    m_coresight->selectCore(core == 0xFF ? -1 : int(core));
}

int TargetAccessARM::readMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t)
{
    return m_coresight->readMemoryStatus(address, length, buffer);
}

int TargetAccessARM::writeMemory(uint32_t address, const uint8_t *data, uint32_t length, uint8_t)
{
    return m_coresight->writeMemoryStatus(address, length, data);
}

int TargetAccessARM::readCoreRegister(uint32_t reg, uint32_t *value)
{
    return m_coresight->readCoreRegister(int(reg), *value);
}

int TargetAccessARM::readAllCoreRegisters(QList<uint32_t> &values)
{
    // DCRSR register numbers 0 to 24, the set the probe's own command reads.
    constexpr int kRegisterSetSize = 25;
    QList<uint32_t> set;
    if (m_description->firmwareAcceleration) {
        const int status = m_coresight->readAllCoreRegistersFast(set);
        if (status != Status::Success)
            return status;
    }
    // The probe's reply may end before the set does (it is bounded by one packet): the
    // registers it did not carry are read one at a time, so the caller gets the whole set.
    set = set.mid(0, kRegisterSetSize);
    for (int reg = int(set.size()); reg < kRegisterSetSize; ++reg) {
        uint32_t value = 0;
        const int status = m_coresight->readCoreRegister(reg, value);
        if (status != Status::Success)
            return status;
        set << value;
    }
    values << set;
    return Status::Success;
}

int TargetAccessARM::writeCoreRegister(uint32_t reg, uint32_t value)
{
    return m_coresight->writeCoreRegisterStatus(int(reg), value);
}

int TargetAccessARM::setBreakpoint(uint32_t address, uint8_t, uint8_t, uint8_t type)
{
    return m_coresight->setBreakpoint(address, type);
}

int TargetAccessARM::clearBreakpoint(uint32_t address, uint8_t)
{
    return m_coresight->clearBreakpoint(address);
}

int TargetAccessARM::clearAllBreakpoints()
{
    return m_coresight->clearAllBreakpoints();
}

int TargetAccessARM::resetTarget(bool halt)
{
    return m_coresight->resetTarget(
            uint8_t(optionValue(TargetOptionsConnection::RESET_TYPE, Coresight::kResetHardware)),
            halt);
}

int TargetAccessARM::halt()
{
    return m_coresight->halt();
}

int TargetAccessARM::isHalted(bool *halted)
{
    *halted = m_coresight->isHalted();
    return Status::Success;
}

int TargetAccessARM::run()
{
    return m_coresight->run();
}

int TargetAccessARM::step(uint8_t steps)
{
    return m_coresight->step(steps != 0);
}

int TargetAccessARM::getDebugId(uint16_t *)
{
    return Status::NotImplemented;
}

void TargetAccessARM::setPeripheralFreeze(bool freeze)
{
    m_coresight->setPeripheralFreeze(freeze);
}

int TargetAccessARM::getSwoData(uint8_t *buffer, uint16_t *count)
{
    return m_coresight->swoRead(buffer, *count);
}

int TargetAccessARM::enableSwo(uint32_t baudRate)
{
    // DHCSR with the debug key and C_DEBUGEN: the trace runs while the core does.
    m_coresight->writeMemoryValue(Coresight::kDhcsr, Coresight::kDhcsrRun, 32);
    return m_coresight->swoEnable(baudRate);
}
