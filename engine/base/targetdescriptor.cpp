/*
 * Holds the name of the selected MCU and the option sets that go with it. An update stores the
 * name, destroys the old sets, which save themselves as they go, and builds new ones from the MCU
 * information loaded at that moment. The sets are held by QPointer, so a destroyed set reads as
 * null here instead of dangling.
 */
#include "base/targetdescriptor.h"

#include "base/mcuinfo.h"
#include "base/targetoptionsconnectionarm.h"
#include "base/targetoptionsconnectionavr.h"
#include "base/targetoptionsconnectionpic.h"
#include "base/targetoptionsconnectionpic32.h"

TargetDescriptor::TargetDescriptor(QObject *parent, const QString &settingsFile)
    : QObject(parent)
    , m_settingsFile(settingsFile)
    , m_optionSegments(std::make_unique<TargetOptionSegments>())
{ }

TargetDescriptor::~TargetDescriptor()
{
    // Left to the QObject base, the child sets would be destroyed only after this class's own
    // members were gone.
    deleteOptionSets();
}

// Each option set saves its values to its settings group as it is destroyed.
void TargetDescriptor::deleteOptionSets()
{
    // Deleting null does nothing and each QPointer clears itself, so this may run before the first
    // update or twice in a row.
    delete m_connectionOptions.data();
    delete m_operationOptions.data();
    delete m_memorySelection.data();
}

void TargetDescriptor::updateDescriptor(QString mcuName)
{
    m_mcuName = mcuName;
    // The old sets must be gone before new ones are made: a set saves in its destructor and loads
    // in its constructor, so reselecting the same family picks up the values just saved.
    deleteOptionSets();

    m_memorySelection = new TargetMemorySelection(this, m_settingsFile);
    m_operationOptions = new TargetOptionsOperation(this, m_settingsFile);
    switch (McuInfo::getArchitecture()) {
    case ARM:
    case RISCV:
        m_connectionOptions = new TargetOptionsConnectionArm(this, m_settingsFile);
        break;
    case PIC:
    case dsPIC:
        m_connectionOptions = new TargetOptionsConnectionPic(this, m_settingsFile);
        break;
    case PIC32:
        m_connectionOptions = new TargetOptionsConnectionPic32(this, m_settingsFile);
        break;
    case AVR:
        m_connectionOptions = new TargetOptionsConnectionAvr(this, m_settingsFile);
        break;
    // The connection pointer stays null, as the deletion above left it.
    case UNKNOWN_ARCHITECTURE:
        break;
    }
}

void TargetDescriptor::keepStoredOptionValues()
{
    for (TargetOptions *options : std::initializer_list<TargetOptions *>{
                 m_connectionOptions.data(), m_operationOptions.data(), m_memorySelection.data()}) {
        // Null before the first update, and for the connection set of an unknown architecture.
        if (options)
            options->keepStoredValues();
    }
}

TargetOptionsConnection *TargetDescriptor::getConnectionOptions() const
{
    return m_connectionOptions.data();
}

TargetOptionsOperation *TargetDescriptor::getOperationOptions() const
{
    return m_operationOptions.data();
}

TargetMemorySelection *TargetDescriptor::getMemorySelection() const
{
    return m_memorySelection.data();
}

QString TargetDescriptor::getOptionsProblem() const
{
    for (const TargetOptions *options : std::initializer_list<const TargetOptions *>{
                 m_connectionOptions.data(), m_operationOptions.data(), m_memorySelection.data()}) {
        if (options && !options->readProblem().isEmpty())
            return options->readProblem();
    }
    return QString();
}

const QString &TargetDescriptor::getMcuName() const
{
    return m_mcuName;
}

TargetOptionSegments *TargetDescriptor::getOptionSegments() const
{
    return m_optionSegments.get();
}

uint8_t TargetDescriptor::getUnlockType() const
{
    return m_unlockType;
}
