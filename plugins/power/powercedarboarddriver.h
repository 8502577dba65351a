#pragma once

#include "powerdriver.h"

#include <QtGlobal>

// The Cedarboard (module type 8): fixed 3.3 V board supply and voltage reference.
// Its one page is the outputs page, fed by a 32-byte reading while the page is shown.
class PowerCedarboardDriver : public PowerDriver
{
    Q_OBJECT

public:
    static constexpr int kReadingsLength = 32;

    PowerCedarboardDriver();

    // Voltage reference: 16-bit code / 65535 x 3.3 x 2.
    static float convertVtrefADCtoFloat(quint16 code);
    // Programming voltage: 16-bit code / 65535 x 3.3 x 4.3.
    static float convertVppADCtoFloat(quint16 code);
    // The board's only supply code is 3 (3.3 V).
    static float convertBoardVoltageToFloat(quint16 code);
};
