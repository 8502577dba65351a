#include "targetaccessfactory.h"

#include "arm/targetarmfactory.h"
#include "avr/targetavrfactory.h"
#include "pic/targetpicfactory.h"
#include "riscv/targetriscvfactory.h"

TargetAccessFactory::~TargetAccessFactory() = default;

TargetAccessFactory *TargetAccessFactory::createByArchitecture(TargetArchitecture architecture)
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
