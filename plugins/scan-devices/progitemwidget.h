#pragma once

#include "halvanetypes.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class ScanListItem;
class UtilsHelpContextMenu;

namespace Ui {
class ProgItemWidget;
}

// One row of the programmer page: the probe's number, name, serial number and address, and a
// button per link it answered over. A click on an unmarked button asks to select the probe over
// that link; a click on the marked one asks to deselect it (the button stays marked until the
// list is drawn again).
class ProgItemWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ProgItemWidget(QWidget *parent = nullptr);
    ProgItemWidget(QWidget *parent, const ScanListItem &item, int index);
    ~ProgItemWidget() override;

    void setSelectedInterface(COMMUNICATION_TYPE communication);
    COMMUNICATION_TYPE getSelectedInterface() const { return selectedInterface; }
    int getIndex() const { return index; }

signals:
    void SignalSelectNewInterface(int index, COMMUNICATION_TYPE communication);
    void SignalDeselectInterface();

public slots:
    void on_toolButton_usb_clicked();
    void on_toolButton_wifi_clicked();

private:
    void createHelpMenus();
    void linkClicked(COMMUNICATION_TYPE communication);

    Ui::ProgItemWidget *ui;
    int index = -1;
    bool hasUsbLink = false;
    bool hasWifiLink = false;
    COMMUNICATION_TYPE selectedInterface = COMMUNICATION_NONE;
    QList<QPointer<UtilsHelpContextMenu>> helpMenus;
};
