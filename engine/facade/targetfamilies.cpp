/*
 * Switches on the architecture and allocates a new factory on each call; PIC, PIC32 and dsPIC
 * share one factory class, so nothing here tells those three apart.
 */
#include "facade/targetfamilies.h"

#include "arm/target/targetarmfactory.h"
#include "avr/targetavrfactory.h"
#include "pic/common/targetpicfactory.h"
#include "riscv/target/targetriscvfactory.h"

TargetAccessFactory *createFamilyFactory(TargetArchitecture architecture)
{
    switch (architecture) {
    case ARM:
        return new TargetArmFactory;
    case PIC:
    case PIC32:
    case dsPIC:
        return new TargetPicFactory;
    case AVR:
        return new TargetAvrFactory;
    case RISCV:
        return new TargetRISCVFactory;
    default:
        return nullptr;
    }
}
