/*
 * Answers the GDB server's adapter calls from a TargetScript that the test also holds, so a test
 * can set the target's state and see what was asked of it. The shared state is read and changed
 * under the script's mutex. Operations that call lostCall() do so before anything else: a
 * non-empty lostProbe turns them into E01 and logs them under a "lost:" name. The loss becomes a
 * session fault only once checkProbeAfterFailure() has run.
 */
#include "scriptedadaptergdb.h"

#include <QMutexLocker>

bool TargetScript::isHalted() const
{
    QMutexLocker lock(&mutex);
    return halted;
}

void TargetScript::setHalted(bool value)
{
    QMutexLocker lock(&mutex);
    halted = value;
}

int TargetScript::callCount(const QByteArray &operation) const
{
    // Counts exact names, so a call logged as "lost:step" does not count as "step".
    QMutexLocker lock(&mutex);
    return int(calls.count(operation));
}

QSet<uint32_t> TargetScript::breakpoints() const
{
    QMutexLocker lock(&mutex);
    return softwareBreakpoints + hardwareBreakpoints;
}

void TargetScript::closeGate()
{
    QMutexLocker lock(&mutex);
    gateClosed = true;
}

void TargetScript::openGate()
{
    QMutexLocker lock(&mutex);
    gateClosed = false;
    // Frees reads that saw the gate closed and are waiting or about to wait. Permits nobody takes
    // stay in the semaphore, so they also let reads through after a later closeGate().
    gate.release(1 << 20);
}

ScriptedAdapterGdb::ScriptedAdapterGdb(std::shared_ptr<TargetScript> script)
    : m_script(std::move(script))
{
}

// Touches the script without locking: the caller must already hold its mutex.
bool ScriptedAdapterGdb::lostCall(const QByteArray &operation)
{
    if (m_script->lostProbe.isEmpty())
        return false;
    m_script->calls << "lost:" + operation;
    return true;
}

// A resume that fails by resumeFails is still logged, but leaves the halted state as it was. A
// step is halted again by the time its reply is returned, while a resume runs on until halt() or
// setHalted(true).
QByteArray ScriptedAdapterGdb::run(const QByteArray &operation, bool haltsAtOnce)
{
    QMutexLocker lock(&m_script->mutex);
    if (lostCall(operation))
        return "E01";
    m_script->calls << operation;
    if (m_script->resumeFails)
        return "E01";
    m_script->halted = haltsAtOnce;
    return "NoAck";
}

QByteArray ScriptedAdapterGdb::resume()
{
    return run("resume", false);
}

QByteArray ScriptedAdapterGdb::step()
{
    return run("step", true);
}

QByteArray ScriptedAdapterGdb::halt()
{
    QMutexLocker lock(&m_script->mutex);
    if (lostCall("halt"))
        return "E01";
    m_script->calls << "halt";
    if (m_script->halted)
        return "T02";
    m_script->halted = true;
    return "T02";
}

QByteArray ScriptedAdapterGdb::stopStatus(bool reportHalt)
{
    QMutexLocker lock(&m_script->mutex);
    if (lostCall("stopStatus"))
        return "E01";
    m_script->calls << "stopStatus";
    // Asking does not clear the halt, so each further call with reportHalt gives S05 again until
    // the target is resumed.
    return reportHalt && m_script->halted ? "S05" : "OK";
}

QByteArray ScriptedAdapterGdb::readMemory(uint32_t address, uint32_t length)
{
    bool wait = false;
    {
        QMutexLocker lock(&m_script->mutex);
        if (lostCall("readMemory"))
            return "E01";
        m_script->calls << "readMemory";
        wait = m_script->gateClosed;
    }
    // Waits without the mutex, since openGate() needs it before it can release the gate. The call
    // is logged before the wait, so a test can see that a read is being held. The result is
    // ignored: after kGateMs the read goes on anyway.
    if (wait)
        m_script->gate.tryAcquire(1, TargetScript::kGateMs);
    QMutexLocker lock(&m_script->mutex);
    // Signed 64-bit arithmetic keeps an address below RAM from wrapping: 4 bytes below kRamBase
    // gives -4 and so E02. It also keeps offset + length from overflowing.
    const qint64 offset = qint64(address) - TargetScript::kRamBase;
    if (offset < 0 || offset + length > m_script->ram.size())
        return "E02";
    return m_script->ram.mid(int(offset), int(length)).toHex();
}

QByteArray ScriptedAdapterGdb::writeMemory(uint32_t address, uint32_t length,
                                           const QByteArray &data)
{
    QMutexLocker lock(&m_script->mutex);
    m_script->calls << "writeMemory";
    const qint64 offset = qint64(address) - TargetScript::kRamBase;
    // The data is raw bytes, not hex, and must be exactly as long as stated, so that the
    // replacement never changes the size of RAM.
    if (offset < 0 || offset + length > m_script->ram.size() || data.size() != qint64(length))
        return "E01";
    m_script->ram.replace(int(offset), int(length), data);
    return "OK";
}

QByteArray ScriptedAdapterGdb::setSoftwareBreakpoint(uint32_t address)
{
    QMutexLocker lock(&m_script->mutex);
    if (lostCall("setSoftwareBreakpoint"))
        return "E01";
    m_script->softwareBreakpoints.insert(address);
    return "OK";
}

QByteArray ScriptedAdapterGdb::clearSoftwareBreakpoint(uint32_t address)
{
    QMutexLocker lock(&m_script->mutex);
    // A set holds an address once however often it was inserted, so one clear removes it and a
    // second answers E01.
    return m_script->softwareBreakpoints.remove(address) ? "OK" : "E01";
}

QByteArray ScriptedAdapterGdb::setHardwareBreakpoint(uint32_t address)
{
    QMutexLocker lock(&m_script->mutex);
    if (lostCall("setHardwareBreakpoint"))
        return "E01";
    m_script->hardwareBreakpoints.insert(address);
    return "OK";
}

QByteArray ScriptedAdapterGdb::clearHardwareBreakpoint(uint32_t address)
{
    QMutexLocker lock(&m_script->mutex);
    return m_script->hardwareBreakpoints.remove(address) ? "OK" : "E01";
}

namespace {

// Register n holds n; there are 17.
QByteArray registerValue(uint8_t number)
{
    // Eight hex digits, lowest byte first: register 16 gives "10000000", and 17 gives E01.
    return number < 17 ? QByteArray::number(number, 16).rightJustified(2, '0') + "000000"
                       : QByteArray("E01");
}

} // namespace

QByteArray ScriptedAdapterGdb::readRegister(uint8_t number)
{
    QMutexLocker lock(&m_script->mutex);
    if (lostCall("readRegister"))
        return "E01";
    return registerValue(number);
}

QByteArray ScriptedAdapterGdb::readAllRegisters()
{
    {
        QMutexLocker lock(&m_script->mutex);
        if (lostCall("readAllRegisters"))
            return "E01";
    }
    // The values are fixed, so only the lost-probe check needs the lock. The reply is 17 times 8,
    // or 136, hex digits.
    QByteArray reply;
    for (uint8_t number = 0; number < 17; ++number)
        reply += registerValue(number);
    return reply;
}

// The fixed answers from here on leave the script alone: they are not logged, and they stay the
// same when the probe is lost.
QByteArray ScriptedAdapterGdb::eraseChip() { return "OK"; }
QByteArray ScriptedAdapterGdb::reset(bool) { return "OK"; }
QByteArray ScriptedAdapterGdb::memoryMap() { return kMemoryMap; }
QByteArray ScriptedAdapterGdb::writeRegister(const QByteArray &, const QByteArray &) { return "OK"; }
QByteArray ScriptedAdapterGdb::writeRegisters(const QByteArray &) { return "OK"; }
QString ScriptedAdapterGdb::targetDescription() { return QString::fromLatin1(kFeatures); }
QString ScriptedAdapterGdb::monitorCommand(const QString &command)
{
    // A reset succeeds, as the engine adapter's does on a target that answers.
    return command == QLatin1String("halt") || command == QLatin1String("reset")
            ? QStringLiteral("OK")
            : QStringLiteral("E01");
}
void ScriptedAdapterGdb::selectCore(uint8_t) {}
QByteArray ScriptedAdapterGdb::flashErase(uint32_t, uint32_t) { return "OK"; }
QByteArray ScriptedAdapterGdb::flashWrite(uint32_t, const QByteArray &) { return "OK"; }
QByteArray ScriptedAdapterGdb::flashDone() { return "OK"; }

QString ScriptedAdapterGdb::sessionFault() const
{
    QMutexLocker lock(&m_script->mutex);
    return m_script->fault;
}

bool ScriptedAdapterGdb::probeLost() const
{
    QMutexLocker lock(&m_script->mutex);
    // Without the check for an empty fault, a script with neither text set would compare equal and
    // count as lost. A fault with any other text is a session fault but not a lost probe.
    return !m_script->fault.isEmpty() && m_script->fault == m_script->lostProbe;
}

void ScriptedAdapterGdb::checkProbeAfterFailure()
{
    QMutexLocker lock(&m_script->mutex);
    m_script->calls << "checkProbe";
    if (!m_script->lostProbe.isEmpty())
        m_script->fault = m_script->lostProbe;
}
