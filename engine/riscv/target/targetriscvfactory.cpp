/*
 * Creates one parentless target access object per call; the caller owns it.
 */
#include "riscv/target/targetriscvfactory.h"

#include "riscv/target/targetaccessriscv.h"

TargetAccess *TargetRISCVFactory::create(QString, QString mcuName)
{
    return new TargetAccessRISCV(mcuName);
}
