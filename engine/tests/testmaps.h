#pragma once

// Memory maps for the image tests, built as the engine builds them: MCU information written as a
// test pack, loaded through McuInfo, and read by MemoryDescriptor.

#include "memorydescriptor.h"
#include "testpacks.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSharedPointer>
#include <QTemporaryDir>

namespace TestMaps {

// An ARM part: CODE only, one byte per address, erased words 0xFFFFFFFF.
inline QJsonObject arm(const char *base, const char *flashSize)
{
    return {{"Architecture", "ARM"},
            {"Base Addr", base},
            {"Flash Size", flashSize},
            {"Empty word", "FFFFFFFF"}};
}

// A mid-range PIC with two bytes per address (14-bit words): program words from 0, user identity
// words at 0x8000 and configuration words at 0x8007 (byte 0x1000E). The masks cover the first
// configuration word only. Empty words repeat across 32 bits, as on every map narrower than 4
// bytes an address.
inline QJsonObject pic16()
{
    return {{"Architecture", "PIC"},
            {"Number of Bytes on Address", "2"},
            {"Flash Start Address", "0"},
            {"Flash Size", "8000"},
            {"User ID Address", "8000"},
            {"User Id Size (Bytes)", "8"},
            {"Config. Words Address", "8007"},
            {"Config. Words Size (Bytes)", "4"},
            {"ICD Executive Address", "F000"},
            {"Flash Memory Mask", "3FFF3FFF"},
            {"EEPROM Memory Mask", "00FF00FF"},
            {"Configuration Word Unused Mask", QJsonArray{"F00F"}},
            {"Configuration Word Default Mask", QJsonArray{"3FFF"}}};
}

// A PIC32 part whose configuration words live at the top of its boot flash, with an
// alternative copy lower down.
inline QJsonObject pic32()
{
    return {{"Architecture", "PIC32"},
            {"Number of Bytes on Address", "1"},
            {"Flash Start Address", "1D000000"},
            {"Flash Size", "1000"},
            {"Prog Boot Address", "1FC00000"},
            {"Prog Boot Size (Bytes)", "3000"},
            {"Config. Words Address", "1FC02FF0"},
            {"Config. Words Size (Bytes)", "10"},
            {"Alternative Cfg. Words Addr.", "1FC01FF0"},
            {"ICD Executive Address", "1FC00000"},
            {"Flash Memory Mask", "FFFFFFFF"},
            {"EEPROM Memory Mask", "FFFFFFFF"},
            {"Configuration Word Unused Mask",
             QJsonArray{"00", "00", "00", "00", "00", "00", "00", "00", "00", "00", "00", "00",
                        "00", "00", "00", "00"}},
            {"Configuration Word Default Mask",
             QJsonArray{"FF", "FF", "FF", "FF", "FF", "FF", "FF", "FF", "FF", "FF", "FF", "FF",
                        "FF", "FF", "FF", "FF"}}};
}

// Makes `information` the process's MCU information and builds its map; null when the pack could
// not be loaded.
inline QSharedPointer<MemoryDescriptor> build(const QTemporaryDir &packs, QJsonObject information)
{
    information.insert(QStringLiteral("Name"), QStringLiteral("IMAGETEST"));
    if (!TestPacks::loadInformation(packs.path(), information))
        return {};
    return QSharedPointer<MemoryDescriptor>::create();
}

} // namespace TestMaps
