#pragma once

#include "halvanetypes.h"

#include <QWidget>

class BootloaderListItem;

namespace Ui {
class BootloaderItemWidget;
}

// One row of the firmware update page: the probe's number in the list, its serial number and its
// firmware version as its bootloader gave them, and the UPDATE FIRMWARE button.
class BootloaderItemWidget : public QWidget
{
    Q_OBJECT

public:
    explicit BootloaderItemWidget(QWidget *parent = nullptr);
    BootloaderItemWidget(QWidget *parent, const BootloaderListItem &device, int index);
    ~BootloaderItemWidget() override;

    void setSelected();
    int getIndex() const { return index; }

signals:
    void signalSelectDeviceToBoot(int index, COMMUNICATION_TYPE communication);

public slots:
    void on_toolButton_usb_clicked();

private:
    Ui::BootloaderItemWidget *ui;
    int index = -1;
};
