/*
 * Answers every int operation except setCommunication with the not-implemented status, without
 * using the transport. The three set-up calls store their pointers in protected members, where a
 * derived family finds them. Output arguments stay as the caller set them, except the flag of
 * detectTarget, so a caller has to look at the status before it reads one.
 */
#include "target/targetaccessnotimplemented.h"

#include "base/statustable.h"

TargetAccessNotImplemented::TargetAccessNotImplemented(QObject *parent)
    : TargetAccess(parent)
{ }

int TargetAccessNotImplemented::setCommunication(Communication *communication)
{
    // Only the pointer is kept, and a later call replaces it, as happens when the transport is
    // handed over again before an interface lock.
    m_communication = communication;
    // Success here lets the set-up go through, so the not-implemented status comes from the first
    // real operation instead.
    return Status::Success;
}

void TargetAccessNotImplemented::setConnectionOptions(TargetOptionsConnection *options)
{
    m_connectionOptions = options;
}

void TargetAccessNotImplemented::setMemorySelection(TargetMemorySelection *selection)
{
    m_memorySelection = selection;
}

int TargetAccessNotImplemented::connectTarget(int, QVersionNumber)
{
    return Status::NotImplemented;
}

int TargetAccessNotImplemented::setClock()
{
    return Status::NotImplemented;
}

int TargetAccessNotImplemented::disconnectTarget()
{
    return Status::NotImplemented;
}

int TargetAccessNotImplemented::lockTargetInterface(bool)
{
    return Status::NotImplemented;
}

// There is no status to return, so the request is dropped without a sign to the caller.
void TargetAccessNotImplemented::selectCore(uint8_t) { }

int TargetAccessNotImplemented::readMemory(uint32_t, uint8_t *, uint32_t, uint8_t)
{
    return Status::NotImplemented;
}

int TargetAccessNotImplemented::writeMemory(uint32_t, const uint8_t *, uint32_t, uint8_t)
{
    return Status::NotImplemented;
}

int TargetAccessNotImplemented::readCoreRegister(uint32_t, uint32_t *)
{
    return Status::NotImplemented;
}

int TargetAccessNotImplemented::readAllCoreRegisters(QList<uint32_t> &)
{
    return Status::NotImplemented;
}

int TargetAccessNotImplemented::writeCoreRegister(uint32_t, uint32_t)
{
    return Status::NotImplemented;
}

int TargetAccessNotImplemented::setBreakpoint(uint32_t, uint8_t, uint8_t, uint8_t)
{
    return Status::NotImplemented;
}

int TargetAccessNotImplemented::clearBreakpoint(uint32_t, uint8_t)
{
    return Status::NotImplemented;
}

int TargetAccessNotImplemented::clearAllBreakpoints()
{
    return Status::NotImplemented;
}

int TargetAccessNotImplemented::resetTarget(bool)
{
    return Status::NotImplemented;
}

int TargetAccessNotImplemented::unlockTarget()
{
    return Status::NotImplemented;
}

int TargetAccessNotImplemented::halt()
{
    return Status::NotImplemented;
}

int TargetAccessNotImplemented::isHalted(bool *)
{
    // The flag is not written, so a loop that polls it has to end on the status as well.
    return Status::NotImplemented;
}

int TargetAccessNotImplemented::run()
{
    return Status::NotImplemented;
}

int TargetAccessNotImplemented::step(uint8_t)
{
    return Status::NotImplemented;
}

int TargetAccessNotImplemented::getDebugId(uint16_t *)
{
    return Status::NotImplemented;
}

void TargetAccessNotImplemented::setPeripheralFreeze(bool) { }

int TargetAccessNotImplemented::getSwoData(uint8_t *, uint16_t *)
{
    // Neither the buffer nor the count is touched; the count still holds the caller's value.
    return Status::NotImplemented;
}

int TargetAccessNotImplemented::enableSwo(uint32_t)
{
    return Status::NotImplemented;
}

int TargetAccessNotImplemented::readChip(MemoryManager *)
{
    return Status::NotImplemented;
}

int TargetAccessNotImplemented::detectTarget(bool *recognized)
{
    // The pointer may be null. When it is given, the flag is cleared, so a caller that started it
    // at true does not take the part for recognized.
    if (recognized)
        *recognized = false;
    return Status::NotImplemented;
}

int TargetAccessNotImplemented::verifyChip(MemoryManager *, bool *, int)
{
    // The comparison result is left alone: a flag that was true before the call is still true
    // after it.
    return Status::NotImplemented;
}

int TargetAccessNotImplemented::writeChip(MemoryManager *, uint8_t)
{
    return Status::NotImplemented;
}

int TargetAccessNotImplemented::eraseChipMass()
{
    return Status::NotImplemented;
}

int TargetAccessNotImplemented::eraseChipBySector(MemoryManager *)
{
    return Status::NotImplemented;
}

int TargetAccessNotImplemented::checkChipBlank(bool *, uint8_t)
{
    return Status::NotImplemented;
}
