#pragma once

#include <QtGlobal>

// One access port behind the simulated debug port.
class SimAccessPort
{
public:
    virtual ~SimAccessPort() = default;
    // reg is the AP register address (APBANKSEL:A[3:2]). False answers the transfer with a
    // fault.
    virtual bool read(quint8 reg, quint32 &value) = 0;
    virtual bool write(quint8 reg, quint32 value) = 0;
};
