/*
 * Picks the register map class by the architecture the engine reports at the moment of the call.
 * The choice is not revisited, so the engine must know its MCU first, and another architecture
 * needs a new map.
 */
#include "target/createcoreregisters.h"

#include "target/coreregistersarm.h"
#include "target/coreregistersavr.h"
#include "target/coreregistersdspic.h"
#include "target/coreregisterspic.h"
#include "target/coreregisterspic32.h"
#include "target/coreregistersriscv.h"
#include "halvaneinterface.h"
#include "registerdescription.h"

namespace brisktap {

std::unique_ptr<CoreRegisters> createCoreRegisters(HalvaneInterface *engine)
{
    switch (engine->GetArchitecture()) {
    // The debuggers of these families read the registers by the numbers of the part's own
    // register description.
    case PIC:
        return std::make_unique<CoreRegistersPic>(engine, currentMcuDescribedRegisters());
    case PIC32:
        // No description is passed, as this map's constructor holds fixed engine numbers.
        return std::make_unique<CoreRegistersPic32>(engine);
    case dsPIC:
        return std::make_unique<CoreRegistersDsPic>(engine, currentMcuDescribedRegisters());
    case RISCV:
        return std::make_unique<CoreRegistersRiscV>(engine);
    case AVR:
        return std::make_unique<CoreRegistersAvr>(engine, currentMcuDescribedRegisters());
    default:
        // An architecture without a case still gets a map, so the result is never null.
        return std::make_unique<CoreRegistersArm>(engine);
    }
}

} // namespace brisktap
