/*
 * Runs the page's probe scans and keeps its rows, link types and remote addresses in step with
 * them. A scan starts from the button, a closed status dialog, the page being shown without a
 * device, or a periodic window. Each time createWorker empties the list, and a worker on its own
 * thread fills it again while the page carries on. The worker's finished signal is queued back to
 * the page's thread, where the subclass's slot takes over. listLock guards the list and the remote
 * address store, which the workers share. The destructor waits for running passes before it frees
 * what they use.
 */
#include "scandevicewidget.h"

#include "halvaneinterface.h"
#include "remotescanaddresses.h"
#include "scandeviceworker.h"
#include "scaninterfaceoptions.h"
#include "ui_scandevicewidget.h"
#include "runners/utilshalvanestatus.h"
#include "runners/utilshalvanethread.h"
#include "utilshelpcontextmenu.h"
#include "utilsipedit.h"
#include "utilsmisc.h"
#include "utilswaitingspinner.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMutexLocker>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

// The link indicator images are the plug-in's own resources; in a static build they need this.
static void initResources()
{
    // The macro must be expanded outside any namespace, so this function cannot move into the
    // unnamed one below.
    Q_INIT_RESOURCE(scandevices);
}

namespace {
QString addressKey(int index)
{
    // Index 0 gives "Address0", index 4 "Address4". Reading and storing both use this form, so an
    // edit's place in remoteAddressEdits decides which key it owns.
    return QStringLiteral("Address") + QString::number(index);
}
} // namespace

ScanDeviceWidget::ScanDeviceWidget(QWidget *parent, HalvaneInterface *engine_)
    : QWidget(parent)
    , ui(new Ui::ScanDeviceWidget)
{
    qRegisterMetaType<ScanListItem>("ScanListItem");
    initResources();
    ui->setupUi(this);
    UtilsMisc::LabelControl(ui->label_titleSelectedInterface, ui->comboBox_selectedInterface);
    UtilsMisc::LabelControl(ui->label_titleRemoteAddressScan, ui->comboBox_remoteAddressScan);
    const QList<std::pair<QLabel *, UtilsIpEdit *>> addressRows{
            {ui->label_titleRemoteAddress, ui->ipEdit_remoteAddress1},
            {ui->label, ui->ipEdit_remoteAddress2},
            {ui->label_2, ui->ipEdit_remoteAddress3},
            {ui->label_3, ui->ipEdit_remoteAddress4},
            {ui->label_4, ui->ipEdit_remoteAddress5}};
    for (const auto &[label, edit] : addressRows)
        UtilsMisc::LabelRow(label, edit);
    selectedDevice = new TSelectedDevice;
    engine = engine_;
    halvaneStatus = new UtilsHalvaneStatus(
            engine, UtilsHalvaneStatus::STATUS_FLAG_AUTH | UtilsHalvaneStatus::STATUS_FLAG_MISC);
    halvaneThread = new UtilsHalvaneThread(engine, nullptr);
    connect(halvaneStatus, &UtilsHalvaneStatus::SignalStatusDialogClosed, this,
            &ScanDeviceWidget::slotStatusDialogClosed);
    UtilsMisc().SetProperty(ui->listWidget_devices->verticalScrollBar(), "scrollbar-type",
                            QStringLiteral("widget-list"));

    remoteScanAddresses = new RemoteScanAddresses;
    remoteAddressEdits
            = {ui->ipEdit_remoteAddress1, ui->ipEdit_remoteAddress2, ui->ipEdit_remoteAddress3,
               ui->ipEdit_remoteAddress4, ui->ipEdit_remoteAddress5};
    const bool remote = remoteScanAddresses->isRemoteEnabled();
    for (int i = 0; i < remoteAddressEdits.size(); ++i) {
        QHostAddress address;
        quint32 value = 0;
        if (address.setAddress(remoteScanAddresses->value(addressKey(i)))
            && address.protocol() == QAbstractSocket::IPv4Protocol)
            value = address.toIPv4Address();
        remoteAddressEdits.at(i)->setAddress(value);
        remoteAddressEdits.at(i)->setEnabled(remote);
    }
    // Set without the slot: the slot would only say again what the store already holds.
    const QSignalBlocker blocker(ui->comboBox_remoteAddressScan);
    // Index 0 stands for remote scanning on and 1 for off, as the box's change slot reads them.
    ui->comboBox_remoteAddressScan->setCurrentIndex(remote ? 0 : 1);
}

ScanDeviceWidget::~ScanDeviceWidget()
{
    // Passes write into scanListItems and read remoteScanAddresses, so they are waited for before
    // either goes.
    stopScans();
    // Needs both the edits and the store, so it comes before the deletes below.
    storeRemoteAddresses();
    halvaneStatus->deleteLater();
    halvaneThread->deleteLater();
    delete remoteScanAddresses;
    delete selectedDevice;
    // Deleting a persistent set also writes it to the settings.
    delete scanInterfaceOptions;
    scanInterfaceOptions = nullptr;
    delete ui;
}

QList<ScanListItem> ScanDeviceWidget::scanListSnapshot() const
{
    // QList shares its data, so the copy is cheap and the lock short. A worker's later write
    // detaches from it, and the caller can walk the snapshot without the lock.
    QMutexLocker lock(&listLock);
    return scanListItems;
}

bool ScanDeviceWidget::scanListItemAt(int index, ScanListItem &item) const
{
    QMutexLocker lock(&listLock);
    // The bounds check and the read share one lock, or a new scan could empty the list between
    // them. On false, item is left untouched.
    if (index < 0 || index >= scanListItems.size())
        return false;
    item = scanListItems.at(index);
    return true;
}

void ScanDeviceWidget::clearRows()
{
    ui->listWidget_devices->clear();
}

ScanDeviceWorker *ScanDeviceWidget::createWorker(QList<COMMUNICATION_TYPE> linkTypes)
{
    // Finished threads and workers delete themselves, which turns these guarded pointers null.
    // Dropping them here keeps both lists from growing with every scan.
    scanThreads.removeIf([](const QPointer<QThread> &thread) { return thread.isNull(); });
    periodicWorkers.removeIf(
            [](const QPointer<ScanDeviceWorker> &worker) { return worker.isNull(); });
    clearRows();
    {
        QMutexLocker lock(&listLock);
        scanListItems.clear();
    }
    // The worker gets no parent, because Qt refuses to move an object with a parent to another
    // thread. It writes through pointers to the page's own list and lock, which is why stopScans
    // waits for its passes.
    auto *worker = new ScanDeviceWorker(engine, &scanListItems, &listLock, nullptr);
    worker->setRemoteScanAddresses(remoteScanAddresses);
    worker->setInterfaces(std::move(linkTypes));
    worker->setScanProductId(scanProductId);
    // Emitted in the worker's thread and therefore queued: the slot runs in the page's thread,
    // after the function that started the scan has returned.
    connect(worker, &ScanDeviceWorker::finished, this, &ScanDeviceWidget::slotScanningFinished);
    return worker;
}

void ScanDeviceWidget::startScanWorker(QList<COMMUNICATION_TYPE> linkTypes)
{
    ScanDeviceWorker *worker = createWorker(std::move(linkTypes));
    worker->setObjectName(QStringLiteral("worker"));
    // The deferred delete runs in the worker's thread once the pass is over, and the worker's
    // destructor then tells that thread to quit.
    connect(worker, &ScanDeviceWorker::finished, worker, &QObject::deleteLater);
    scanThreads.append(worker->startOneShot());
}

void ScanDeviceWidget::startPeriodicScan(int seconds)
{
    // slotScanningFinished follows every pass of the window, while slotDrawListDevices is called
    // once, when the window ends.
    ScanDeviceWorker *worker
            = createWorker(scanInterfaceOptions ? scanInterfaceOptions->interfaces()
                                                : QList<COMMUNICATION_TYPE>{});
    // Without a parent the timer does not depend on the page: Qt drops the connections to a page
    // or worker that is gone, and the timer still deletes itself. A window of 10 seconds fires
    // once after 10000 ms.
    auto *window = new QTimer;
    window->setSingleShot(true);
    window->setInterval(seconds * 1000);
    connect(window, &QTimer::timeout, this, &ScanDeviceWidget::slotDrawListDevices);
    // The delete is posted to the worker's thread, so a pass under way ends before the worker
    // goes.
    connect(window, &QTimer::timeout, worker, &QObject::deleteLater);
    connect(window, &QTimer::timeout, window, &QObject::deleteLater);
    window->start();
    scanThreads.append(worker->startPeriodic());
    periodicWorkers.append(worker);
}

void ScanDeviceWidget::stopScans()
{
    // Only periodic workers need telling; a one-shot worker deletes itself after its pass. The
    // request waits in the worker's own event queue, so it takes effect between passes, and the
    // worker's destructor ends the thread.
    for (const QPointer<ScanDeviceWorker> &worker : std::as_const(periodicWorkers)) {
        if (worker)
            worker->deleteLater();
    }
    // A pass lasts one scan window per link type, and the window can be as long as the longest
    // scan time-out the options offer; a pass may first wait for a procedure that holds the
    // probe, up to the longest connection time-out. The bound only keeps a hung engine from
    // holding the process forever: the engine must never go while a pass still uses it.
    constexpr int kLongestScanTimeoutMs = 60000;
    constexpr int kLinkTypesPerPass = 2;
    // (2 + 1) * 60000 gives 180000 ms, three minutes, counted for each thread in turn and not for
    // all together.
    constexpr int kPassBoundMs = (kLinkTypesPerPass + 1) * kLongestScanTimeoutMs;
    for (const QPointer<QThread> &thread : std::as_const(scanThreads)) {
        // A finished thread object is deleted through the page thread's event loop, which stands
        // still during this wait, so the pointer stays valid.
        if (thread)
            thread->wait(QDeadlineTimer(kPassBoundMs));
    }
    scanThreads.clear();
    periodicWorkers.clear();
}

void ScanDeviceWidget::showSpinner(const QString &text, int countdownSeconds)
{
    auto *spinner = new UtilsWaitingSpinner(this, text);
    spinner->setObjectName(QStringLiteral("Spinner"));
    // One emit closes every spinner still open on the page, so whoever shows one relies on a later
    // signalSpinnerClose.
    connect(this, &ScanDeviceWidget::signalSpinnerClose, spinner, &QWidget::close);
    if (countdownSeconds != 0)
        spinner->setCountdown(countdownSeconds);
    spinner->show();
}

void ScanDeviceWidget::showScanInfo(bool show)
{
    if (show) {
        // The rows are dropped, not just hidden: after showScanInfo(false) the list stays empty
        // until it is drawn again.
        clearRows();
        ui->listWidget_devices->hide();
        ui->label_scanInfo->show();
    } else {
        ui->listWidget_devices->show();
        ui->label_scanInfo->hide();
    }
}

void ScanDeviceWidget::storeRemoteAddresses()
{
    QMutexLocker lock(&listLock);
    for (int i = 0; i < remoteAddressEdits.size(); ++i) {
        remoteScanAddresses->setAddress(
                addressKey(i), QHostAddress(remoteAddressEdits.at(i)->getAddress()).toString());
    }
}

void ScanDeviceWidget::createHelpMenus()
{
    const QList<QPair<QWidget *, const char *>> anchors{
            {ui->tab_options, "options_tab"},
            {ui->toolButton_scanDevices, "scan_devices_button"},
            {ui->comboBox_selectedInterface, "selected_interface"},
            {ui->comboBox_remoteAddressScan, "remote_scan_status"}};
    for (const auto &anchor : anchors) {
        helpMenus.append(new UtilsHelpContextMenu(anchor.first,
                                                  QStringLiteral("brisktap_suite.htm#")
                                                          + QLatin1String(anchor.second)));
    }
}

void ScanDeviceWidget::on_toolButton_scanDevices_clicked()
{
    // The edits reach the store before the worker starts, so this very pass uses them. With remote
    // scanning off, the click leaves the store as it is.
    if (remoteScanAddresses->isRemoteEnabled()) {
        {
            // The lock must end with this block, because storeRemoteAddresses takes it again.
            QMutexLocker lock(&listLock);
            remoteScanAddresses->clear();
        }
        storeRemoteAddresses();
    }
    showSpinner(QStringLiteral("Scanning in progress..."), 0);
    // Without options the list of link types is empty: the pass asks for nothing but still reports
    // finished, so slotScanningFinished runs all the same.
    startScanWorker(scanInterfaceOptions ? scanInterfaceOptions->interfaces()
                                         : QList<COMMUNICATION_TYPE>{});
    emit signalWidgetBusy(true);
}

void ScanDeviceWidget::slotStatusDialogClosed()
{
    showSpinner(QStringLiteral("Refreshing scan list..."), 0);
    // Remote address edits are not stored on this path; the pass uses what the store holds.
    startScanWorker(scanInterfaceOptions ? scanInterfaceOptions->interfaces()
                                         : QList<COMMUNICATION_TYPE>{});
}

void ScanDeviceWidget::showEvent(QShowEvent *event)
{
    // While the engine has no device, showing the page looks for USB probes only, whatever link
    // types the options hold.
    if (!engine->CheckIfDeviceExists()) {
        startScanWorker({COMMUNICATION_USB_HID});
        emit signalWidgetBusy(true);
    }
    QWidget::showEvent(event);
}

void ScanDeviceWidget::on_comboBox_remoteAddressScan_currentIndexChanged(int index)
{
    // Any index but 0 switches remote scanning off, including the -1 of a box without a selection.
    const bool enabled = index == 0;
    {
        QMutexLocker lock(&listLock);
        remoteScanAddresses->setRemoteEnabled(enabled);
    }
    for (UtilsIpEdit *edit : std::as_const(remoteAddressEdits))
        edit->setEnabled(enabled);
}

void ScanDeviceWidget::on_comboBox_selectedInterface_currentIndexChanged(int index)
{
    // The constructor leaves the options null, so changes are ignored until a subclass has set
    // them.
    if (!scanInterfaceOptions)
        return;
    // Link types are scanned in the order they were added. In case 0, [USB] becomes [], then
    // [network], then [network, USB]: taking USB out first is what puts it behind the network. A
    // worker copies the set when it is created, so a change counts from the next scan.
    switch (index) {
    case 0:
        scanInterfaceOptions->removeInterface(COMMUNICATION_USB_HID);
        scanInterfaceOptions->addInterface(COMMUNICATION_NETWORK);
        scanInterfaceOptions->addInterface(COMMUNICATION_USB_HID);
        break;
    case 1:
        scanInterfaceOptions->removeInterface(COMMUNICATION_NETWORK);
        scanInterfaceOptions->addInterface(COMMUNICATION_USB_HID);
        break;
    case 2:
        scanInterfaceOptions->addInterface(COMMUNICATION_NETWORK);
        scanInterfaceOptions->removeInterface(COMMUNICATION_USB_HID);
        break;
    default:
        break;
    }
}

void ScanDeviceWidget::placeRowsInTabChain()
{
    QListWidget *list = ui->listWidget_devices;
    // The tab bar itself: after the tab widget would be after all its tabs' controls.
    QWidget *previous = ui->tabWidget->focusProxy();
    if (!previous)
        return;
    for (int row = 0; row < list->count(); ++row) {
        QWidget *rowWidget = list->itemWidget(list->item(row));
        if (!rowWidget)
            continue;
        for (QToolButton *button : rowWidget->findChildren<QToolButton *>()) {
            // A button that refuses Tab must not become the anchor for the next one.
            if (!(button->focusPolicy() & Qt::TabFocus))
                continue;
            // Each button is linked behind the one before: a row with A and B followed by a row
            // with C gives tab bar, A, B, C.
            setTabOrder(previous, button);
            previous = button;
            // The list takes no focus of its own: a row reached by Tab is scrolled into sight.
            button->installEventFilter(this);
        }
    }
}

bool ScanDeviceWidget::eventFilter(QObject *watched, QEvent *event)
{
    auto *button = qobject_cast<QToolButton *>(watched);
    if (event->type() == QEvent::FocusIn && button) {
        QListWidget *list = ui->listWidget_devices;
        for (int row = 0; row < list->count(); ++row) {
            QWidget *rowWidget = list->itemWidget(list->item(row));
            // The button may sit at any depth inside the row's widget, so the row is found by
            // ancestry.
            if (rowWidget && rowWidget->isAncestorOf(button))
                list->scrollToItem(list->item(row));
        }
    }
    // The focus event is only observed; the base class's false lets the button handle it as usual.
    return QWidget::eventFilter(watched, event);
}
