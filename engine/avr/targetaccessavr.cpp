#include "targetaccessavr.h"

#include "statustable.h"

TargetAccessAVR::TargetAccessAVR(const QString &mcuName, QObject *parent)
    : TargetAccessNotImplemented(parent)
    , m_mcuName(mcuName)
{ }

int TargetAccessAVR::unlockTarget()
{
    return Status::Failed;
}

int TargetAccessAVR::eraseChipBySector(MemoryManager *)
{
    return Status::Failed;
}

int TargetAccessAVR::getSwoData(uint8_t *, uint16_t *)
{
    return Status::Failed;
}

int TargetAccessAVR::enableSwo(uint32_t)
{
    return Status::Failed;
}
