#pragma once

#include "base/brisktapcore_global.h"

#include <QByteArray>
#include <array>
#include <cstdint>

// The 64-byte descriptor a RAM flash algorithm image carries at file offset 0x500: sixteen
// little-endian words that say where the image goes in target RAM and how the host calls it.
struct BRISKTAP_CORE_EXPORT RamAlgorithmDescriptor
{
    static constexpr int kFileOffset = 0x500;
    static constexpr int kSize = 64;
    // The shortest image that holds a whole descriptor.
    static constexpr int kMinimumImageSize = kFileOffset + kSize;

    uint32_t loadAddress = 0; // 0x500: where the whole image is written
    uint32_t bufferAddress = 0; // 0x504: program data before each program command
    uint32_t entryPoint = 0; // 0x508: Thumb entry; the host sets bit 0
    uint32_t flashBase = 0; // 0x50C: the erase-chip argument
    uint32_t parameterBlockAddress = 0; // 0x510: the 16-byte parameter block
    uint32_t returnAddress = 0; // 0x514: the algorithm ends here
    uint32_t pageSize = 0; // 0x518: program unit in bytes
    uint32_t sectorSize = 0; // 0x51C: erase unit; 0xFFFFFFFF: no erase-chip arguments
    uint32_t valid = 0; // 0x520: non-zero when the image holds an algorithm
    std::array<uint32_t, 7> spare{}; // 0x524..0x53F: the RISC-V side reads 0x528

    static constexpr uint32_t kNoEraseChipArguments = 0xFFFFFFFF;
    // The spare word at 0x524 names a second RAM buffer; 0 (the usual value) names none. An
    // algorithm that names one takes the program data of every run from the RAM buffer word
    // (0x504) as it stands in target RAM when the run starts, so that the host can fill one
    // buffer while the algorithm programs from the other.
    static constexpr int kSecondBufferSpareWord = 0;
    uint32_t secondBufferAddress() const { return spare[kSecondBufferSpareWord]; }
    // Where the RAM buffer word lies in the loaded image.
    static constexpr uint32_t kBufferWordOffset = kFileOffset + 4;

    // The descriptor of an image; all words zero when the image is too short to hold one.
    static RamAlgorithmDescriptor fromImage(const QByteArray &image);
};
