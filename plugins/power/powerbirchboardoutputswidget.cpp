/*
 * Shows the Birchboard's supply switch and measured voltage, with the voltage button disabled.
 */
#include "powerbirchboardoutputswidget.h"

#include "powerbirchboarddriver.h"
#include "powerconversions.h"
#include "powerswitchwidget.h"

PowerBirchboardOutputsWidget::PowerBirchboardOutputsWidget(QWidget *parent)
    : PowerOutputsWidget(parent)
{
    // The voltage is set by a jumper on the board, not from here.
    PowerSwitchWidget *supply = addSwitchedSupplyRows();
    supply->setButtonEnabled(false);
    supply->setButtonToolTip(
            QStringLiteral("Use onboard jumper J5 to configure board voltage."));
}

void PowerBirchboardOutputsWidget::slotUpdateMonitoringData(QByteArray dataArray)
{
    // Byte 4 is read below, so a reading under 6 bytes is dropped whole and the page keeps its
    // last state.
    if (dataArray.size() < PowerBirchboardDriver::kReadingsLength)
        return;
    const float volts = PowerBirchboardDriver::convertBoardVoltageToFloat(
            PowerConversions::wordAt(dataArray, 0));
    // Any nonzero byte 4 counts as on.
    showSwitchedSupply(volts, dataArray.at(4) != 0);
}
