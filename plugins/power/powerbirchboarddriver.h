#pragma once

#include "powerdriver.h"

#include <QtGlobal>

// The Birchboard (module type 5): board supply switched here, its voltage set by a jumper.
// Its one page is the outputs page, fed by a 6-byte reading while the page is shown.
class PowerBirchboardDriver : public PowerDriver
{
    Q_OBJECT

public:
    static constexpr int kReadingsLength = 6;

    PowerBirchboardDriver();

    // Board voltage: 16-bit code / 65535 x 3.3 x 2.
    static float convertBoardVoltageToFloat(quint16 code);
    // Programming voltage: 16-bit code / 65535 x 3.3 x 4.3.
    static float convertVppADCtoFloat(quint16 code);
};
