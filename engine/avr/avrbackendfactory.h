#pragma once

#include "base/brisktapcore_global.h"

#include <QObject>

class DebugInterfaceAvr;
class ProgrammingInterfaceAvr;
struct AvrMcuParameters;

// Which back ends an AVR target gets for the MCU's programming interface type and the "Protocol"
// option: programming 1 UPDI, 2 UPDI generation 2, 3 PDI, 4 ISP, 5 JTAG with protocol 9 else
// ISP, any other type UPDI; debugging 1 and 2 UPDI, 3 PDI, 4 debugWIRE, 5 JTAG, any other UPDI.
// A back end that is not built yet gives no object and status 251 (not implemented).
class BRISKTAP_CORE_EXPORT AvrBackEndFactory
{
public:
    enum class Programming { Updi, Updi2, Pdi, Isp, Jtag };
    enum class Debug { Updi, Pdi, DebugWire, Jtag };

    static Programming programmingFor(int interfaceType, int protocol);
    static Debug debugFor(int interfaceType);

    // The new back end, owned by `parent`; null with *status 251 when that kind is not built.
    static ProgrammingInterfaceAvr *createProgrammingInterface(int interfaceType, int protocol,
                                                               QObject *parent,
                                                               AvrMcuParameters *parameters,
                                                               int *status);
    // Null with *status 251 for a kind that is not built.
    static DebugInterfaceAvr *createDebugInterface(int interfaceType, AvrMcuParameters *parameters,
                                                   int *status);
};
