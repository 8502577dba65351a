#pragma once

#include "powerdriver.h"

#include <QtGlobal>

// The probe's own switched target supply (module type 2); also the fallback for an absent or
// unknown power module.
// Its one page is the outputs page, fed by a 6-byte reading while the page is shown.
class PowerBriskTapDriver : public PowerDriver
{
    Q_OBJECT

public:
    static constexpr int kReadingsLength = 6;

    PowerBriskTapDriver();

    // Target supply: 12-bit code / 4096 x 3.23 x 2.
    static float convertVoltageADCtoFloat(quint16 code);
    // Programming voltage: 12-bit code / 4096 x 3.23 x 4.3.
    static float convertVppVoltageADCtoFloat(quint16 code);
};
