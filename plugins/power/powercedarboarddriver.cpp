/*
 * Joins the board's outputs page to the common driver and turns raw codes into volts; the
 * conversions are static, so the page calls them without holding a driver.
 */
#include "powercedarboarddriver.h"

#include "powercedarboardoutputswidget.h"
#include "powerconversions.h"

PowerCedarboardDriver::PowerCedarboardDriver()
    : PowerDriver(nullptr)
{
    setObjectName(QStringLiteral("PowerCedarBoardDriver"));
    installOutputsPage(new PowerCedarBoardOutputsWidget(nullptr), kReadingsLength);
}

float PowerCedarboardDriver::convertVtrefADCtoFloat(quint16 code)
{
    return PowerConversions::doubled(code, PowerConversions::k16Bit, PowerConversions::kBoardReference);
}

float PowerCedarboardDriver::convertVppADCtoFloat(quint16 code)
{
    return PowerConversions::vppDivider(code, PowerConversions::k16Bit, PowerConversions::kBoardReference);
}

float PowerCedarboardDriver::convertBoardVoltageToFloat(quint16 code)
{
    // A code other than 3 reads as 0.0 V.
    return code == 3 ? 3.3f : 0.0f;
}
