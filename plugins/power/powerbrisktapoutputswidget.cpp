/*
 * Builds the supply row and turns each reading into a voltage and a switch state; a reading that
 * is too short leaves the page as it was.
 */
#include "powerbrisktapoutputswidget.h"

#include "powerbrisktapdriver.h"
#include "powerconversions.h"
#include "powerswitchwidget.h"

PowerBriskTapOutputsWidget::PowerBriskTapOutputsWidget(QWidget *parent)
    : PowerOutputsWidget(parent)
{
    addSwitchedSupplyRows()->setValueRange(3.3, 0.0, 3.3, 0.1);
}

void PowerBriskTapOutputsWidget::slotUpdateMonitoringData(QByteArray dataArray)
{
    if (dataArray.size() < PowerBriskTapDriver::kReadingsLength)
        return;
    // Code 2048 gives 2048 / 4096 x 3.23 x 2 = 3.23 V.
    const float volts =
            PowerBriskTapDriver::convertVoltageADCtoFloat(PowerConversions::wordAt(dataArray, 0));
    showSwitchedSupply(volts, dataArray.at(4) != 0);
}
