/*
 * Shows a supply that can be switched but not adjusted, next to a switchable voltage reference.
 * The constructor registers the rows and the measurement label under their output ids, and each
 * reading then finds them again by the same ids.
 */
#include "powercedarboardoutputswidget.h"

#include "powerboardtexts.h"
#include "powercedarboarddriver.h"
#include "powerconversions.h"
#include "powerswitchradiowidget.h"
#include "powerswitchwidget.h"

#include <QLabel>

using namespace PowerBoardTexts;
using namespace PowerOutputId;

PowerCedarBoardOutputsWidget::PowerCedarBoardOutputsWidget(QWidget *parent)
    : PowerOutputsWidget(parent)
{
    // The supply is fixed: its dialog offers no choice and can only be closed.
    auto *supply = new PowerSwitchRadioWidget(
            this,
            {kBoardSupply, kFixedBoardVoltageMessage, 1, QStringLiteral("V"),
             QStringLiteral("Set Voltage")},
            {});
    addSwitchRow(QStringLiteral("Board Voltage:"), supply);
    PowerSwitchWidget *reference = addVoltageReferenceRow();
    addMeasurement(kBoardSupply, kBoardVoltageLabel);
    enableMeasurements(true);
    addHelpMenu(supply, helpKeyword("board_voltage_rowanBoard"));
    addHelpMenu(measurementLabels.value(kBoardSupply), helpKeyword("measurement_rowanBoard"));
    addHelpMenu(reference, helpKeyword("voltage_reference_rowanBoard"));
}

void PowerCedarBoardOutputsWidget::slotUpdateMonitoringData(QByteArray monitoringArray)
{
    // A short reading is dropped whole, before the byte offsets below are used.
    if (monitoringArray.size() < PowerCedarboardDriver::kReadingsLength)
        return;
    const float volts = PowerCedarboardDriver::convertBoardVoltageToFloat(
            PowerConversions::wordAt(monitoringArray, 2));
    const float reference = PowerCedarboardDriver::convertVtrefADCtoFloat(
            PowerConversions::wordAt(monitoringArray, 0));
    const bool on = monitoringArray.at(6) != 0;
    QLabel *label = measurementLabels.value(kBoardSupply);
    label->setText(measurementText(volts));
    // Only code 0 converts to exactly 0.0, so code 1, about 0.0001 V, already shows the reference
    // as on.
    controlRows.value(kVoltageReference)->slotSetSwitchState(reference != 0.0f);
    controlRows.value(kBoardSupply)->slotSetSwitchState(on);
    // Clearing comes after the text is set, so a supply that is off shows no voltage even when its
    // code is 3.
    if (!on)
        label->clear();
    label->setEnabled(on);
}
