/*
 * Holds the parts AVR programming back ends share: the memory descriptor, progress counting, a
 * millisecond pause kept as a callable, and the check of the target supply. Progress is passed on
 * only once an updater has been set.
 */
#include "programminginterfaceavr.h"

#include "link/powercommands.h"
#include "logging.h"
#include "memorydescriptor.h"
#include "progressupdater.h"
#include "statustable.h"

#include <QThread>
#include <cstring>

ProgrammingInterfaceAvr::ProgrammingInterfaceAvr(QObject *parent, AvrMcuParameters *parameters)
    : QObject(parent)
    , m_powerCommands(PowerCommands::instance())
    , m_parameters(parameters)
    , m_sleep([](int ms) { QThread::msleep(ulong(ms)); })
{ }

ProgrammingInterfaceAvr::~ProgrammingInterfaceAvr() = default;

// Reports success without touching the supply, for back ends that do not override it.
int ProgrammingInterfaceAvr::powerCycleTarget()
{
    return 0;
}

void ProgrammingInterfaceAvr::createDescriptor()
{
    m_descriptor = QSharedPointer<MemoryDescriptor>::create();
}

void ProgrammingInterfaceAvr::addProgress(int bytes)
{
    if (m_progress)
        m_progress->addProgress(bytes);
}

// Both limits of the part's range are accepted. A failed read gives the same status as a voltage
// out of range, so an unknown supply counts as a wrong one.
int ProgrammingInterfaceAvr::checkTargetVoltage()
{
    uint8_t reading[PowerCommands::kVccReadingLength] = {};
    if (m_powerCommands->getVccReadings(reading) != 0) {
        qCWarning(coredllCategory, "Target voltage could not be read.");
        return Status::WrongTargetVoltage;
    }
    float volts = 0.0f;
    static_assert(sizeof volts == 4, "the reading carries a 32-bit float");
    // The float starts at byte 4 of the reading; copying its bytes avoids a misaligned access.
    std::memcpy(&volts, reading + 4, sizeof volts);
    if (volts < m_parameters->voltageMin || volts > m_parameters->voltageMax) {
        qCWarning(coredllCategory, "Target voltage %.2f V outside %.2f V to %.2f V", double(volts),
                  double(m_parameters->voltageMin), double(m_parameters->voltageMax));
        return Status::WrongTargetVoltage;
    }
    return 0;
}
