/*
 * Answers NotImplemented for the target operations overridden here and ignores connection options.
 * The constructor gives the base class the MCU name and the 4-wire EJTAG port.
 */
#include "targetaccesspic32.h"

#include "link/qforgedap.h"
#include "statustable.h"

TargetAccessPIC32::TargetAccessPIC32(const QString &mcuName, QObject *parent)
    : TargetAccessPIC(mcuName, TargetProtocol::PortEjtag4Wire, parent)
{ }

void TargetAccessPIC32::setConnectionOptions(TargetOptionsConnection *) { }

int TargetAccessPIC32::connectTarget(int, QVersionNumber)
{
    return Status::NotImplemented;
}

int TargetAccessPIC32::setClock()
{
    return Status::NotImplemented;
}

int TargetAccessPIC32::disconnectTarget()
{
    return Status::NotImplemented;
}

int TargetAccessPIC32::lockTargetInterface(bool)
{
    return Status::NotImplemented;
}

int TargetAccessPIC32::detectTarget(bool *recognized)
{
    // The pointer may be null; otherwise the flag is cleared, so the caller doesn't read a stale
    // value.
    if (recognized)
        *recognized = false;
    return Status::NotImplemented;
}

int TargetAccessPIC32::eraseChipBySector(MemoryManager *)
{
    return Status::NotImplemented;
}
