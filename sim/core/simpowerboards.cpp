/*
 * Encodes the short readings of the board types from a snapshot of the module's state, and finds
 * or sets the module type in a hardware feature list. The length table and the encoder switch on
 * the same type numbers and have to agree, because the encoder writes at fixed offsets into a
 * buffer of the table's size.
 */
#include "simpowerboards.h"

#include "simfirboardreading.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {
constexpr quint32 kBoardSupply = 13;
constexpr quint32 kChargingCurrent = 16;
constexpr quint32 kVoltageReference = 17;
constexpr float kChargingHighChoice = 500.0f;

quint16 code(float volts, float fullScaleVolts, int fullScaleCode)
{
    // Half of full scale, such as 3.3 V of 6.6 V at 65535, gives 32767.5 and rounds up to 32768.
    // Negative volts become 0.
    const long rounded = std::lround(double(volts) * fullScaleCode / fullScaleVolts);
    return quint16(std::clamp<long>(rounded, 0, fullScaleCode));
}

void putWord(QByteArray &bytes, int offset, quint16 word)
{
    qToLittleEndian<quint16>(word, bytes.data() + offset);
}

quint16 vrefCode(const SimPowerBoards::Inputs &in)
{
    return code(in.voltages.value(kVoltageReference), 6.6f, 65535);
}

quint16 vppCode16(const SimPowerBoards::Inputs &in)
{
    return code(in.vppVolts, 14.19f, 65535);
}

// The board reports its supply setting as a code: 3 for 3.3 V, 5 for 5.0 V, 4 for anything else.
quint16 boardVoltageCode(float volts)
{
    // The tolerance absorbs float rounding: 3.32 V still reads as 3. An output without a set
    // voltage is 0 V and gives 4.
    if (std::fabs(volts - 3.3f) < 0.05f)
        return 3;
    if (std::fabs(volts - 5.0f) < 0.05f)
        return 5;
    return 4;
}

char state(const SimPowerBoards::Inputs &in, quint32 output)
{
    return in.outputs.value(output) ? 1 : 0;
}

char highChargingChoice(const SimPowerBoards::Inputs &in)
{
    // An exact comparison, so 499.9 does not count as the high choice.
    return in.voltages.value(kChargingCurrent) == kChargingHighChoice ? 1 : 0;
}
} // namespace

int SimPowerBoards::readingLength(int moduleType)
{
    switch (moduleType) {
    case 1:
        return SimFirboardReading::kLength;
    case 2:
    case 5:
        return 6;
    case 3:
        return 4;
    case 4:
    case 6:
    case 7:
    case 9:
        return 10;
    case 8:
        return 32;
    default:
        return 0;
    }
}

QByteArray SimPowerBoards::encode(int moduleType, const Inputs &in)
{
    // The buffer starts as zeros, so bytes a case leaves alone, such as byte 7 of types 4, 6, 7
    // and 9, are sent as 0. Type 1 has no case here; SimFirboardReading encodes it.
    QByteArray bytes(readingLength(moduleType), '\0');
    switch (moduleType) {
    case 2:
        putWord(bytes, 0, code(in.supplyVolts, 6.46f, 4095));
        putWord(bytes, 2, code(in.vppVolts, 13.889f, 4095));
        bytes[4] = state(in, kBoardSupply);
        break;
    case 3:
        putWord(bytes, 0, vrefCode(in));
        bytes[2] = state(in, kChargingCurrent);
        bytes[3] = highChargingChoice(in);
        break;
    case 4:
    case 6:
    case 7:
    case 9:
        putWord(bytes, 0, vrefCode(in));
        putWord(bytes, 2, boardVoltageCode(in.voltages.value(kBoardSupply)));
        putWord(bytes, 4, vppCode16(in));
        bytes[6] = state(in, kBoardSupply);
        bytes[8] = state(in, kChargingCurrent);
        bytes[9] = highChargingChoice(in);
        break;
    case 5:
        putWord(bytes, 0, code(in.jumperVolts, 6.6f, 65535));
        putWord(bytes, 2, vppCode16(in));
        bytes[4] = state(in, kBoardSupply);
        break;
    case 8:
        putWord(bytes, 0, vrefCode(in));
        // A fixed code, the one boardVoltageCode() gives for 3.3 V, whatever voltage is set.
        putWord(bytes, 2, 3);
        putWord(bytes, 4, vppCode16(in));
        bytes[6] = state(in, kBoardSupply);
        break;
    default:
        break;
    }
    return bytes;
}

int SimPowerBoards::moduleTypeOf(const QByteArray &featureList)
{
    int type = -1;
    int groups = 0;
    // The walk starts behind the u32 total length, which is not checked. In 0a000000 010101 020100
    // the records begin at 4 and 7, and group 2 holds the byte 0.
    for (int at = 4; at + 2 <= featureList.size();) {
        const quint8 group = quint8(featureList.at(at));
        const int length = quint8(featureList.at(at + 1));
        // A record that runs past the end stops the walk; what was found before it still counts.
        if (at + 2 + length > featureList.size())
            break;
        if (group == 2) {
            ++groups;
            type = length == 1 ? quint8(featureList.at(at + 2)) : -1;
        }
        at += 2 + length;
    }
    // No group 2, or more than one, gives -1, since the type would be missing or ambiguous.
    return groups == 1 ? type : -1;
}

QByteArray SimPowerBoards::featureListWithModuleType(int moduleType)
{
    QByteArray list = QByteArray::fromHex("0a000000010101020100");
    // Byte 9 is the single data byte of group 2 in this list.
    list[9] = char(quint8(moduleType));
    return list;
}
