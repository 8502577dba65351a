/*
 * Builds the Elmboard's two control rows and one measurement, then refreshes the charger part from
 * each reading that arrives.
 */
#include "powerelmboardoutputswidget.h"

#include "powerboardtexts.h"
#include "powerelmboarddriver.h"
#include "powerconversions.h"
#include "powerswitchradiowidget.h"
#include "powerswitchwidget.h"

#include <QLabel>

using namespace PowerBoardTexts;
using namespace PowerOutputId;

PowerElmboardOutputsWidget::PowerElmboardOutputsWidget(QWidget *parent)
    : PowerOutputsWidget(parent)
{
    PowerSwitchWidget *reference = addVoltageReferenceRow();
    PowerSwitchWidget *charger = addChargingCurrentRow();
    addMeasurement(kChargingCurrent, kChargingCurrentLabel);
    addHelpMenu(charger, helpKeyword("charging_current_elmBoard"));
    addHelpMenu(reference, helpKeyword("voltage_reference_elmBoard"));
}

// Uses bytes 2 (charger on) and 3 (high current) of the reading; a shorter array is dropped and
// the page keeps what it shows. Bytes 1, 0 give "100 mA" with the low setting.
void PowerElmboardOutputsWidget::slotUpdateMonitoringData(QByteArray dataArray)
{
    if (dataArray.size() < PowerElmboardDriver::kReadingsLength)
        return;
    const bool chargerOn = dataArray.at(2) != 0;
    const bool highCurrent = dataArray.at(3) != 0;
    // Neither lookup is tested for null, so the constructor must have made both entries under
    // kChargingCurrent.
    QLabel *label = measurementLabels.value(kChargingCurrent);
    PowerSwitchWidget *charger = controlRows.value(kChargingCurrent);
    label->setText(highCurrent ? QStringLiteral("500 mA") : QStringLiteral("100 mA"));
    charger->setLastValueText(highCurrent ? kChargingHigh : kChargingLow);
    charger->slotSetSwitchState(chargerOn);
    // With the charger off, the current text set above is taken away again.
    if (!chargerOn)
        label->clear();
    charger->setEnabled(chargerOn);
}
