#pragma once

#include <QtGlobal>

// Who drives a bus access: the debugger through the access port, or the simulated CPU. Some
// registers answer the two differently (the ITM lock applies to software only).
enum class SimBusMaster { Debugger, Cpu };

// A memory-mapped peripheral on the simulated bus. Addresses are absolute; sizes are 1, 2 or 4
// bytes, naturally aligned. A false result is a bus error.
class SimBusDevice
{
public:
    virtual ~SimBusDevice() = default;
    virtual bool read(quint32 address, int size, quint32 &value, SimBusMaster master) = 0;
    virtual bool write(quint32 address, int size, quint32 value, SimBusMaster master) = 0;
};
