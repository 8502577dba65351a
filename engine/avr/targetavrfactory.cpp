/*
 * Creates a parentless AVR target access; the caller must own it.
 */
#include "avr/targetavrfactory.h"

#include "avr/targetaccessavr.h"

TargetAccess *TargetAvrFactory::create(QString, QString mcuName)
{
    return new TargetAccessAVR(mcuName);
}
