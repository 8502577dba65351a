#include "targetavrfactory.h"

#include "targetaccessavr.h"

TargetAccess *TargetAvrFactory::create(QString, QString mcuName)
{
    return new TargetAccessAVR(mcuName);
}
