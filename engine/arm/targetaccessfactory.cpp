/*
 * Maps an architecture to a newly allocated family factory, which the caller must delete. The
 * three PIC architectures share one factory; an architecture without a factory gives null, so
 * callers must test the result.
 */
#include "targetaccessfactory.h"

#include "arm/targetarmfactory.h"
#include "avr/targetavrfactory.h"
#include "pic/targetpicfactory.h"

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
    case RISCV: // the RISC-V family is not built yet
    default:
        return nullptr;
    }
}
