/*
 * Encodes measured values and output states into one fixed-layout, little-endian reading. Each
 * quantity is first turned into a 16-bit word by one of a few scalings, which clamp instead of
 * wrapping, and then stored at its offset. Offsets that are not written stay 0.
 */
#include "simfirboardreading.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr quint32 kBoardSupply = 13;
constexpr quint32 kVoltageReference = 17;
constexpr int kSocket5VFirstOutput = 7;

void putWord(QByteArray &bytes, int offset, quint16 word)
{
    qToLittleEndian<quint16>(word, bytes.data() + offset);
}

quint16 scaled(double value, double fullScale)
{
    // With a full scale of 32, 5 V gives 5 x 65535 / 32, rounded to 10240.
    const long rounded = std::lround(value * 65535.0 / fullScale);
    return quint16(std::clamp<long>(rounded, 0, 65535));
}

// Thirteen significant bits above three zero bits, as the module's converters report them.
quint16 adcWord(double units)
{
    // The clamp comes before the shift, so the largest word is 8191 << 3 = 65528 and the low three
    // bits stay 0.
    const long rounded = std::lround(units);
    return quint16(std::clamp<long>(rounded, 0, 8191) << 3);
}
} // namespace

quint16 SimFirboardReading::voltageWord(float volts)
{
    // 5 V gives 3125 units and the word 25000.
    return adcWord(double(volts) / 6.5536 * 4096.0);
}

quint16 SimFirboardReading::currentWord(float milliamps)
{
    return adcWord(double(milliamps) * 2.0);
}

QByteArray SimFirboardReading::encode(const Measured &m, const Outputs &out)
{
    QByteArray bytes(kLength, '\0');
    // The count is the real number of conditions, while the loop stops after 15 codes; the last
    // one ends at 0x20, where the temperature begins.
    putWord(bytes, 0x00, quint16(m.statusCodes.size()));
    for (int i = 0; i < std::min<int>(int(m.statusCodes.size()), kMaxCodes); ++i)
        putWord(bytes, 0x02 + 2 * i, m.statusCodes.at(i));
    quint32 temperatureBits;
    std::memcpy(&temperatureBits, &m.temperature, sizeof temperatureBits);
    qToLittleEndian<quint32>(temperatureBits, bytes.data() + 0x20);
    putWord(bytes, 0x28, m.activeSources);
    // An output missing from the map reads as 0 and so counts as off, which also reports 0 V.
    const bool boardOn = out.outputs.value(kBoardSupply) != 0;
    putWord(bytes, 0x2A, voltageWord(boardOn ? out.voltages.value(kBoardSupply) : 0.0f));
    putWord(bytes, 0x2C, currentWord(m.targetCurrentMa));
    putWord(bytes, 0x2E, currentWord(m.boardCurrentMa));
    // Millivolts less one: 3.3 V is sent as 3299, and 0 V would give -1 but is clamped to 0.
    const long vtref = std::lround(double(out.voltages.value(kVoltageReference)) * 1000.0) - 1;
    putWord(bytes, 0x30, quint16(std::clamp<long>(vtref, 0, 65535)));
    putWord(bytes, 0x32, voltageWord(m.rail3V3Volts));
    putWord(bytes, 0x40, voltageWord(m.rail5VVolts));
    // Sockets count from 0 here but their outputs from 1: the 3.3 V switches are outputs 1 to 5,
    // the 5 V switches 7 to 11.
    for (int n = 0; n < kSockets; ++n) {
        putWord(bytes, 0x36 + 2 * n, currentWord(m.socket3V3Ma[n]));
        putWord(bytes, 0x44 + 2 * n, currentWord(m.socket5VMa[n]));
        putWord(bytes, 0x56 + 2 * n, out.outputs.value(quint32(n + 1)) ? 1 : 0);
        putWord(bytes, 0x62 + 2 * n, out.outputs.value(quint32(n + kSocket5VFirstOutput)) ? 1 : 0);
    }
    putWord(bytes, 0x4E, boardOn ? 1 : 0);
    putWord(bytes, 0x50, out.highRange ? 1 : 0);
    putWord(bytes, 0x6C, scaled(m.usbVolts, 32.0));
    putWord(bytes, 0x70, scaled(m.batteryVolts, 32.0));
    putWord(bytes, 0x72, scaled(m.externalVolts, 32.0));
    putWord(bytes, 0x74, scaled(m.usbAmps, 10.000000223517423));
    // Signed, unlike the other currents: 1 A reaches the upper limit 32767, and negative values
    // are stored in two's complement.
    const long battery = std::lround(double(m.batteryAmps) * 65535.0 / 1.999999970197678);
    putWord(bytes, 0x78, quint16(qint16(std::clamp<long>(battery, -32768, 32767))));
    putWord(bytes, 0x7A, scaled(m.externalAmps, 10.000000223517423));
    // Sent in whole steps of 60 mA with the remainder dropped: 500 becomes 8.
    putWord(bytes, 0x7C, quint16(out.batteryOptionMa / 60));
    return bytes;
}
