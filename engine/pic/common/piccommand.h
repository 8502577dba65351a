#pragma once

#include "base/brisktapcore_global.h"

#include <QString>
#include <cstdint>

// One numbered command of a PIC's command-set file: the code the algorithms send to the part
// ("Value") and the time the part needs for it ("Timeout", microseconds), with the other fields
// of the file kept as read. An empty record has an empty name and text and every number 0.
struct BRISKTAP_CORE_EXPORT PicCommand
{
    QString name;
    uint8_t valueLength = 0;
    uint8_t value = 0;
    uint8_t payloadLength = 0;
    QString valueText;
    uint16_t timeout = 0;
};
