/*
 * Turns one fixed-length reading into a TMonitoringData record and lists the status codes stored
 * at its start. The functions are static and share no state. decode and statusCodes each check the
 * length first, because the helper that fetches words from fixed offsets does no checking. The
 * converter helpers then scale the raw words, and statusTexts supplies the wording for the codes.
 */
#include "powerfirboardreading.h"

#include <QtEndian>

#include <cstring>

namespace {
// The caller must have checked the length. The highest offset used is 0x7C, which covers bytes 124
// and 125, the last two of the 126.
quint16 word(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

// 13 significant bits over the converter's full scale of 4096 counts at 2.048 V, scaled by the
// input divider (volts) or the sense amplifier (milliamps).
float converted(quint16 code, double scale)
{
    // The shift leaves 0 to 8191, so the fraction can reach almost 2. A word of 8000 gives 1000 /
    // 4096, which times 2.048 is 0.5: voltage makes 1.6 V of it and current 500 mA.
    const float fraction = float(code >> 3) * (1.0f / 4096.0f);
    return float(double(fraction) * 2.048 * scale);
}

float inputVolts(quint16 value)
{
    return float(value) * 32.0f / 65535.0f;
}

// Takes a double so that both unsigned words and the signed battery word fit. An unsigned 65535
// gives the full scale.
float inputAmps(double value, double fullScale)
{
    return float(value * fullScale / 65535.0);
}

constexpr double kInputCurrentFullScale = 10.000000223517423;
constexpr double kBatteryCurrentFullScale = 1.999999970197678;
} // namespace

float PowerFirboardReading::voltage(quint16 word)
{
    return converted(word, 3.2);
}

float PowerFirboardReading::current(quint16 word)
{
    return converted(word, 1000.0);
}

bool PowerFirboardReading::decode(const QByteArray &r, TMonitoringData *out)
{
    if (r.size() != kLength || !out)
        return false;
    // Filled locally and copied to out at the end, so the caller gets a whole record or none.
    TMonitoringData m;
    const quint32 temperatureBits = qFromLittleEndian<quint32>(r.constData() + 0x20);
    // Copies the bits rather than converting the number, so the four bytes are taken as a float.
    std::memcpy(&m.Temperature, &temperatureBits, sizeof m.Temperature);
    m.ActivePowerSources = word(r, 0x28);
    m.BoardVoltage = voltage(word(r, 0x2A));
    m.TargetCurrent = current(word(r, 0x2C));
    m.BoardCurrent = current(word(r, 0x2E));
    // The word counts thousandths from one upwards: 0 gives 0.001 V and 3299 gives 3.3 V.
    m.VtrefVoltage = float((double(word(r, 0x30)) + 1.0) * 0.001);
    m.Dockbus3V3Voltage = voltage(word(r, 0x32));
    m.Dockbus5VVoltage = voltage(word(r, 0x40));
    // The words of a group are two bytes apart. Index 2, the third socket, reads its currents at
    // 0x3A and 0x48 and its states at 0x5A and 0x66.
    for (int n = 0; n < TMonitoringData::kSockets; ++n) {
        m.Dockbus3V3Current[n] = current(word(r, 0x36 + 2 * n));
        m.Dockbus5VCurrent[n] = current(word(r, 0x44 + 2 * n));
        m.Dockbus3V3On[n] = word(r, 0x56 + 2 * n) != 0;
        m.Dockbus5VOn[n] = word(r, 0x62 + 2 * n) != 0;
    }
    m.BoardTargetPowerOn = word(r, 0x4E) != 0;
    m.TargetCurrentRangeHigh = word(r, 0x50) != 0;
    m.UsbVoltage = inputVolts(word(r, 0x6C));
    m.BatteryVoltage = inputVolts(word(r, 0x70));
    m.ExternalVoltage = inputVolts(word(r, 0x72));
    m.UsbCurrent = inputAmps(word(r, 0x74), kInputCurrentFullScale);
    // Read as signed, so this current can be negative: 0x8000 is -32768 and gives about -1.0.
    m.BatteryCurrent = inputAmps(qint16(word(r, 0x78)), kBatteryCurrentFullScale);
    m.ExternalCurrent = inputAmps(word(r, 0x7A), kInputCurrentFullScale);
    // Words up to 1092 fit the 16-bit result, as 1092 times 60 is 65520.
    m.ChargingCurrent = quint16(word(r, 0x7C) * 60);
    *out = m;
    return true;
}

QList<quint16> PowerFirboardReading::statusCodes(const QByteArray &reading)
{
    QList<quint16> codes;
    if (reading.size() != kLength)
        return codes;
    // The cap keeps a large count from reading past the codes: the fifteenth sits at offset 30,
    // directly before the temperature at 0x20.
    const int count = qMin<int>(word(reading, 0), kMaxStatusCodes);
    for (int i = 0; i < count; ++i)
        codes << word(reading, 2 + 2 * i);
    return codes;
}

QMap<quint16, QString> PowerFirboardReading::statusTexts()
{
    QMap<quint16, QString> texts{
            {0, QStringLiteral("Status OK")},
            {1, QStringLiteral("External power supply voltage under limit")},
            {2, QStringLiteral("External power supply voltage over limit")},
            {3, QStringLiteral("USB voltage under limit")},
            {4, QStringLiteral("USB voltage over limit")},
            {5, QStringLiteral("Battery voltage under limit")},
            {6, QStringLiteral("Battery voltage over limit")},
            {7, QStringLiteral("External power supply current under limit")},
            {8, QStringLiteral("External power supply current over limit")},
            {9, QStringLiteral("USB current under limit")},
            {10, QStringLiteral("USB current over limit")},
            {11, QStringLiteral("Battery current under limit")},
            {12, QStringLiteral("Battery current over limit")},
            {13, QStringLiteral("Temperature over limit")},
            {14, QStringLiteral("Current on the dockBus 3V3 rail over limit")},
            {20, QStringLiteral("Current on the dockBus 5V rail over limit")},
            {26, QStringLiteral("Voltage on the dockBus 3V3 rail over limit")},
            {27, QStringLiteral("Voltage on the dockBus 5V rail over limit")},
            {28, QStringLiteral("Voltage on the board over limit")},
            {29, QStringLiteral("Board overcurrent")},
            {30, QStringLiteral("MCU overcurrent")},
            {0xEEEE, QStringLiteral("Unknown error")},
    };
    // Fills the gaps left in the table above: 15 to 19, 21 to 25 and 31 to 35, plus the threshold
    // codes.
    for (int n = 1; n <= 5; ++n) {
        texts.insert(quint16(14 + n), QStringLiteral("dockBus %1 3V3 rail overcurrent").arg(n));
        texts.insert(quint16(20 + n), QStringLiteral("dockBus %1 5V rail overcurrent").arg(n));
        texts.insert(quint16(30 + n), QStringLiteral("I2C Timeout"));
        // The threshold codes are the socket overcurrent codes with bit 15 set.
        texts.insert(quint16(0x800E + n),
                     QStringLiteral("dockBus %1 3V3 rail current over threshold").arg(n));
        texts.insert(quint16(0x8014 + n),
                     QStringLiteral("dockBus %1 5V rail current over threshold").arg(n));
    }
    return texts;
}
