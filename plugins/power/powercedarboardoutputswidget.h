#pragma once

#include "poweroutputswidget.h"

// The Cedarboard's outputs page: the fixed 3.3 V board supply's switch and the voltage reference.
class PowerCedarBoardOutputsWidget : public PowerOutputsWidget
{
    Q_OBJECT

public:
    explicit PowerCedarBoardOutputsWidget(QWidget *parent = nullptr);

public slots:
    void slotUpdateMonitoringData(QByteArray monitoringArray) override;
};
