#include "targetriscvfactory.h"

#include "targetaccessriscv.h"

TargetAccess *TargetRISCVFactory::create(QString, QString mcuName)
{
    return new TargetAccessRISCV(mcuName);
}
