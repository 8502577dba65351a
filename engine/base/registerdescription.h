#pragma once

#include "base/brisktapcore_global.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <cstdint>

// One register a part's register description lists: its name, the number the part's debugger
// knows it by and its address.
struct DescribedRegister
{
    QString name;
    uint8_t regNo = 0; // the number is kept in 8 bits
    uint32_t addr = 0;
};

// The registers of a register description (a JSON object whose "registers" array holds objects
// with "name", "regNo" and "addr"), in the file's order; absent members read as empty or 0.
BRISKTAP_CORE_EXPORT QList<DescribedRegister> describedRegisters(const QJsonObject &description);

// The registers of the current MCU's register description (its "Registers description" file);
// empty when the MCU names none or it cannot be read.
BRISKTAP_CORE_EXPORT QList<DescribedRegister> currentMcuDescribedRegisters();
