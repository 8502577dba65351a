/*
 * Provides the steps from which the concrete entries build their sequences. An entry first
 * measures the target supply, which also decides whether the probe may switch it, and then holds
 * the part in reset. Supply, Vpp, reset pulses and key follow in the order of each variant. Power
 * goes through the shared PowerCommands instance, while reset, pins and transfers need a protocol
 * set beforehand. The entered flag, raised by the hold, tells exit that there is something to
 * undo.
 */
#include "pic/entry/programmingentryinterface.h"

#include "link/commands/powercommands.h"
#include "link/protocol/protocolconfigureicsp.h"
#include "link/protocol/protocoltransfer1.h"
#include "link/protocol/qforgedap.h"
#include "base/firstfailure.h"
#include "base/lastproblem.h"
#include "base/logging.h"
#include "pic/common/picdelay.h"
#include "pic/common/picdeviceinfo.h"
#include "base/statustable.h"

#include <QtEndian>

#include <cstring>

namespace {
// A key travels as one request 4 of a 4-byte transfer.
constexpr uint8_t kWriteItem = 4;
constexpr uint8_t kKeyWidth = 4;
} // namespace

// deviceInfo is dereferenced at once and must not be null. The limits are copied here, so later
// changes to the device's voltages are not seen.
ProgrammingEntryInterface::ProgrammingEntryInterface(PicDeviceInfo *deviceInfo, QObject *parent)
    : QObject(parent)
    , m_power(PowerCommands::instance())
    , m_deviceInfo(deviceInfo)
{
    const PicVoltageInfo volts = deviceInfo->getVoltageInfo();
    m_minimumVolts = volts.minimum;
    m_maximumVolts = volts.maximum;
    m_vppVolts = volts.vppEntry;
}

void ProgrammingEntryInterface::configureIcsp(uint8_t a, uint8_t b, uint16_t c, uint16_t d,
                                              uint8_t e)
{
    // Without a protocol the configuration is dropped silently; the send that follows reports the
    // failure.
    if (!m_protocol)
        return;
    ProtocolConfigureIcsp configuration(a, b, c, d, e, 0);
    m_protocol->configure(configuration);
}

int ProgrammingEntryInterface::sendEntryKey()
{
    configureIcsp(0, 32, 4, 7, 1);
    return sendWord(kKeyWidth, kWriteItem, kKeyWord);
}

int ProgrammingEntryInterface::holdInReset()
{
    // Set before any output changes, so that exit also cleans up after an entry that failed
    // halfway.
    m_entered = true;
    int status = resetLine(1);
    PicDelay::wait(10);
    // The supply is cut only once reset is held. An external supply is left alone, and its 50 ms
    // wait is skipped.
    if (status == 0 && isProbePowered()) {
        status = switchSupply(false);
        PicDelay::wait(50);
    }
    return status;
}

int ProgrammingEntryInterface::sendKeySequence()
{
    return notAvailable("key sequence");
}

int ProgrammingEntryInterface::reenterProgrammingMode()
{
    return notAvailable("re-entry");
}

int ProgrammingEntryInterface::notAvailable(const char *operation)
{
    qCWarning(coreWarningCategory,
              "%s: the program-mode %s exists only for the Vdd-first entry "
              "types 3 to 5",
              metaObject()->className(), operation);
    // Nothing is sent to the part; callers see only this status and the warning.
    return Status::NotImplemented;
}

int ProgrammingEntryInterface::checkTargetVoltage()
{
    uint8_t reading[PowerCommands::kVccReadingLength] = {};
    if (m_power->getVccReadings(reading) != 0) {
        // Going on with an old reading could drive Vpp onto a part whose supply is unknown.
        qCWarning(coreWarningCategory, "The target supply could not be read");
        return Status::PowerVccReadingsFailed;
    }
    // Bytes 0 to 3 are the external-supply flag, bytes 4 to 7 a little-endian float. For example
    // 33 33 53 40 becomes 0x40533333, which is 3.3 V.
    m_externalSupply = qFromLittleEndian<uint32_t>(reading);
    const uint32_t bits = qFromLittleEndian<uint32_t>(reading + 4);
    // Copying the bits avoids reading an integer through a float pointer, which is undefined
    // behaviour.
    std::memcpy(&m_measuredVolts, &bits, sizeof m_measuredVolts);
    // Both limits are themselves allowed. The members already hold the new reading when this check
    // refuses it.
    if (m_measuredVolts < m_minimumVolts || m_measuredVolts > m_maximumVolts) {
        qCDebug(coredllCategory, "Target supply %.2f V is outside %.2f V to %.2f V",
                double(m_measuredVolts), double(m_minimumVolts), double(m_maximumVolts));
        LastProblem::set(LastProblem::targetVoltageOutside(m_measuredVolts, m_minimumVolts,
                                                           m_maximumVolts));
        return Status::WrongTargetVoltage;
    }
    return 0;
}

int ProgrammingEntryInterface::setOutput(uint8_t output, bool on, float volts)
{
    // Switching off ignores volts.
    if (!on)
        return m_power->switchPower(output, 0);
    const int voltage = m_power->setVoltage(output, volts);
    // The output is switched on even if setting its voltage failed; the voltage status is then the
    // one returned.
    return firstFailure(voltage, m_power->switchPower(output, 1));
}

int ProgrammingEntryInterface::exitSequence()
{
    // Vpp goes off before reset is released, so the part does not start with the programming
    // voltage on MCLR. Each step needs the one before it to succeed.
    int status = switchVpp(false);
    if (status == 0)
        status = resetLine(0);
    if (status == 0 && isProbePowered())
        status = switchSupply(true);
    return status;
}

int ProgrammingEntryInterface::commonEntry()
{
    const int voltage = checkTargetVoltage();
    if (voltage != 0)
        return voltage;
    // Reached only with a supply in range, so a refused target keeps its outputs and its entered
    // flag.
    return holdInReset();
}

void ProgrammingEntryInterface::powerUpProbeSupply(FirstFailure &first, int settleMs)
{
    // An external supply needs neither switching nor settling time.
    if (!isProbePowered())
        return;
    first(switchSupply(true));
    PicDelay::wait(settleMs);
}

void ProgrammingEntryInterface::keyInsideResetPulse(FirstFailure &first,
                                                    const std::function<int()> &sendKey)
{
    // Every step runs whatever failed before, so the part is released even when the key could not
    // be sent.
    first(resetLine(0));
    PicDelay::wait(30);
    first(resetLine(1));
    PicDelay::wait(2);
    first(sendKey());
    PicDelay::wait(2);
    first(resetLine(0));
}

// Level 1 holds the part in reset and 0 releases it.
int ProgrammingEntryInterface::resetLine(uint8_t level)
{
    // The cast gives null for a missing protocol as well as for one of another type, so both end
    // as Failed.
    auto *dap = qobject_cast<Qforgedap *>(m_protocol);
    return dap ? dap->resetTarget(level) : int(Status::Failed);
}

int ProgrammingEntryInterface::writePins(uint8_t a, uint8_t b, uint8_t c, uint32_t waitUs)
{
    auto *dap = qobject_cast<Qforgedap *>(m_protocol);
    return dap ? dap->writePins(a, b, c, waitUs) : int(Status::Failed);
}

int ProgrammingEntryInterface::switchSupply(bool on)
{
    return m_power->switchPower(kSupplyOutput, on ? 1 : 0);
}

int ProgrammingEntryInterface::switchVpp(bool on)
{
    return m_power->switchPower(kVppOutput, on ? 1 : 0);
}

int ProgrammingEntryInterface::sendWord(uint8_t width, uint8_t request, uint32_t value)
{
    if (!m_protocol)
        return Status::Failed;
    // The transfer is built for this one word; longer sequences build their own.
    auto transfer = makeProtocolTransfer1(0, width);
    transfer->addRequest(request, 0, value);
    return m_protocol->enqueue(transfer, true);
}
