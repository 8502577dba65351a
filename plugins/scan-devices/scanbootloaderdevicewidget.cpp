#include "scanbootloaderdevicewidget.h"

#include "bootloaderdriver.h"
#include "bootloaderitemwidget.h"
#include "bootloaderlistitem.h"
#include "halvaneinterface.h"
#include "scaninterfaceoptions.h"
#include "scanprogdevicewidget.h"
#include "ui_scandevicewidget.h"
#include "utilsdialog.h"
#include "utilsdialogprocessing.h"
#include "utilshelpcontextmenu.h"
#include "link/records/tselecteddevice.h"

#include <QLabel>

#include <QListWidgetItem>
#include <QPropertyAnimation>
#include <QThread>
#include <QToolButton>

const QString ScanBootloaderDeviceWidget::kWaitingText = QStringLiteral(
        "Waiting for BRISKTAP to enter bootloader mode.\nPlease cycle power on your device.");
const QString ScanBootloaderDeviceWidget::kConfirmText = QStringLiteral(
        "BRISKTAP is in bootloader mode. Ready to start firmware update.\nPlease ensure that "
        "power supply stay stable during process.\n\nAre you sure you want to start BRISKTAP "
        "firmware update?\n");

const QString ScanBootloaderDeviceWidget::kDeselectedText = QStringLiteral(
        "The scan deselected %1, the selected device: select it again on the Scan List page "
        "once the update is done.");
const QString ScanBootloaderDeviceWidget::kNothingFoundText = QStringLiteral(
        "No device in bootloader mode was found.\nCycle power on your device while scanning.");

namespace {
constexpr int kTipAnimationMs = 200;

// The probe as the scan list names it: its name, else its serial number.
QString probeName(const TSelectedDevice &device)
{
    const QString name = QString::fromLatin1(
            device.deviceName, int(qstrnlen(device.deviceName, sizeof device.deviceName)));
    if (!name.isEmpty())
        return QLatin1Char('"') + name + QLatin1Char('"');
    return QString::fromLatin1(device.serialNumber,
                               int(qstrnlen(device.serialNumber, sizeof device.serialNumber)));
}
} // namespace

ScanBootloaderDeviceWidget::ScanBootloaderDeviceWidget(QWidget *parent, HalvaneInterface *engine_)
    : ScanDeviceWidget(parent, engine_)
{
    setObjectName(QStringLiteral("Update"));
    driverThread = new QThread;
    driverThread->setObjectName(QStringLiteral("Bootloader Driver Thread"));
    driver = new BootloaderDriver(engine, driverThread);
    driverThread->start(QThread::InheritPriority);
    connect(driver, &BootloaderDriver::signalIdle, this,
            &ScanBootloaderDeviceWidget::slotDriverIdle, Qt::QueuedConnection);

    // Only the scan list: probes are updated over USB alone.
    ui->tab_options->setEnabled(false);
    ui->tabWidget->tabBar()->hide();
    ui->label_versionInfo->setTextFormat(Qt::PlainText);
    ui->label_versionInfo->setText(QStringLiteral("Available Firmware Version: ")
                                   + driver->getAvailableFirmwareVersion());
    ui->label_tip->setText(QStringLiteral(
            "<html><head/><body><p>Click on <span style=\" font-weight:600;\">SCAN "
            "DEVICES</span> to scan and display all devices in bootloader mode. You must use USB "
            "interface to update BRISKTAP firmware.</p></body></html>"));
    scanProductId = kProductId;
    ui->label_scanInfo->setText(QString());
    tipHeight = ui->label_tip->sizeHint().height();
    animateTip(true);
    label_deselected = new QLabel(ui->tab_scanList);
    label_deselected->setObjectName(QStringLiteral("label_deselected"));
    label_deselected->setWordWrap(true);
    label_deselected->setAlignment(Qt::AlignCenter);
    label_deselected->hide();
    ui->verticalLayout_List->insertWidget(1, label_deselected);
    if (auto *source = dynamic_cast<QObject *>(engine))
        connect(source, SIGNAL(SignalSelectedDeviceExists(bool)), this,
                SLOT(slotSelectedDeviceExists(bool)));
    scanInterfaceOptions = new ScanInterfaceOptions(nullptr, false);
    helpMenus.append(new UtilsHelpContextMenu(ui->tab_scanList,
                                              QStringLiteral("brisktap_suite.htm#brisktap_tab")));
    createHelpMenus();
}

ScanBootloaderDeviceWidget::~ScanBootloaderDeviceWidget()
{
    for (const QPointer<UtilsHelpContextMenu> &menu : std::as_const(helpMenus)) {
        if (menu)
            menu->deleteLater();
    }
    // The scans hand their probes to the driver: they end first.
    stopScans();
    driverThread->quit();
    driverThread->wait();
    delete driver;
    delete driverThread;
}

void ScanBootloaderDeviceWidget::animateTip(bool show)
{
    QLabel *tip = ui->label_tip;
    auto *animation = new QPropertyAnimation(tip, "maximumHeight", tip);
    animation->setDuration(kTipAnimationMs);
    animation->setStartValue(tip->maximumHeight());
    animation->setEndValue(show ? tipHeight : 0);
    if (show)
        tip->show();
    else
        connect(animation, &QPropertyAnimation::finished, tip, &QWidget::hide);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ScanBootloaderDeviceWidget::showEvent(QShowEvent *event)
{
    // No automatic scan on show: a probe is scanned here only while the user cycles its power.
    QWidget::showEvent(event);
    showScanInfo(true);
    animateTip(true);
}

void ScanBootloaderDeviceWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Leaving the page sends the probes found in bootloader mode back to normal mode.
    for (const ScanListItem &item : scanListSnapshot())
        driver->requestExitBootloader(item);
}

void ScanBootloaderDeviceWidget::on_toolButton_scanDevices_clicked()
{
    ui->listWidget_devices->clear();
    ui->label_scanInfo->setText(QString());
    drawnDevices.clear();
    driver->slotClearDeviceLists();
    // The probes are looked for in bootloader mode alone, so the selected one is let go; the
    // page says so, or the status bar would show "None" without a word.
    TSelectedDevice selected;
    const bool hadSelection = engine->CheckIfDeviceExists()
            && engine->GetSelectedDevice(&selected, nullptr) == 0;
    engine->DeselectDevice();
    label_deselected->setText(hadSelection ? kDeselectedText.arg(probeName(selected)) : QString());
    label_deselected->setVisible(hadSelection);
    showSpinner(kWaitingText, scanWindowSeconds);
    startPeriodicScan(scanWindowSeconds);
    emit signalWidgetBusy(true);
}

void ScanBootloaderDeviceWidget::slotScanningFinished()
{
    // A pass that ends after the user left the page would put the probes it saw back into
    // bootloader mode right after they were sent back.
    if (!isVisible())
        return;
    for (const ScanListItem &item : scanListSnapshot())
        driver->requestEnterBootloader(item);
}

void ScanBootloaderDeviceWidget::slotDrawListDevices()
{
    drawnDevices = driver->getBootloaderDevices();
    emit signalSpinnerClose();
    ui->listWidget_devices->clear();
    if (drawnDevices.isEmpty()) {
        // An empty list after a scan is its answer, not a list still to be filled.
        ui->label_scanInfo->setText(kNothingFoundText);
        showScanInfo(true);
    } else {
        TSelectedDevice selected;
        engine->GetSelectedDevice(&selected, nullptr);
        for (int i = 0; i < drawnDevices.size(); ++i) {
            auto *row = new BootloaderItemWidget(this, drawnDevices.at(i), i);
            if (drawnDevices.at(i).getItem().isSelectedDevice(selected))
                row->setSelected();
            auto *entry = new QListWidgetItem(ui->listWidget_devices);
            entry->setSizeHint(QSize(0, row->sizeHint().height()));
            // The row is drawn by its widget; a screen reader reads the list's own item.
            entry->setData(Qt::AccessibleTextRole, row->accessibleName());
            ui->listWidget_devices->setItemWidget(entry, row);
            connect(row, &BootloaderItemWidget::signalSelectDeviceToBoot, this,
                    &ScanBootloaderDeviceWidget::slotSelectNewDeviceStarted);
        }
        placeRowsInTabChain();
        showScanInfo(false);
    }
    animateTip(drawnDevices.isEmpty());
    emit signalWidgetBusy(false);
}

void ScanBootloaderDeviceWidget::slotSelectNewDeviceStarted(int index,
                                                            COMMUNICATION_TYPE communication)
{
    Q_UNUSED(communication)
    // One confirmation and one update at a time; a row of an earlier list chooses nothing.
    if (confirmDialog || processingDialog || index < 0 || index >= drawnDevices.size())
        return;
    chosenDevice = drawnDevices.at(index).getItem();
    chosenRow = index;
    // The question and the update after it start from the row's button.
    QListWidget *list = ui->listWidget_devices;
    if (QWidget *row = list->itemWidget(list->item(chosenRow)))
        focusReturn.start(row->findChild<QToolButton *>(QStringLiteral("toolButton_usb")));
    confirmDialog = new UtilsDialog(ui->tabWidget);
    confirmDialog->enableAcceptButton(true);
    confirmDialog->enableCancelButton(true);
    confirmDialog->setMessage(kConfirmText);
    confirmDialog->getAcceptButton()->setText(QStringLiteral("START BOOTLOADING"));
    connect(confirmDialog.data(), &QDialog::accepted, this,
            &ScanBootloaderDeviceWidget::slotBootFirmware);
    connect(confirmDialog.data(), &QDialog::rejected, this,
            &ScanBootloaderDeviceWidget::slotCancelFirmwareUpdate);
    confirmDialog->show();
}

void ScanBootloaderDeviceWidget::setScanListPage(ScanProgDeviceWidget *page)
{
    scanListPage = page;
}

void ScanBootloaderDeviceWidget::slotBootFirmware()
{
    emit signalWidgetBusy(true);
    processingDialog = new UtilsDialogProcessing(this);
    processingDialog->setMessage(QStringLiteral("Update Firmware"));
    processingDialog->enableShowingSuccessfulProcess(true);
    connect(driver, &BootloaderDriver::signalUpdateLog, processingDialog.data(),
            &UtilsDialogProcessing::slotUpdateLog);
    connect(driver, &BootloaderDriver::signalUpdateProgressbar, processingDialog.data(),
            &UtilsDialogProcessing::slotUpdateProgressbar);
    connect(driver, &BootloaderDriver::signalProcedureCompleted, processingDialog.data(),
            &UtilsDialogProcessing::slotProcedureCompleted);
    connect(processingDialog.data(), &QDialog::finished, this,
            &ScanBootloaderDeviceWidget::slotBootloadingCompleted);
    processingDialog->show();
    driver->slotStartBootloadingProcess(chosenDevice);
}

void ScanBootloaderDeviceWidget::slotBootloadingCompleted()
{
    ui->listWidget_devices->clear();
    drawnDevices.clear();
    // One pass: the probes still in bootloader mode go to the driver; no rows are drawn.
    scanOnceDriverIdle();
    // Before the scan list page is shown: showing it takes the focus off this page.
    if (scanListPage)
        focusReturn.endOn(scanListPage,
                          scanListPage->firstControlFor(chosenDevice.getSerialNumber()));
    emit signalWidgetBusy(false);
    emit signalBootloadingCompleted();
}

void ScanBootloaderDeviceWidget::slotSelectedDeviceExists(bool exists)
{
    if (exists)
        label_deselected->hide();
}

void ScanBootloaderDeviceWidget::slotCancelFirmwareUpdate()
{
    driver->requestExitBootloader(chosenDevice);
    for (const ScanListItem &item : scanListSnapshot())
        driver->requestExitBootloader(item);
    ui->listWidget_devices->clear();
    drawnDevices.clear();
    scanOnceDriverIdle();
    // The row asked from is gone with the list: SCAN DEVICES is the page's next control.
    focusReturn.endOn(this, ui->toolButton_scanDevices);
}

void ScanBootloaderDeviceWidget::scanOnceDriverIdle()
{
    scanWhenIdle = true;
    if (driver->isIdle())
        slotDriverIdle();
}

void ScanBootloaderDeviceWidget::slotDriverIdle()
{
    if (!scanWhenIdle || !driver->isIdle())
        return;
    scanWhenIdle = false;
    startScanWorker(scanInterfaceOptions->interfaces());
}
