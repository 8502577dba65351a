#pragma once

#include "halvanetypes.h"
#include "scanlistitem.h"

#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QWidget>

class HalvaneInterface;
class RemoteScanAddresses;
class ScanDeviceWorker;
class ScanInterfaceOptions;
class UtilsHalvaneStatus;
class UtilsHalvaneThread;
class UtilsHelpContextMenu;
class UtilsIpEdit;

namespace Ui {
class ScanDeviceWidget;
}

// The common ground of the scan plug-in's pages: a tab with the list of found probes and the
// SCAN DEVICES button, a tab with the link types to scan and the remote scan addresses, the list
// itself (filled by a scan worker on its own thread, guarded by the page's lock), a spinner over
// the page, and the engine runner and status presenter of the subclass's procedures. What the
// list looks like and what a row does is the subclass's.
class ScanDeviceWidget : public QWidget
{
    Q_OBJECT

public:
    ScanDeviceWidget(QWidget *parent, HalvaneInterface *engine);
    ~ScanDeviceWidget() override;

    // One pass over the link types, on a worker of its own; the list is emptied first.
    void startScanWorker(QList<COMMUNICATION_TYPE> linkTypes);
    // Passes 900 ms apart over the page's link types for a window of `seconds`.
    void startPeriodicScan(int seconds);
    void showSpinner(const QString &text, int countdownSeconds);
    void showScanInfo(bool show);
    void storeRemoteAddresses();
    void createHelpMenus();

    // A copy of the found probes, taken under the list's lock.
    QList<ScanListItem> scanListSnapshot() const;
    RemoteScanAddresses *getRemoteScanAddresses() const { return remoteScanAddresses; }
    ScanInterfaceOptions *getScanInterfaceOptions() const { return scanInterfaceOptions; }

signals:
    void signalWidgetBusy(bool busy);
    void signalSpinnerClose();

public slots:
    virtual void slotScanningFinished() = 0;
    virtual void slotDrawListDevices() = 0;
    virtual void slotSelectNewDeviceStarted(int index, COMMUNICATION_TYPE communication) = 0;
    virtual void on_toolButton_scanDevices_clicked();
    void slotStatusDialogClosed();
    void on_comboBox_remoteAddressScan_currentIndexChanged(int index);
    void on_comboBox_selectedInterface_currentIndexChanged(int index);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The entry `index` of the list, taken under the lock; false when the list no longer has it
    // (a scan emptied it since the row was drawn).
    bool scanListItemAt(int index, ScanListItem &item) const;
    // Rows of an earlier result must not be clicked while a scan refills the list.
    virtual void clearRows();
    ScanDeviceWorker *createWorker(QList<COMMUNICATION_TYPE> linkTypes);
    // Rows are made after the page, so their buttons join the window's Tab chain at its end,
    // behind every other control of the window: they are put back after the tab bar, where the
    // list is on screen, top to bottom.
    void placeRowsInTabChain();
    // Periodic workers are stopped and every worker's pass awaited: the passes write into this
    // page's list and call the engine.
    void stopScans();

    Ui::ScanDeviceWidget *ui;
    HalvaneInterface *engine;
    QList<ScanListItem> scanListItems;
    mutable QMutex listLock;
    TSelectedDevice *selectedDevice;
    UtilsHalvaneStatus *halvaneStatus;
    UtilsHalvaneThread *halvaneThread;
    QMetaObject::Connection procedureConnection;
    QList<UtilsIpEdit *> remoteAddressEdits;
    RemoteScanAddresses *remoteScanAddresses;
    uint16_t scanProductId = 0;
    ScanInterfaceOptions *scanInterfaceOptions = nullptr;
    QList<QPointer<UtilsHelpContextMenu>> helpMenus;

private:
    QList<QPointer<QThread>> scanThreads;
    QList<QPointer<ScanDeviceWorker>> periodicWorkers;
};
