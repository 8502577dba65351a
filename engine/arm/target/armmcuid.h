#pragma once

#include "base/brisktapcore_global.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

class Coresight;

// The "MCU ID" object of the MCU information as the ARM vendor families read it: an identity
// register's address, the accepted value or values and the mask, each a hexadecimal text
// ("0x00" when absent). Renesas parts name themselves by text, kept as written.
struct BRISKTAP_CORE_EXPORT ArmMcuId
{
    bool present = false; // the MCU information has an "MCU ID" object
    bool hasMask = false;
    uint32_t address = 0;
    uint32_t mask = 0;
    // "value": one text, or a JSON array of texts; those that are no number are left out.
    QList<uint32_t> values;
    QString valueText;

    // Reads the MCU information loaded now.
    static ArmMcuId fromMcuInfo();

    // True when the word, masked, equals one of the values as written.
    bool matchesMasked(uint32_t word) const;
    // Why this identity may accept parts that are not the one described; empty when it does not.
    // A part is still accepted then, so the caller logs it as a warning.
    QString looseIdentityWarning() const;

    // Reads the word at the address; recognized when it matches (matchesMasked). Result: the
    // read's status.
    int detect(Coresight &coresight, bool *recognized) const;

    // One little-endian word of target memory through the current access port. Result: the
    // read's status; `word` is 0 when it failed.
    static int readWord(Coresight &coresight, uint32_t address, uint32_t &word);
};
