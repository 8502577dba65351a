#pragma once

#include "base/brisktapcore_global.h"

#include <QObject>

class DebugInterfaceAvr;
class ProgrammingInterfaceAvr;
struct AvrMcuParameters;

// Which back ends an AVR target gets for the MCU's programming interface type and the "Protocol"
// option: programming 1 UPDI, 2 UPDI generation 2, 3 PDI, 4 ISP, 5 JTAG with protocol 9 else
// ISP, any other type UPDI; debugging 1 and 2 UPDI, 3 PDI, 4 debugWIRE, 5 JTAG, any other UPDI.
// Every kind has its back end; status 251 (not implemented) is left for a value outside the
// enums below.
class BRISKTAP_CORE_EXPORT AvrBackEndFactory
{
public:
    enum class Programming { Updi, Updi2, Pdi, Isp, Jtag };
    enum class Debug { Updi, Pdi, DebugWire, Jtag };

    static Programming programmingFor(int interfaceType, int protocol);
    static Debug debugFor(int interfaceType);

    // The new back end, owned by `parent`; *status 0.
    static ProgrammingInterfaceAvr *createProgrammingInterface(int interfaceType, int protocol,
                                                               QObject *parent,
                                                               AvrMcuParameters *parameters,
                                                               int *status);
    // The new back end, owned by the caller; *status 0.
    static DebugInterfaceAvr *createDebugInterface(int interfaceType, AvrMcuParameters *parameters,
                                                   int *status);
};
