#pragma once

#include "poweroutputswidget.h"

// The Alderboard's outputs page: board supply (3.3 or 5.0 V), voltage reference and the battery
// charger.
class PowerAlderboardOutputsWidget : public PowerOutputsWidget
{
    Q_OBJECT

public:
    explicit PowerAlderboardOutputsWidget(QWidget *parent = nullptr);

public slots:
    void slotUpdateMonitoringData(QByteArray monitoringArray) override;

private:
    // Row n follows on; label n is emptied and disabled while off.
    void setOutputState(int outputId, bool on);
};
