/*
 * Converts the parameter block to and from four consecutive little-endian 32-bit words, whatever
 * the host's byte order.
 */
#include "target/flashalgo/ramalgorithmparameters.h"

#include <QtEndian>

QByteArray RamAlgorithmParameters::toBytes() const
{
    QByteArray bytes(kSize, '\0');
    // Only the low byte of the command goes out: 0x104 is written as 04 00 00 00.
    qToLittleEndian<uint32_t>(command & 0xFF, bytes.data());
    qToLittleEndian<uint32_t>(argument1, bytes.data() + 4);
    qToLittleEndian<uint32_t>(argument2, bytes.data() + 8);
    qToLittleEndian<uint32_t>(result, bytes.data() + 12);
    return bytes;
}

bool RamAlgorithmParameters::fromBytes(const QByteArray &bytes, RamAlgorithmParameters &parameters)
{
    if (bytes.size() != kSize)
        return false;
    // The command word is taken whole, without the mask that toBytes applies.
    parameters.command = qFromLittleEndian<uint32_t>(bytes.constData());
    parameters.argument1 = qFromLittleEndian<uint32_t>(bytes.constData() + 4);
    parameters.argument2 = qFromLittleEndian<uint32_t>(bytes.constData() + 8);
    parameters.result = qFromLittleEndian<uint32_t>(bytes.constData() + 12);
    return true;
}
