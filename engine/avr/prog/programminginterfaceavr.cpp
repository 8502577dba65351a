/*
 * Holds the steps that AVR programming back ends share: checking the target's supply voltage,
 * pulsing the reset line, choosing which fuses may be written and storing the result of a read.
 * The voltage check and the reset go through the probe, while the fuse choice depends on the
 * memory map that createDescriptor() makes. Failures come back as status codes, some with a log
 * line, and voltage problems are also recorded in LastProblem.
 */
#include "avr/prog/programminginterfaceavr.h"

#include "link/commands/powercommands.h"
#include "link/protocol/qforgedap.h"
#include "base/firstfailure.h"
#include "base/lastproblem.h"
#include "base/logging.h"
#include "base/memorybuffer.h"
#include "base/memorydescriptor.h"
#include "base/operationstop.h"
#include "base/progressupdater.h"
#include "base/statustable.h"

#include <QThread>
#include <cstring>

ProgrammingInterfaceAvr::ProgrammingInterfaceAvr(QObject *parent, AvrMcuParameters *parameters)
    : QObject(parent)
    , m_powerCommands(PowerCommands::instance())
    , m_parameters(parameters)
    , m_sleep([](int ms) { QThread::msleep(ulong(ms)); })
{ }

ProgrammingInterfaceAvr::~ProgrammingInterfaceAvr() = default;

int ProgrammingInterfaceAvr::powerCycleTarget()
{
    return 0;
}

// Until this has run there is no fuse mask, so writableFuses() returns an empty list and warns
// about a non-empty image.
void ProgrammingInterfaceAvr::createDescriptor()
{
    m_descriptor = QSharedPointer<MemoryDescriptor>::create();
}

void ProgrammingInterfaceAvr::addProgress(int bytes)
{
    if (m_progress)
        m_progress->addProgress(bytes);
}

int ProgrammingInterfaceAvr::checkTargetVoltage()
{
    float volts = 0.0f;
    if (!readTargetVolts(&volts)) {
        qCWarning(coredllCategory, "Target voltage could not be read.");
        LastProblem::set(QStringLiteral("the target voltage could not be read"));
        return Status::WrongTargetVoltage;
    }
    // Both limits are inclusive: a part rated 1.8 V to 5.5 V is accepted at exactly 5.5 V.
    if (volts < m_parameters->voltageMin || volts > m_parameters->voltageMax) {
        qCWarning(coredllCategory, "Target voltage %.2f V outside %.2f V to %.2f V", double(volts),
                  double(m_parameters->voltageMin), double(m_parameters->voltageMax));
        LastProblem::set(LastProblem::targetVoltageOutside(volts, m_parameters->voltageMin,
                                                           m_parameters->voltageMax));
        return Status::WrongTargetVoltage;
    }
    return 0;
}

int ProgrammingInterfaceAvr::pulseResetLine()
{
    static constexpr int kResetPulseMs = 10;
    auto *probe = qobject_cast<Qforgedap *>(m_protocol);
    if (!probe)
        return Status::Failed;
    const int high = probe->resetTarget(1);
    sleep(kResetPulseMs);
    // The release is an argument of the call, so it is also sent when driving the line high
    // returned a failure status.
    return firstFailure(high, probe->resetTarget(0));
}

bool ProgrammingInterfaceAvr::readTargetVolts(float *volts)
{
    uint8_t reading[PowerCommands::kVccReadingLength] = {};
    if (m_powerCommands->getVccReadings(reading) != 0)
        return false;
    static_assert(sizeof *volts == 4, "the reading carries a 32-bit float");
    // The float starts at byte 4 of the reading; memcpy avoids an unaligned access. On failure
    // *volts keeps the caller's value.
    std::memcpy(volts, reading + 4, sizeof *volts);
    return true;
}

QList<int> ProgrammingInterfaceAvr::writableFuses(const MemoryBuffer &buffer) const
{
    const QByteArray mask = m_descriptor ? m_descriptor->getConfigMaskUnused() : QByteArray();
    const int size = int(buffer.getData().size());
    if (size > mask.size())
        qCWarning(coredllCategory,
                  "CONFIG image of %d bytes is longer than the fuse mask of %d; the bytes past "
                  "it are not written",
                  size, int(mask.size()));
    QList<int> positions;
    // With mask 00 FF 00 and a four-byte image the result is 0 and 2: position 1 is masked, and
    // position 3 lies past the mask.
    for (int i = 0; i < qMin(size, int(mask.size())); ++i)
        if (uint8_t(mask.at(i)) != 0xFF)
            positions.append(i);
    return positions;
}

int ProgrammingInterfaceAvr::takeRead(MemoryBuffer *buffer, const QByteArray &bytes,
                                      uint32_t address)
{
    // The expected length must be taken before setData() replaces the contents. A short read still
    // leaves its bytes in the buffer.
    const int length = int(buffer->getData().size());
    buffer->setData(bytes);
    if (bytes.size() != length) {
        // A read the host's stop cut short is the stop's, which the operation reports.
        if (!OperationStop::isStopping())
            qCWarning(coredllCategory, "Read %d of %d bytes at 0x%X", int(bytes.size()), length,
                      address);
        return 1;
    }
    return 0;
}
