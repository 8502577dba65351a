#pragma once

#include "poweroutputswidget.h"

// The outputs page of the probe's own target supply: board voltage 0.0 to 3.3 V and its switch.
class PowerBriskTapOutputsWidget : public PowerOutputsWidget
{
    Q_OBJECT

public:
    explicit PowerBriskTapOutputsWidget(QWidget *parent = nullptr);

public slots:
    void slotUpdateMonitoringData(QByteArray dataArray) override;
};
