/*
 * Fills one list row from a held probe's information block and turns a click on its button into a
 * signal. The row keeps its position but not the probe, so whoever receives the signal must look
 * the probe up in the same list the rows were built from. The texts are set once, in the
 * constructor, so changed device data needs a new row.
 */
#include "bootloaderitemwidget.h"

#include "bootloaderlistitem.h"
#include "ui_bootloaderitemwidget.h"

BootloaderItemWidget::BootloaderItemWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::BootloaderItemWidget)
{
    ui->setupUi(this);
}

BootloaderItemWidget::BootloaderItemWidget(QWidget *parent, const BootloaderListItem &device,
                                           int index_)
    : QWidget(parent)
    , ui(new Ui::BootloaderItemWidget)
    , index(index_)
{
    ui->setupUi(this);
    // The texts come from the probe's bootloader: shown as they are, never as markup.
    for (QLabel *label : {ui->label_deviceSerial, ui->label_currentFw, ui->label_currentHw})
        label->setTextFormat(Qt::PlainText);
    if (device.getInformation().isEmpty()) {
        ui->label_deviceSerial->clear();
        ui->label_currentFw->clear();
        ui->label_currentHw->clear();
    } else {
        ui->label_deviceSerial->setText(device.getSerialNumberText());
        ui->label_currentFw->setText(device.getFirmwareVersionText());
        ui->label_currentHw->setText(device.getHardwareVersionText());
    }
    // Shown counting from 1: index 0 reads "1.", while the signal and getIndex() still give 0.
    ui->label_deviceIndex->setText(QString::number(index + 1) + QLatin1Char('.'));
    // The row as a screen reader names it.
    setAccessibleName(QStringLiteral("Device %1 %2")
                              .arg(index + 1)
                              .arg(ui->label_deviceSerial->text())
                              .trimmed());
    ui->label_currentHw->hide();
    ui->label_currentHwTitle->hide();
}

BootloaderItemWidget::~BootloaderItemWidget()
{
    delete ui;
}

void BootloaderItemWidget::setSelected()
{
    // Marking the button from code does not emit clicked(), so this starts no update.
    ui->toolButton_usb->setChecked(true);
}

void BootloaderItemWidget::on_toolButton_usb_clicked()
{
    emit signalSelectDeviceToBoot(index, COMMUNICATION_USB_HID);
}
