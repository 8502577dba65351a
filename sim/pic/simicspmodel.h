#pragma once

#include <QStringList>
#include <QtGlobal>

#include <optional>

class SimPicMemory;

// What a part does with the ICSP command units the port hands it in program mode. The port has
// already checked the unit's framing against the shift-engine configuration; the model decodes
// the value (the probe's shift and start bits are the family's) and keeps the part's memories.
class SimIcspModel
{
public:
    virtual ~SimIcspModel() = default;

    // One command unit: its code, the value it carried (none for a bare command) and the unit's
    // width in bytes. Returns the reply item of a reading unit, framed as the wire carries it.
    // Decoded steps and refusals go to `events`.
    virtual quint32 command(quint8 code, std::optional<quint32> value, int width,
                            QStringList &events)
            = 0;
    // The part was held in reset while it stayed in program mode (high-voltage entry): its
    // address pointer starts again.
    virtual void resetPulse(QStringList &events) = 0;
    // Program mode ends: latched data and granted access are dropped.
    virtual void leaveProgramMode() = 0;
    // The part's memories, for tests to set up and look at.
    virtual SimPicMemory &memory() = 0;
};
