#pragma once

#include <QByteArray>
#include <QMap>

// The short readings (power request 7) of the probe's own switched supply and of the development
// boards, built from the power module's state. Module types are those of group 2 of the hardware
// feature list: 1 Firboard (126 bytes, built by SimFirboardReading), 2 the probe's own supply, 3 Elmboard, 4/6/7/9 Alderboard, 5 Birchboard,
// 8 Cedarboard. Words are little endian.
class SimPowerBoards
{
public:
    struct Inputs
    {
        QMap<quint32, quint32> outputs;
        QMap<quint32, float> voltages;
        // Volts measured on the target supply (the supply model).
        float supplyVolts = 0.0f;
        // Programming voltage (Vpp) the module measures.
        float vppVolts = 0.0f;
        // Board voltage set by the Birchboard's jumper.
        float jumperVolts = 3.3f;
    };

    // Bytes of the reading of this module type; 0 when the type has no short reading here.
    static int readingLength(int moduleType);
    // The reading of the module type; empty when readingLength is 0.
    static QByteArray encode(int moduleType, const Inputs &inputs);
    // Group 2 of a hardware feature list (u32 total length, then group, length, bytes records)
    // when it holds exactly one byte, else -1.
    static int moduleTypeOf(const QByteArray &featureList);
    // The default feature list with group 2 holding the given module type.
    static QByteArray featureListWithModuleType(int moduleType);
};
