#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>

// The Firboard power module's 126-byte reading (power request 7), built from the module's state
// and from measured values a test chooses. It is the inverse of the host's decoding: voltage
// words are round(V / 6.5536 x 4096) << 3, current words round(mA x 2) << 3 (0.5 mA steps).
class SimFirboardReading
{
public:
    static constexpr int kLength = 126;
    static constexpr int kMaxCodes = 15;
    static constexpr int kSockets = 5;

    // What the module measures; the switch states, the board voltage, Vtref, the current range
    // and the charging current come from the outputs instead.
    struct Measured
    {
        // Active conditions, repeated on every reading. More than 15 may be active: the count
        // says so, the code field holds the first 15.
        QList<quint16> statusCodes;
        float temperature = 25.0f;
        quint16 activeSources = 2; // bit 0 external, bit 1 USB, bit 2 battery
        float targetCurrentMa = 0.0f;
        float boardCurrentMa = 0.0f;
        float rail3V3Volts = 3.3f;
        float rail5VVolts = 5.0f;
        float socket3V3Ma[kSockets] = {};
        float socket5VMa[kSockets] = {};
        float usbVolts = 5.0f;
        float batteryVolts = 0.0f;
        float externalVolts = 0.0f;
        float usbAmps = 0.1f;
        float batteryAmps = 0.0f; // positive while discharging
        float externalAmps = 0.0f;
    };

    struct Outputs
    {
        QMap<quint32, quint32> outputs;
        QMap<quint32, float> voltages;
        bool highRange = false;
        quint16 batteryOptionMa = 0;
    };

    static QByteArray encode(const Measured &measured, const Outputs &outputs);
    static quint16 voltageWord(float volts);
    static quint16 currentWord(float milliamps);
};
