#pragma once

#include "powerdriver.h"

#include <QtGlobal>

// The Elmboard (module type 3): battery charger and voltage reference.
// Its one page is the outputs page, fed by a 4-byte reading while the page is shown.
class PowerElmboardDriver : public PowerDriver
{
    Q_OBJECT

public:
    static constexpr int kReadingsLength = 4;

    PowerElmboardDriver();

    // Voltage reference: 16-bit code / 65535 x 3.3 x 2.
    static float convertVtrefADCtoFloat(quint16 code);
};
