/*
 * Turns one control client's commands into calls of three helper objects that share the engine
 * pointer, and returns their reply bytes unchanged. The constructor hands the helpers functions
 * that ask the GDB adapter factory whether a debugger is attached, so a debugger coming or going
 * needs no new adapter here. Progress of target operations travels separately, as a relayed
 * signal.
 */
#include "adapters/adapterbrisktapprogutiltiy.h"

#include "adapters/adapterfactorygdb.h"
#include "control/brisktapcontrol.h"
#include "control/brisktapoptionshandler.h"
#include "control/brisktaptargetoperations.h"
#include "statustable.h"

namespace {

bool gdbSessionExists()
{
    return AdapterFactoryGdb::hasSession();
}

// Zero lets a command go on; any other value is the status a refused command answers. Being a
// function, it gives the state at the moment of the call, not that at construction.
int gdbRefusal()
{
    return gdbSessionExists() ? int(Status::TargetInterfaceInUse) : 0;
}

} // namespace

AdapterBrisktapProgUtiltiy::AdapterBrisktapProgUtiltiy(HalvaneInterface *engine, const QString &mcu,
                                                       QObject *parent)
    : AdapterInterfaceProgUtility(parent)
    , m_control(new BrisktapControl(engine))
    , m_operations(new BrisktapTargetOperations(engine, mcu))
    , m_options(new BrisktapOptionsHandler(engine, gdbSessionExists))
{
    m_control->setRefusal(gdbRefusal);
    m_operations->setRefusal(gdbRefusal);
    // Signal to signal: a listener connects to this adapter alone and need not know the helper.
    connect(m_operations, &BrisktapTargetOperations::signalProgress, this,
            &AdapterInterfaceProgUtility::signalOperationProgress);
}

AdapterBrisktapProgUtiltiy::~AdapterBrisktapProgUtiltiy()
{
    // The helpers were created without a parent, so they are deleted here; the engine they were
    // given is left alone.
    delete m_operations;
    delete m_options;
    delete m_control;
}

QByteArray AdapterBrisktapProgUtiltiy::scan(const QByteArray &parameters)
{
    return m_control->scan(parameters);
}

QByteArray AdapterBrisktapProgUtiltiy::selectDevice(const QByteArray &parameters)
{
    return m_control->selectDevice(parameters);
}

QByteArray AdapterBrisktapProgUtiltiy::ping(const QByteArray &parameters)
{
    return m_control->ping(parameters);
}

QByteArray AdapterBrisktapProgUtiltiy::authenticate(const QByteArray &parameters)
{
    return m_control->authenticate(parameters);
}

QByteArray AdapterBrisktapProgUtiltiy::setSecurity(const QByteArray &parameters)
{
    return m_control->setSecurity(parameters);
}

QByteArray AdapterBrisktapProgUtiltiy::getConfiguration()
{
    return m_control->getConfiguration();
}

QByteArray AdapterBrisktapProgUtiltiy::resetDevice()
{
    return m_control->resetDevice();
}

QByteArray AdapterBrisktapProgUtiltiy::setMcu(const QByteArray &parameters)
{
    return m_operations->setMcu(parameters);
}

QByteArray AdapterBrisktapProgUtiltiy::getAllOptions()
{
    return m_options->getAllOptions();
}

QByteArray AdapterBrisktapProgUtiltiy::setOptionValue(const QByteArray &parameters)
{
    return m_options->setOptionValue(parameters);
}

QByteArray AdapterBrisktapProgUtiltiy::getOptionValue(const QByteArray &parameters)
{
    return m_options->getOptionValue(parameters);
}

QByteArray AdapterBrisktapProgUtiltiy::programming(const QByteArray &parameters)
{
    // Programming is the helper's write, the one forwarded command whose name differs.
    return m_operations->write(parameters);
}

QByteArray AdapterBrisktapProgUtiltiy::erase(const QByteArray &parameters)
{
    return m_operations->erase(parameters);
}

QByteArray AdapterBrisktapProgUtiltiy::read(const QByteArray &parameters)
{
    return m_operations->read(parameters);
}

QByteArray AdapterBrisktapProgUtiltiy::blank(const QByteArray &parameters)
{
    return m_operations->blank(parameters);
}

QByteArray AdapterBrisktapProgUtiltiy::detect(const QByteArray &parameters)
{
    return m_operations->detect(parameters);
}

QByteArray AdapterBrisktapProgUtiltiy::serverExit()
{
    // Slots connected directly run before the reply is returned, so a receiver must not delete
    // this adapter from within its slot.
    emit signalExitRequested();
    return QByteArrayLiteral("OK");
}
