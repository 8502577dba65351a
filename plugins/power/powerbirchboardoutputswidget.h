#pragma once

#include "poweroutputswidget.h"

// The Birchboard's outputs page: the board supply's switch; its voltage is set by a jumper.
class PowerBirchboardOutputsWidget : public PowerOutputsWidget
{
    Q_OBJECT

public:
    explicit PowerBirchboardOutputsWidget(QWidget *parent = nullptr);

public slots:
    void slotUpdateMonitoringData(QByteArray dataArray) override;
};
