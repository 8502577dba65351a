/*
 * Builds the Birchboard's driver around its single outputs page and turns the raw codes of its
 * readings into volts.
 */
#include "powerbirchboarddriver.h"

#include "powerbirchboardoutputswidget.h"
#include "powerconversions.h"

PowerBirchboardDriver::PowerBirchboardDriver()
    : PowerDriver(nullptr)
{
    setObjectName(QStringLiteral("PowerBirchboardDriver"));
    installOutputsPage(new PowerBirchboardOutputsWidget(nullptr), kReadingsLength);
}

// Full scale, 65535, gives 6.6 V; about half of it gives 3.3 V.
float PowerBirchboardDriver::convertBoardVoltageToFloat(quint16 code)
{
    return PowerConversions::doubled(code, PowerConversions::k16Bit, PowerConversions::kBoardReference);
}

float PowerBirchboardDriver::convertVppADCtoFloat(quint16 code)
{
    return PowerConversions::vppDivider(code, PowerConversions::k16Bit, PowerConversions::kBoardReference);
}
