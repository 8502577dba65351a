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
    auto *reference = new PowerSwitchWidget(
            this, {kVoltageReference, kVoltageReferenceMessage, 3, QStringLiteral("V"),
                   QStringLiteral("Set Voltage")});
    reference->setValueRange(2.048, 0.0, 4.096, 0.001);
    reference->setSwitchVisible(false);
    addSwitchRow(QStringLiteral("Voltage Reference:"), reference);
    auto *charger = new PowerSwitchRadioWidget(
            this,
            {kChargingCurrent, kChargingCurrentMessage, 0, QStringLiteral("mA"),
             QStringLiteral("Set Current")},
            chargingChoices());
    addSwitchRow(QStringLiteral("Charging Current:"), charger);
    measurementLabels.insert(kChargingCurrent, addMeasurementRow(kChargingCurrentLabel));
    addHelpMenu(charger, helpKeyword("charging_current_elmBoard"));
    addHelpMenu(reference, helpKeyword("voltage_reference_elmBoard"));
}

void PowerElmboardOutputsWidget::slotUpdateMonitoringData(QByteArray dataArray)
{
    if (dataArray.size() < PowerElmboardDriver::kReadingsLength)
        return;
    const bool chargerOn = dataArray.at(2) != 0;
    const bool highCurrent = dataArray.at(3) != 0;
    QLabel *label = measurementLabels.value(kChargingCurrent);
    PowerSwitchWidget *charger = controlRows.value(kChargingCurrent);
    label->setText(highCurrent ? QStringLiteral("500 mA") : QStringLiteral("100 mA"));
    charger->setLastValueText(highCurrent ? kChargingHigh : kChargingLow);
    charger->slotSetSwitchState(chargerOn);
    if (!chargerOn)
        label->clear();
    charger->setEnabled(chargerOn);
}
