/*
 * Builds the Alderboard's driver around its single outputs page and turns the raw codes of its
 * readings into volts.
 */
#include "poweralderboarddriver.h"

#include "poweralderboardoutputswidget.h"
#include "powerconversions.h"

PowerAlderboardDriver::PowerAlderboardDriver()
    : PowerDriver(nullptr)
{
    setObjectName(QStringLiteral("PowerAlderboardDriver"));
    installOutputsPage(new PowerAlderboardOutputsWidget(nullptr), kReadingsLength);
}

float PowerAlderboardDriver::convertVtrefADCtoFloat(quint16 code)
{
    return PowerConversions::doubled(code, PowerConversions::k16Bit, PowerConversions::kBoardReference);
}

float PowerAlderboardDriver::convertVppADCtoFloat(quint16 code)
{
    return PowerConversions::vppDivider(code, PowerConversions::k16Bit, PowerConversions::kBoardReference);
}

// Any code other than 3 or 5 gives 0.0, so an unknown setting reads as 0 V.
float PowerAlderboardDriver::convertBoardVoltageToFloat(quint16 code)
{
    return code == 3 ? 3.3f : code == 5 ? 5.0f : 0.0f;
}
