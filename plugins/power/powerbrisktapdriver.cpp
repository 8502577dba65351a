/*
 * Builds the driver around its outputs page and turns raw probe codes into volts.
 */
#include "powerbrisktapdriver.h"

#include "powerbrisktapoutputswidget.h"
#include "powerconversions.h"

PowerBriskTapDriver::PowerBriskTapDriver()
    : PowerDriver(nullptr)
{
    setObjectName(QStringLiteral("PowerBriskTapDriver"));
    installOutputsPage(new PowerBriskTapOutputsWidget(nullptr), kReadingsLength);
}

// Codes are scaled as 12-bit values against the probe reference, not by the 16-bit scale and board
// reference of the Alderboard and Birchboard drivers.
float PowerBriskTapDriver::convertVoltageADCtoFloat(quint16 code)
{
    return PowerConversions::doubled(code, PowerConversions::k12Bit, PowerConversions::kProbeReference);
}

float PowerBriskTapDriver::convertVppVoltageADCtoFloat(quint16 code)
{
    return PowerConversions::vppDivider(code, PowerConversions::k12Bit, PowerConversions::kProbeReference);
}
