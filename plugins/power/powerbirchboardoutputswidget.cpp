#include "powerbirchboardoutputswidget.h"

#include "powerbirchboarddriver.h"
#include "powerboardtexts.h"
#include "powerconversions.h"
#include "powerswitchradiowidget.h"
#include "powerswitchwidget.h"

#include <QLabel>

using namespace PowerBoardTexts;
using namespace PowerOutputId;

PowerBirchboardOutputsWidget::PowerBirchboardOutputsWidget(QWidget *parent)
    : PowerOutputsWidget(parent)
{
    auto *supply = new PowerSwitchWidget(
            this, {kBoardSupply, kBoardVoltageMessage, 1, QStringLiteral("V"),
                   QStringLiteral("Set Voltage")});
    supply->setButtonEnabled(false);
    supply->setButtonToolTip(
            QStringLiteral("Use onboard jumper J5 to configure board voltage."));
    addSwitchRow(QStringLiteral("Board Voltage:"), supply);
    measurementLabels.insert(kBoardSupply, addMeasurementRow(kBoardVoltageLabel));
    addHelpMenu(supply, helpKeyword("board_target_switch"));
    addHelpMenu(measurementLabels.value(kBoardSupply), helpKeyword("voltage"));
}

void PowerBirchboardOutputsWidget::slotUpdateMonitoringData(QByteArray dataArray)
{
    if (dataArray.size() < PowerBirchboardDriver::kReadingsLength)
        return;
    const float volts = PowerBirchboardDriver::convertBoardVoltageToFloat(
            PowerConversions::wordAt(dataArray, 0));
    controlRows.value(kBoardSupply)->slotSetSwitchState(dataArray.at(4) != 0);
    measurementLabels.value(kBoardSupply)->setText(measurementText(volts));
    enableMeasurements(true);
}
