/*
 * Shows the board supply, voltage reference and battery charger, and follows them from the board's
 * readings. The constructor sets up the control rows and measurement labels under the shared
 * output ids. Each reading then looks its widgets up by those ids, first writing the texts and
 * then the on/off states, which may empty a label again.
 */
#include "poweralderboardoutputswidget.h"

#include "poweralderboarddriver.h"
#include "powerboardtexts.h"
#include "powerconversions.h"
#include "powerswitchradiowidget.h"
#include "powerswitchwidget.h"

#include <QLabel>

using namespace PowerBoardTexts;
using namespace PowerOutputId;

PowerAlderboardOutputsWidget::PowerAlderboardOutputsWidget(QWidget *parent)
    : PowerOutputsWidget(parent)
{
    auto *supply = new PowerSwitchRadioWidget(
            this,
            {kBoardSupply, kBoardVoltageMessage, 1, QStringLiteral("V"),
             QStringLiteral("Set Voltage")},
            {QStringLiteral("3.3"), QStringLiteral("5.0")});
    addSwitchRow(QStringLiteral("Board Voltage:"), supply);
    PowerSwitchWidget *reference = addVoltageReferenceRow();
    PowerSwitchWidget *charger = addChargingCurrentRow();
    // Help menus and readings look these labels up by id, so they must be added before
    // measurementLabels is read.
    addMeasurement(kBoardSupply, kBoardVoltageLabel);
    addMeasurement(kChargingCurrent, kChargingCurrentLabel);
    enableMeasurements(true);
    addHelpMenu(supply, helpKeyword("board_voltage_rowanBoard"));
    addHelpMenu(measurementLabels.value(kBoardSupply), helpKeyword("measurement_rowanBoard"));
    addHelpMenu(charger, helpKeyword("charging_current_rowanBoard"));
    addHelpMenu(reference, helpKeyword("voltage_reference_rowanBoard"));
    addHelpMenu(measurementLabels.value(kChargingCurrent), helpKeyword("measurement_rowanBoard"));
}

void PowerAlderboardOutputsWidget::slotUpdateMonitoringData(QByteArray monitoringArray)
{
    // Byte 9 is the highest one read below, so a reading shorter than 10 bytes is dropped and the
    // page keeps what it showed.
    if (monitoringArray.size() < PowerAlderboardDriver::kReadingsLength)
        return;
    const float volts = PowerAlderboardDriver::convertBoardVoltageToFloat(
            PowerConversions::wordAt(monitoringArray, 2));
    const float reference = PowerAlderboardDriver::convertVtrefADCtoFloat(
            PowerConversions::wordAt(monitoringArray, 0));
    const bool highCurrent = monitoringArray.at(9) != 0;
    measurementLabels.value(kBoardSupply)->setText(measurementText(volts));
    measurementLabels.value(kChargingCurrent)
            ->setText(highCurrent ? QStringLiteral("500 (200)") : QStringLiteral("100"));
    // No measurement is added here for the reference, so its switch is set directly; a nonzero
    // code means on.
    controlRows.value(kVoltageReference)->slotSetSwitchState(reference != 0.0f);
    controlRows.value(kChargingCurrent)->setLastValueText(highCurrent ? kChargingHigh : kChargingLow);
    // Comes after the texts: with byte 8 zero and byte 9 set, "500 (200)" is written above and
    // then cleared here.
    setOutputState(kChargingCurrent, monitoringArray.at(8) != 0);
    setOutputState(kBoardSupply, monitoringArray.at(6) != 0);
}

void PowerAlderboardOutputsWidget::setOutputState(int outputId, bool on)
{
    controlRows.value(outputId)->slotSetSwitchState(on);
    QLabel *label = measurementLabels.value(outputId);
    if (!on)
        label->clear();
    label->setEnabled(on);
}
