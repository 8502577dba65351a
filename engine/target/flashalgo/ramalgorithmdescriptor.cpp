/*
 * Copies the descriptor words out of an image in host byte order, leaving the judgement of their
 * values to FlashAlgorithm::validate().
 */
#include "target/flashalgo/ramalgorithmdescriptor.h"

#include <QtEndian>

RamAlgorithmDescriptor RamAlgorithmDescriptor::fromImage(const QByteArray &image)
{
    RamAlgorithmDescriptor d;
    if (image.size() < kMinimumImageSize)
        return d;
    const auto word = [&image](int index) {
        return qFromLittleEndian<uint32_t>(image.constData() + kFileOffset + 4 * index);
    };
    d.loadAddress = word(0);
    d.bufferAddress = word(1);
    d.entryPoint = word(2);
    d.flashBase = word(3);
    d.parameterBlockAddress = word(4);
    d.returnAddress = word(5);
    d.pageSize = word(6);
    d.sectorSize = word(7);
    d.valid = word(8);
    // The spare words follow the nine named ones, so spare[0] comes from 0x500 + 4 * 9 = 0x524.
    for (int i = 0; i < int(d.spare.size()); ++i)
        d.spare[size_t(i)] = word(9 + i);
    return d;
}
