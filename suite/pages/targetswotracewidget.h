#pragma once

#include <QWidget>

class HalvaneInterface;

// The SWO trace page of an ARM target: trace output received from the target.
class TargetSwoTraceWidget : public QWidget
{
    Q_OBJECT

public:
    TargetSwoTraceWidget(QWidget *parent, HalvaneInterface *engine);

private:
    HalvaneInterface *engine;
};
