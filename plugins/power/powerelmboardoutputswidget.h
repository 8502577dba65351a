#pragma once

#include "poweroutputswidget.h"

// The Elmboard's outputs page: voltage reference (value only) and the battery charger.
class PowerElmboardOutputsWidget : public PowerOutputsWidget
{
    Q_OBJECT

public:
    explicit PowerElmboardOutputsWidget(QWidget *parent = nullptr);

public slots:
    void slotUpdateMonitoringData(QByteArray dataArray) override;
};
