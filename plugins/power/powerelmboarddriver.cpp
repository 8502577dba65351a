/*
 * Sets the Elmboard up with its outputs page and reading length, and converts its reference codes
 * to volts.
 */
#include "powerelmboarddriver.h"

#include "powerelmboardoutputswidget.h"
#include "powerconversions.h"

PowerElmboardDriver::PowerElmboardDriver()
    : PowerDriver(nullptr)
{
    setObjectName(QStringLiteral("PowerElmboardDriver"));
    installOutputsPage(new PowerElmboardOutputsWidget(nullptr), kReadingsLength);
}

// By the header's formula, code 0 gives 0 V and 65535 gives 6.6 V.
float PowerElmboardDriver::convertVtrefADCtoFloat(quint16 code)
{
    return PowerConversions::doubled(code, PowerConversions::k16Bit, PowerConversions::kBoardReference);
}
