#pragma once

#include "base/brisktapcore_global.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

// What ARM programming reads of the MCU information once, when a target object is built: the
// flash and RAM windows, the identity list, the flash algorithm's file and the sector texts.
// Numbers are hexadecimal texts in the packs unless said otherwise; an absent or unreadable number
// reads as 0.
struct BRISKTAP_CORE_EXPORT ArmProgrammingInfo
{
    QString vendor = QStringLiteral("Unknown"); // "Vendor"
    QString name; // "Name"
    uint32_t flashBase = 0; // "Base Addr"
    uint32_t flashSize = 0; // "Flash Size"
    uint32_t ramAddress = 0; // first entry of "RAM Addr"
    uint32_t ramSize = 0; // first entry of "RAM Size"
    QList<uint32_t> mcuIds; // "MCU_ID", for the families' identity checks
    QStringList unreadableMcuIds; // "MCU_ID" texts that are no hexadecimal number
    // The "Flash algorithm" file inside the pack directory; empty when the value is absent or
    // would leave that directory.
    QString algorithmPath;
    QStringList sectors; // "Sectors"
    int prerequisite = 0; // "Prerequisite", octal
    int unlockMode = 0; // "Unlock", decimal; 1: connect again after an unlock

    // Ends are one past the last byte; 64-bit so that a window at the top of the address space
    // does not wrap.
    uint64_t flashEnd() const { return uint64_t(flashBase) + flashSize; }
    uint64_t ramEnd() const { return uint64_t(ramAddress) + ramSize; }

    // Reads the MCU information currently loaded in McuInfo.
    static ArmProgrammingInfo fromMcuInfo();

    // Each text read as a hexadecimal number ("0x" allowed). A text that is none is left out of
    // the result and, when `unreadable` is given, listed there: read as 0 it would stand for an
    // identity the part never had.
    // One text of the MCU information as a hexadecimal number ("0x" allowed, white space
    // trimmed); false when it is none.
    static bool parseHex(const QString &text, uint32_t &value);
    static QList<uint32_t> parseHexList(const QStringList &texts,
                                        QStringList *unreadable = nullptr);
};
