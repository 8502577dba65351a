#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// A target behind the probe that sees the power module's outputs: the target supply and the
// programming voltage reach its pins, and the supply reading measures it. The power module calls
// in under the probe core's lock; a listener must not call back into the core.
class SimPowerListener
{
public:
    virtual ~SimPowerListener() = default;

    virtual void outputSwitched(quint32 output, quint32 state) = 0;
    virtual void outputVoltageSet(quint32 output, float volts) = 0;
    // The 8-byte target-supply reading (u32 external-supply flag, f32 volts); nullopt makes the
    // module refuse the request (a failed reading).
    virtual std::optional<QByteArray> vccReading() = 0;
};
