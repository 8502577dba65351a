/*
 * Builds either the list's title row or the row of one scanned probe, depending on the
 * constructor. Both link buttons lead to one handler, which only emits a request: the selection
 * itself is made by the receiver. The chosen link comes back through setSelectedInterface(), which
 * records it and marks its button. Nothing of the scan item is kept beyond the texts shown and the
 * two link flags.
 */
#include "progitemwidget.h"

#include "scanlistitem.h"
#include "ui_progitemwidget.h"
#include "utilshelpcontextmenu.h"

#include <QHostAddress>

ProgItemWidget::ProgItemWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::ProgItemWidget)
{
    ui->setupUi(this);
    // The title row uses the same labels as a probe row, and its index stays -1.
    ui->label_deviceIndex->setText(QStringLiteral("No."));
    ui->label_deviceName->setText(QStringLiteral("Device name"));
    ui->label_deviceSerial->setText(QStringLiteral("Serial number"));
    createHelpMenus();
}

ProgItemWidget::ProgItemWidget(QWidget *parent, const ScanListItem &item, int index_)
    : QWidget(parent)
    , ui(new Ui::ProgItemWidget)
    , index(index_)
{
    ui->setupUi(this);
    // The name and serial number come from the probe: shown as they are, never as markup.
    for (QLabel *label : {ui->label_deviceName, ui->label_deviceSerial, ui->label_ip})
        label->setTextFormat(Qt::PlainText);
    ui->label_deviceIndex->setText(QString::number(index + 1) + QLatin1Char('.'));
    ui->label_deviceName->setText(item.getDeviceName());
    ui->label_deviceSerial->setText(item.getSerialNumber());
    ui->label_deviceSerial->setToolTip(QStringLiteral("Serial number"));
    hasUsbLink = item.hasCommunicationType(COMMUNICATION_USB_HID);
    hasWifiLink = item.hasCommunicationType(COMMUNICATION_NETWORK);
    // The address is read only for a probe that answered over the network; a USB-only one shows
    // "None".
    ui->label_ip->setText(hasWifiLink ? QHostAddress(item.getIp()).toString()
                                      : QStringLiteral("None"));
    ui->toolButton_usb->setVisible(hasUsbLink);
    ui->toolButton_wifi->setVisible(hasWifiLink);
    // Both buttons start unmarked, whatever links exist; setSelectedInterface() marks the one in
    // use.
    ui->toolButton_usb->setChecked(false);
    ui->toolButton_wifi->setChecked(false);
    // The row and its link buttons as a screen reader names them: the probe, then the link.
    const QString probe = QStringLiteral("%1 %2")
                                  .arg(item.getDeviceName(), item.getSerialNumber())
                                  .trimmed();
    setAccessibleName(probe);
    ui->toolButton_usb->setAccessibleName(QStringLiteral("USB link of %1").arg(probe));
    ui->toolButton_wifi->setAccessibleName(QStringLiteral("Wi-Fi link of %1").arg(probe));
    createHelpMenus();
}

ProgItemWidget::~ProgItemWidget()
{
    // A QPointer turns null once its menu is destroyed elsewhere, so a menu is not deleted twice.
    // deleteLater() leaves the destruction to the event loop, in case a menu is still handling an
    // event.
    for (const QPointer<UtilsHelpContextMenu> &menu : std::as_const(helpMenus)) {
        if (menu)
            menu->deleteLater();
    }
    // Frees only the struct of pointers; the widgets themselves are children of this row and go
    // with it.
    delete ui;
}

void ProgItemWidget::createHelpMenus()
{
    helpMenus.append(new UtilsHelpContextMenu(
            ui->toolButton_usb, QStringLiteral("brisktap_suite.htm#usb_link_button")));
    helpMenus.append(new UtilsHelpContextMenu(
            ui->toolButton_wifi, QStringLiteral("brisktap_suite.htm#wifi_link_button")));
}

void ProgItemWidget::setSelectedInterface(COMMUNICATION_TYPE communication)
{
    selectedInterface = communication;
    QToolButton *button = communication == COMMUNICATION_USB_HID ? ui->toolButton_usb
            : communication == COMMUNICATION_NETWORK             ? ui->toolButton_wifi
                                                                 : nullptr;
    // Another value, such as COMMUNICATION_NONE, is still recorded above but marks no button.
    if (!button)
        return;
    button->setChecked(true);
    button->setToolTip(QStringLiteral("Deselect current interface"));
}

void ProgItemWidget::linkClicked(COMMUNICATION_TYPE communication)
{
    QToolButton *button
            = communication == COMMUNICATION_USB_HID ? ui->toolButton_usb : ui->toolButton_wifi;
    // A checkable button has already toggled when clicked() arrives, so checked here means it was
    // unmarked before the click.
    if (button->isChecked()) {
        emit SignalSelectNewInterface(index, communication);
    } else {
        // The click on a marked button has just unmarked it. The mark is put back before the
        // signal, so the receiver finds the row as it was drawn; setChecked() emits no clicked(),
        // so this does not run again.
        button->setChecked(true);
        emit SignalDeselectInterface();
    }
}

// setupUi() connects this slot by its name, on_<object>_<signal>; renaming it or the button would
// silently break the click.
void ProgItemWidget::on_toolButton_usb_clicked()
{
    linkClicked(COMMUNICATION_USB_HID);
}

void ProgItemWidget::on_toolButton_wifi_clicked()
{
    linkClicked(COMMUNICATION_NETWORK);
}
