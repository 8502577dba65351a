#pragma once

#include "scandevicewidget.h"
#include "scanlistitem.h"
#include "utilsfocusreturn.h"

#include <QList>
#include <QPointer>

class BootloaderDriver;
class BootloaderListItem;
class QLabel;
class QThread;
class ScanProgDeviceWidget;
class UtilsDialog;
class UtilsDialogProcessing;

// The page that updates the firmware of probes: a scan window of five seconds looks over USB for
// probes in bootloader mode while the user power-cycles them, the driver holds each one in that
// mode and reads its information, and one row per probe offers the update of its firmware with
// the image the plug-in carries. The driver and its thread live as long as the page.
class ScanBootloaderDeviceWidget : public ScanDeviceWidget
{
    Q_OBJECT
    // Read by the main window, which must not close while an update runs.
    Q_PROPERTY(bool busy READ isBusy)

public:
    // The probe's USB product id in bootloader mode.
    static constexpr uint16_t kProductId = 0x3A1D;
    static const QString kWaitingText;
    static const QString kConfirmText;
    // Shown after a scan that deselected the probe the user had selected; %1 names it.
    static const QString kDeselectedText;
    // Shown after a scan that found no device in bootloader mode.
    static const QString kNothingFoundText;

    ScanBootloaderDeviceWidget(QWidget *parent, HalvaneInterface *engine);
    ~ScanBootloaderDeviceWidget() override;

    BootloaderDriver *getDriver() const { return driver; }
    // An update is running (its progress dialog is open).
    bool isBusy() const { return !processingDialog.isNull(); }
    // The scan window's length; tests shorten it.
    void setScanWindowSeconds(int seconds) { scanWindowSeconds = seconds; }
    // The scan list page, shown once an update has ended: the focus goes on there, to the
    // updated probe's row, else to its SCAN DEVICES.
    void setScanListPage(ScanProgDeviceWidget *page);

signals:
    void signalBootloadingCompleted();

public slots:
    void slotScanningFinished() override;
    void slotDrawListDevices() override;
    void slotSelectNewDeviceStarted(int index, COMMUNICATION_TYPE communication) override;
    void on_toolButton_scanDevices_clicked() override;
    void slotCancelFirmwareUpdate();
    void slotBootFirmware();
    void slotBootloadingCompleted();
    // The engine selected a probe again: the word of the deselection is no longer true.
    void slotSelectedDeviceExists(bool exists);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void animateTip(bool show);
    // The pass that hands the probes still in bootloader mode to the driver runs once the
    // driver's requests have ended: a pass beside a running request takes the probe's link
    // from it.
    void scanOnceDriverIdle();
    void slotDriverIdle();

    BootloaderDriver *driver;
    QThread *driverThread;
    QLabel *label_deselected = nullptr;
    QPointer<UtilsDialog> confirmDialog;
    QPointer<UtilsDialogProcessing> processingDialog;
    int scanWindowSeconds = 5;
    int tipHeight = 0;
    bool scanWhenIdle = false;
    ScanListItem chosenDevice;
    // The row of chosenDevice in the list drawn when it was chosen.
    int chosenRow = -1;
    QPointer<ScanProgDeviceWidget> scanListPage;
    // The update leaves with its row: the focus follows to the scan list page.
    UtilsFocusReturn focusReturn{this};
    // The held probes the rows were drawn from.
    QList<BootloaderListItem> drawnDevices;
};
