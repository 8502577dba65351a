#include "powerbrisktapoutputswidget.h"

#include "powerboardtexts.h"
#include "powerbrisktapdriver.h"
#include "powerconversions.h"
#include "powerswitchradiowidget.h"
#include "powerswitchwidget.h"

#include <QLabel>

using namespace PowerBoardTexts;
using namespace PowerOutputId;

PowerBriskTapOutputsWidget::PowerBriskTapOutputsWidget(QWidget *parent)
    : PowerOutputsWidget(parent)
{
    auto *supply = new PowerSwitchWidget(
            this, {kBoardSupply, kBoardVoltageMessage, 1, QStringLiteral("V"),
                   QStringLiteral("Set Voltage")});
    supply->setValueRange(3.3, 0.0, 3.3, 0.1);
    addSwitchRow(QStringLiteral("Board Voltage:"), supply);
    measurementLabels.insert(kBoardSupply, addMeasurementRow(kBoardVoltageLabel));
    addHelpMenu(supply, helpKeyword("board_target_switch"));
    addHelpMenu(measurementLabels.value(kBoardSupply), helpKeyword("voltage"));
}

void PowerBriskTapOutputsWidget::slotUpdateMonitoringData(QByteArray dataArray)
{
    if (dataArray.size() < PowerBriskTapDriver::kReadingsLength)
        return;
    const float volts =
            PowerBriskTapDriver::convertVoltageADCtoFloat(PowerConversions::wordAt(dataArray, 0));
    controlRows.value(kBoardSupply)->slotSetSwitchState(dataArray.at(4) != 0);
    measurementLabels.value(kBoardSupply)->setText(measurementText(volts));
    enableMeasurements(true);
}
