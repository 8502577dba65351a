#include "targetaccesspic16.h"

#include "link/qforgedap.h"
#include "statustable.h"

TargetAccessPIC16::TargetAccessPIC16(const QString &mcuName, QObject *parent)
    : TargetAccessPIC(mcuName, TargetProtocol::PortIcsp, parent)
{ }

void TargetAccessPIC16::setConnectionOptions(TargetOptionsConnection *) { }

int TargetAccessPIC16::connectTarget(int, QVersionNumber)
{
    return Status::NotImplemented;
}

int TargetAccessPIC16::setClock()
{
    return Status::NotImplemented;
}

int TargetAccessPIC16::disconnectTarget()
{
    return Status::NotImplemented;
}

int TargetAccessPIC16::lockTargetInterface(bool)
{
    return Status::NotImplemented;
}

int TargetAccessPIC16::detectTarget(bool *recognized)
{
    if (recognized)
        *recognized = false;
    return Status::NotImplemented;
}

int TargetAccessPIC16::eraseChipBySector(MemoryManager *)
{
    return Status::NotImplemented;
}
