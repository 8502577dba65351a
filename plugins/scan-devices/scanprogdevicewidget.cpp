/*
 * Fills a page with one row for each probe in the current scan list and runs the two link actions
 * a row can ask for. Selecting switches the engine to the chosen probe first and then has the
 * worker thread read its configuration; deselecting runs a thread procedure first and lets the
 * engine's probe go when that completes. Both refuse to start while a procedure is running, and
 * share one stored connection to the thread's completion signal, which each finishing slot drops.
 * The serial number and link of the focused row are remembered across the redraw so that the
 * keyboard focus can be put back.
 */
#include "scanprogdevicewidget.h"

#include "halvaneinterface.h"
#include "progitemwidget.h"
#include "scaninterfaceoptions.h"
#include "ui_scandevicewidget.h"
#include "runners/utilshalvanestatus.h"
#include "runners/utilshalvanethread.h"
#include "utilsfocusreturn.h"
#include "utilshelpcontextmenu.h"

#include <QApplication>
#include <QListWidget>
#include <QListWidgetItem>
#include <QToolButton>

#include <cstring>

const QString ScanProgDeviceWidget::kNoDevicesText
        = QStringLiteral("There are no devices in the list\nStart scanning process");

ScanProgDeviceWidget::ScanProgDeviceWidget(QWidget *parent, HalvaneInterface *engine_)
    : ScanDeviceWidget(parent, engine_)
{
    setObjectName(QStringLiteral("Scanning"));
    deviceConfiguration = new TConfiguration;
    forgetConfiguration();
    scanProductId = kProductId;
    ui->label_scanInfo->setText(kNoDevicesText);
    // Taking the frame out of the layout leaves it a visible child of its parent, so it has to be
    // hidden as well.
    ui->verticalLayout_List->removeWidget(ui->verticalFrame);
    ui->verticalFrame->hide();
    showScanInfo(true);

    scanInterfaceOptions = new ScanInterfaceOptions(nullptr, true);
    const QList<COMMUNICATION_TYPE> types = scanInterfaceOptions->interfaces();
    // Index 1 or 2 is taken only when the options hold exactly that one link; both links together,
    // or none, give 0.
    int choice = 0;
    if (types == QList<COMMUNICATION_TYPE>{COMMUNICATION_USB_HID})
        choice = 1;
    else if (types == QList<COMMUNICATION_TYPE>{COMMUNICATION_NETWORK})
        choice = 2;
    {
        // The preset must not look like a choice by the user, so the combo box emits no change
        // signal while it is set.
        const QSignalBlocker blocker(ui->comboBox_selectedInterface);
        ui->comboBox_selectedInterface->setCurrentIndex(choice);
    }
    helpMenus.append(new UtilsHelpContextMenu(ui->tab_scanList,
                                              QStringLiteral("brisktap_suite.htm#scan_list_tab")));
    createHelpMenus();
}

ScanProgDeviceWidget::~ScanProgDeviceWidget()
{
    // The guarded pointers turn null when a menu has already been destroyed elsewhere, so none is
    // deleted twice.
    for (const QPointer<UtilsHelpContextMenu> &menu : std::as_const(helpMenus)) {
        if (menu)
            menu->deleteLater();
    }
    forgetConfiguration();
    delete deviceConfiguration;
}

void ScanProgDeviceWidget::forgetConfiguration()
{
    std::memset(static_cast<void *>(deviceConfiguration), 0, sizeof(TConfiguration));
}

QString ScanProgDeviceWidget::readingFailedText(int status)
{
    switch (status) {
    // Success has an empty text, which slotReadingConfigFinished passes on unchanged.
    case 0:
        return QString();
    case 4:
        return QStringLiteral(
                "WiFi link authentication failed! \nPlease enter correct WiFi link password");
    case 14:
        return QStringLiteral(
                "WiFi link-debug authentication failed! \nPlease enter correct WiFi link password");
    case 13:
        return QStringLiteral("WiFi link-config authentication failed! \nPlease enter correct WiFi "
                              "link password");
    // Any other non-zero status, 7 for example, gets the general text; only 4, 13 and 14 ask for a
    // password.
    default:
        return QStringLiteral(
                "Reading configuration failed.\nPlease reload from \"Configuration\" window.");
    }
}

void ScanProgDeviceWidget::slotScanningFinished()
{
    emit signalSpinnerClose();
    // Clearing destroys the row widgets and any focused button in them, so the focus is kept as a
    // serial number and link, not as a widget pointer.
    if (ui->listWidget_devices->count() > 0)
        ui->listWidget_devices->clear();
    const QList<ScanListItem> items = scanListSnapshot();
    if (items.isEmpty()) {
        ui->label_scanInfo->setText(kNoDevicesText);
        showScanInfo(true);
    } else {
        // An empty record (no probe selected) marks no row.
        TSelectedDevice selected;
        engine->GetSelectedDevice(&selected, nullptr);
        // Row i must show snapshot item i: the index is given to the row, and the focus methods
        // pair list rows with scan items by position.
        for (int i = 0; i < items.size(); ++i) {
            auto *row = new ProgItemWidget(this, items.at(i), i);
            if (items.at(i).isSelectedDevice(selected))
                row->setSelectedInterface(selected.linkType);
            auto *entry = new QListWidgetItem(ui->listWidget_devices);
            entry->setSizeHint(QSize(0, row->sizeHint().height()));
            // The row is drawn by its widget; a screen reader reads the list's own item.
            entry->setData(Qt::AccessibleTextRole, row->accessibleName());
            ui->listWidget_devices->setItemWidget(entry, row);
            connect(row, &ProgItemWidget::SignalSelectNewInterface, this,
                    &ScanProgDeviceWidget::slotSelectNewDeviceStarted);
            connect(row, &ProgItemWidget::SignalDeselectInterface, this,
                    &ScanProgDeviceWidget::slotDeselectInterface);
        }
        placeRowsInTabChain();
        showScanInfo(false);
        refocusChosenRow();
    }
    // Forgotten on the empty list too, so that a later scan doesn't pull the focus to a row chosen
    // earlier.
    focusedSerial.clear();
    emit signalWidgetBusy(false);
}

void ScanProgDeviceWidget::refocusChosenRow()
{
    // The user who has gone on elsewhere keeps the focus there.
    if (focusedSerial.isEmpty() || !UtilsFocusReturn::focusMayReturnTo(this))
        return;
    const QList<ScanListItem> items = scanListSnapshot();
    QListWidget *list = ui->listWidget_devices;
    // The snapshot is taken anew and may differ in length from the drawn rows, so both counts
    // bound the loop.
    for (int i = 0; i < items.size() && i < list->count(); ++i) {
        auto *row = qobject_cast<ProgItemWidget *>(list->itemWidget(list->item(i)));
        if (!row || items.at(i).getSerialNumber() != focusedSerial)
            continue;
        // Any link other than USB HID leads to the Wi-Fi button.
        const char *name = focusedLink == COMMUNICATION_USB_HID ? "toolButton_usb"
                                                                 : "toolButton_wifi";
        auto *button = row->findChild<QToolButton *>(QLatin1String(name));
        if (button && button->isVisibleTo(row) && button->isEnabled())
            button->setFocus(Qt::OtherFocusReason);
        // The search ends at the first matching serial number, even when its button is hidden or
        // disabled and the focus stays where it was.
        return;
    }
}

QWidget *ScanProgDeviceWidget::firstControlFor(const QString &serialNumber) const
{
    const QList<ScanListItem> items = scanListSnapshot();
    QListWidget *list = ui->listWidget_devices;
    for (int i = 0; i < items.size() && i < list->count(); ++i) {
        QWidget *row = list->itemWidget(list->item(i));
        // An empty serial number skips every row, which leads to the scan button below.
        if (!row || serialNumber.isEmpty() || items.at(i).getSerialNumber() != serialNumber)
            continue;
        // USB is tried before Wi-Fi. Visibility is asked relative to the row, so the answer holds
        // even while the page itself is hidden.
        for (const char *name : {"toolButton_usb", "toolButton_wifi"}) {
            auto *button = row->findChild<QToolButton *>(QLatin1String(name));
            if (button && button->isVisibleTo(row) && button->isEnabled())
                return button;
        }
    }
    return ui->toolButton_scanDevices;
}

// Nothing to draw here, since slotScanningFinished builds the rows.
void ScanProgDeviceWidget::slotDrawListDevices() { }

void ScanProgDeviceWidget::slotSelectNewDeviceStarted(int index, COMMUNICATION_TYPE communication)
{
    // One procedure at a time; and a row drawn for an earlier list selects nothing.
    ScanListItem item;
    if (halvaneThread->IsProcedureInProgress() || !scanListItemAt(index, item))
        return;
    // A row chosen from the keyboard keeps the focus on it once the list is drawn again.
    QWidget *focus = QApplication::focusWidget();
    const bool fromRow = focus && ui->listWidget_devices->isAncestorOf(focus);
    // With the focus outside the list the serial number is left empty, which makes
    // refocusChosenRow return at once.
    focusedSerial = fromRow ? item.getSerialNumber() : QString();
    focusedLink = communication;
    *selectedDevice = item.toSelectedDevice(communication);
    engine->ConfigureCommunication(communication, 3, {item.getSslFlagText()});
    // The previous probe is let go and its configuration wiped before the new one is selected, so
    // the record never pairs old data with the new probe.
    engine->DeselectDevice();
    forgetConfiguration();
    engine->SelectDevice(*selectedDevice, item.getHardwareFeatureList());
    // Connected before the procedure starts, so that its completion can't be missed.
    procedureConnection = connect(halvaneThread, &UtilsHalvaneThread::SignalProcedureCompleted,
                                  this, &ScanProgDeviceWidget::slotReadingConfigFinished);
    halvaneThread->GetDeviceConfiguration(deviceConfiguration);
    showSpinner(QStringLiteral("Selecting device..."), 0);
    emit signalWidgetBusy(true);
}

void ScanProgDeviceWidget::slotReadingConfigFinished(int status, QString log)
{
    // The completion signal serves every procedure of the thread; left connected, this slot would
    // also answer the next one, such as a deselection.
    Q_UNUSED(log)
    disconnect(procedureConnection);
    emit signalSpinnerClose();
    halvaneStatus->Start(status, readingFailedText(status), ui->tabWidget);
}

void ScanProgDeviceWidget::slotDeselectInterface()
{
    if (halvaneThread->IsProcedureInProgress())
        return;
    // A probe let go from the keyboard keeps the focus on its button once the list is drawn
    // again, as a probe chosen does.
    focusedSerial.clear();
    QWidget *focus = QApplication::focusWidget();
    QListWidget *list = ui->listWidget_devices;
    const QList<ScanListItem> items = scanListSnapshot();
    // Without a focused widget the loop doesn't run and the serial number stays empty. At most one
    // row can contain the focus, so going on after a match changes nothing.
    for (int i = 0; focus && i < items.size() && i < list->count(); ++i) {
        QWidget *row = list->itemWidget(list->item(i));
        if (!row || !row->isAncestorOf(focus))
            continue;
        focusedSerial = items.at(i).getSerialNumber();
        // A focused widget in the row other than the USB button counts as the network link.
        focusedLink = focus->objectName() == QLatin1String("toolButton_usb")
                ? COMMUNICATION_USB_HID
                : COMMUNICATION_NETWORK;
    }
    procedureConnection = connect(halvaneThread, &UtilsHalvaneThread::SignalProcedureCompleted,
                                  this, &ScanProgDeviceWidget::slotDeselectDeviceFinished);
    halvaneThread->WiFiServerStart();
    showSpinner(QStringLiteral("Deselecting device..."), 0);
    emit signalWidgetBusy(true);
}

void ScanProgDeviceWidget::slotDeselectDeviceFinished(int status, QString log)
{
    Q_UNUSED(status)
    Q_UNUSED(log)
    disconnect(procedureConnection);
    // Done whatever the status: the probe is let go and its configuration wiped even when the
    // procedure failed, and status 0 is reported below.
    engine->DeselectDevice();
    forgetConfiguration();
    emit signalSpinnerClose();
    halvaneStatus->Start(0, QString(), nullptr);
}
