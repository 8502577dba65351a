#pragma once

#include "powerdriver.h"

#include <QtGlobal>

// The Alderboard (module types 4, 6, 7, 9): board supply of 3.3 or 5.0 V, battery charger and
// voltage reference.
// Its one page is the outputs page, fed by a 10-byte reading while the page is shown.
class PowerAlderboardDriver : public PowerDriver
{
    Q_OBJECT

public:
    static constexpr int kReadingsLength = 10;

    PowerAlderboardDriver();

    // Voltage reference: 16-bit code / 65535 x 3.3 x 2.
    static float convertVtrefADCtoFloat(quint16 code);
    // Programming voltage: 16-bit code / 65535 x 3.3 x 4.3.
    static float convertVppADCtoFloat(quint16 code);
    // The board reports its supply setting as a code: 3 for 3.3 V, 5 for 5.0 V.
    static float convertBoardVoltageToFloat(quint16 code);
};
