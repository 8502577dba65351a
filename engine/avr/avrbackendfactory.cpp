/*
 * Turns the MCU's interface type number into a kind of back end and then builds the object for
 * that kind. Programming and debugging are chosen separately, so one part can use different
 * interfaces for the two, and only the programming choice looks at the protocol option.
 */
#include "avr/avrbackendfactory.h"

#include "avr/debug/debuginterfacedebugwire.h"
#include "avr/debug/debuginterfacejtag.h"
#include "avr/debug/debuginterfacepdi.h"
#include "avr/debug/debuginterfaceupdi.h"
#include "avr/prog/programminginterface_jtag.h"
#include "avr/prog/programminginterface_pdi.h"
#include "avr/prog/programminginterface_updi.h"
#include "avr/prog/programminginterface_updi_2.h"
#include "avr/prog/programminginterfaceisp.h"
#include "base/statustable.h"

namespace {
constexpr int kProtocolJtag = 9;
} // namespace

AvrBackEndFactory::Programming AvrBackEndFactory::programmingFor(int interfaceType, int protocol)
{
    switch (interfaceType) {
    case 2:
        return Programming::Updi2;
    case 3:
        return Programming::Pdi;
    case 4:
        return Programming::Isp;
    // The one type where the protocol matters: protocol 9 gives JTAG, while any other value, such
    // as 0, gives ISP.
    case 5:
        return protocol == kProtocolJtag ? Programming::Jtag : Programming::Isp;
    // Type 1 lands here, and so does 0, the value AvrMcuParameters holds when the type is missing
    // or unreadable.
    default:
        return Programming::Updi;
    }
}

AvrBackEndFactory::Debug AvrBackEndFactory::debugFor(int interfaceType)
{
    // Type 2 has no case of its own: both UPDI generations share one debug back end, although
    // their programming back ends differ.
    switch (interfaceType) {
    case 3:
        return Debug::Pdi;
    case 4:
        return Debug::DebugWire;
    // This holds even when programmingFor() picked ISP for the same part, since the protocol is
    // not passed in.
    case 5:
        return Debug::Jtag;
    default:
        return Debug::Updi;
    }
}

ProgrammingInterfaceAvr *
AvrBackEndFactory::createProgrammingInterface(int interfaceType, int protocol, QObject *parent,
                                              AvrMcuParameters *parameters, int *status)
{
    *status = 0;
    // Without a default label, a compiler that checks enum switches can report a newly added kind
    // that has no case.
    switch (programmingFor(interfaceType, protocol)) {
    case Programming::Updi:
        return new ProgrammingInterface_UPDI(parent, parameters);
    case Programming::Updi2:
        return new ProgrammingInterface_UPDI_2(parent, parameters);
    case Programming::Pdi:
        return new ProgrammingInterface_PDI(parent, parameters);
    case Programming::Isp:
        return new ProgrammingInterfaceISP(parent, parameters);
    case Programming::Jtag:
        return new ProgrammingInterface_JTAG(parent, parameters);
    }
    *status = Status::NotImplemented;
    return nullptr;
}

DebugInterfaceAvr *AvrBackEndFactory::createDebugInterface(int interfaceType,
                                                           AvrMcuParameters *parameters,
                                                           int *status)
{
    *status = 0;
    switch (debugFor(interfaceType)) {
    case Debug::Updi:
        return new DebugInterfaceUpdi(parameters);
    case Debug::DebugWire:
        return new DebugInterfaceDebugwire(parameters);
    case Debug::Jtag:
        return new DebugInterfaceJtag(parameters);
    case Debug::Pdi:
        return new DebugInterfacePdi(parameters);
    default:
        break;
    }
    *status = Status::NotImplemented;
    return nullptr;
}
