#pragma once

#include <QWidget>

class PowerInterface;
class ScanDeviceInterface;

// The updates page: where the suite, the probe's firmware and the power module are updated.
class UpdatesWidget : public QWidget
{
    Q_OBJECT

public:
    explicit UpdatesWidget(QWidget *parent);

    void setScanPlugin(ScanDeviceInterface *plugin) { scanPlugin = plugin; }
    void setPowerPlugin(PowerInterface *plugin) { powerPlugin = plugin; }

private:
    ScanDeviceInterface *scanPlugin = nullptr;
    PowerInterface *powerPlugin = nullptr;
};
