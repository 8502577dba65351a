#include "suitewindow.h"

#include "aboutwidget.h"
#include "commandlineoptions.h"
#include "customstatusbar.h"
#include "deviceconfiginterface.h"
#include "halvaneinterface.h"
#include "optionsdata.h"
#include "optionswidget.h"
#include "powerinterface.h"
#include "runners/utilshalvanethread.h"
#include "scandeviceinterface.h"
#include "splashwidget.h"
#include "suiteenginelink.h"
#include "suiteresources.h"
#include "suitewindownotificationlistener.h"
#include "targetoptionswidget.h"
#include "targetprogrammingwidget.h"
#include "targetswotracewidget.h"
#ifdef BRISKTAP_DEVELOPER_PAGES
#include "targetdebugtestwidget.h"
#endif
#include "targettoolbarframe.h"
#include "ui_suitewindow.h"
#include "updateapplication.h"
#include "updateswidget.h"
#include "utilsdialog.h"
#include "utilshelpassistant.h"
#include "utilshttpclient.h"
#include "utilsmisc.h"
#include "utilsnotifications.h"
#include "utilsscreenfit.h"
#include "utilssidebar.h"
#include "utilssidebarwidget.h"
#include "utilssingleinstance.h"
#include "utilssourcefile.h"
#include "utilsstackedwidget.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QHostAddress>
#include <QKeyEvent>
#include <QMimeData>
#include <QPluginLoader>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSplashScreen>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// The installed library folder, relative to the application directory (or absolute).
#ifndef BRISKTAP_SUITE_LIBRARY_DIR
#define BRISKTAP_SUITE_LIBRARY_DIR ""
#endif

const char *const SuiteWindow::kPowerInterfaceId = "org.qforge.Qt.PowerInterface";
const char *const SuiteWindow::kScanInterfaceId = "org.qforge.Qt.ScanDeviceInterface";
const char *const SuiteWindow::kDeviceConfigInterfaceId = "org.qforge.Qt.DeviceConfigInterface";
const QString SuiteWindow::kBusyCloseMessage = QStringLiteral("An operation is in progress.");
const QString SuiteWindow::kCloseWhenDoneText = QStringLiteral("CLOSE WHEN DONE");
const QString SuiteWindow::kKeepOpenText = QStringLiteral("KEEP OPEN");
const QString SuiteWindow::kEndedCloseMessage = QStringLiteral("The operation has ended.");
const QString SuiteWindow::kSucceededCloseMessage
        = QStringLiteral("The operation has ended successfully.");
const QString SuiteWindow::kFailedCloseMessage
        = QStringLiteral("The operation has ended with an error.");
const QString SuiteWindow::kCloseText = QStringLiteral("CLOSE");

namespace {
// How often the window looks whether the operation of a refused close has ended.
constexpr int kBusyWatchMs = 100;
} // namespace

SuiteWindow::SuiteWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::SuiteWindow)
{
    SuiteResources::initialize();

    auto *splashContent = new SplashWidget;
    splash = new QSplashScreen(QPixmap(QStringLiteral(":/images/splash.png")));
    auto *splashLayout = new QVBoxLayout(splash);
    splashLayout->setContentsMargins(0, 0, 0, 0);
    splashLayout->addWidget(splashContent);
    splash->show();

    ui->setupUi(this);
    // On a small screen the window opens within it, its status bar on screen, and stays there
    // when the size it had last time is restored or a page makes it larger.
    if (const QScreen *shownOn = screen())
        resize(openingSize(size(), shownOn->availableGeometry().size(), minimumSize()));
    UtilsScreenFit::keepOnScreen(this);

    // A frameless window needs a title bar of its own to be moved by; where the system frame is
    // the rule, the window keeps it.
    Qt::WindowFlags flags = windowFlags() | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
            | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint;
    if (UtilsMisc().CheckIfFramelessUsed())
        flags |= Qt::FramelessWindowHint;
    setWindowFlags(flags);

    QThread::currentThread()->setObjectName(QStringLiteral("Main Thread"));
    setWindowTitle(UtilsSingleInstance::getApplicationName());

    engine = SuiteEngineLink::acquire();
    if (auto *engineObject = dynamic_cast<QObject *>(engine))
        connect(engineObject, SIGNAL(SignalMcuChanged(QString, QString)), this,
                SLOT(SlotMcuChanged(QString, QString)));

    webClient = new UtilsHttpClient;
    connect(webClient, &UtilsHttpClient::signalServerDownloadFinished, this,
            &SuiteWindow::SlotGetMyIpResponse);
    {
        // No endpoint is configured unless the user sets one: the request tells an outside
        // service that the suite runs.
        const std::unique_ptr<QSettings> settings = UtilsSingleInstance::openSettings();
        const QString endpoint = settings->value("Network/PublicAddressUrl").toString().trimmed();
        if (!endpoint.isEmpty())
            webClient->SendUrlRequest(endpoint);
    }

    commandLine = new CommandLineOptions;
    createSidebar();
    createPages();
    loadPlugins();

    ui->statusbar->setHalvane(engine);
    // No probe yet: the status bar's own text for that state ("None", leading to the probe
    // choice), the same the engine's first report of no probe gives.
    ui->statusbar->setDeviceText(QString());
    ui->statusbar->setPowerStatus(0, 0);
    if (auto *engineObject = dynamic_cast<QObject *>(engine))
        connect(engineObject,
                SIGNAL(SignalPairedStatus(DEVICE_LINK_STATE, QString, COMMUNICATION_TYPE)),
                ui->statusbar,
                SLOT(SlotStatusbarUpdate(DEVICE_LINK_STATE, QString, COMMUNICATION_TYPE)));
    // A notice the user carries out shows the updates page; the window owns its listener.
    auto *notificationListener = new SuiteWindowNotificationListener(sidebar, updatesPage);
    notificationListener->setParent(this);
    UtilsNotifications::getInstance().registerListener(notificationListener);
    // The update check runs once the pages, plug-ins and listeners exist: its result may show
    // a dialog on the updates page or raise a notification.
    if (optionsPage->getOptionsData() && optionsPage->getOptionsData()->getCheckUpdates())
        UpdateApplication::getInstance()->startCheck();

    ui->toolbar->setExpandedHeight(59);
    ui->toolbar->setMemoryModel(programmingPage->getMemoryModel());

    readLibraryVersions();

    engine->StartDeviceMonitor();

    sourceFile = UtilsSourceFile::createSourceFile(this);
    setAcceptDrops(true);
    auto *open = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this);
    open->setContext(Qt::WindowShortcut);
    connect(open, &QShortcut::activated, sourceFile.data(), &UtilsSourceFile::slotSearchFile);

    splash->close();
    splash->deleteLater();
    splash = nullptr;

    UtilsMisc().RestoreMainWindowState(this);
}

SuiteWindow::~SuiteWindow()
{
    // The maintenance tool asked by a check still running is stopped, not left behind.
    UpdateApplication::getInstance()->stopCheck();
    UtilsMisc().SaveMainWindowState(this);
    // Their destruction stores the application options and the chosen MCU.
    delete optionsPage;
    optionsPage = nullptr;
    delete targetOptionsPage;
    targetOptionsPage = nullptr;
    delete ui;
    delete versions;
    delete commandLine;
    delete sidebarShadow;
    webClient->deleteLater();
    // The probe choice page awaits its scan passes when it goes: they call the engine.
    if (scanInterface) {
        delete scanInterface->getProgWidget();
        // So does the firmware update page, with the bootloader procedures of its driver.
        delete scanInterface->getBootloaderWidget();
    }
    // SWO polling runs in the background: it ends here, before the engine goes.
    if (swoPage)
        swoPage->stopMonitoring();
    // A close is refused while a procedure the user started runs, but background users remain:
    // the status bar's find command, the power plug-in's readings, the pages still to be
    // deleted with the window. None may start again, and those in flight end before the
    // engine goes.
    UtilsHalvaneThread::CloseEveryRunner();
    SuiteEngineLink::release();
    engine = nullptr;
    // The sidebar object has no parent; its widgets are the window's children.
    delete sidebar;
    sidebar = nullptr;
}

namespace {
// The vertical size policy a page of the stack had before the window set it.
constexpr const char *kPageVerticalPolicy = "suite-page-vertical-policy";

// Keeps the area the pages scroll in as wide as the widest page needs, its scroll bar included,
// and the window never smaller than its contents need (nor than its designed least size): the
// pages scroll up and down, never sideways, and are never squeezed below what they show.
class PageAreaFollower : public QObject
{
public:
    explicit PageAreaFollower(QScrollArea *area_)
        : QObject(area_)
        , area(area_)
        , designedLeast(area_->window()->minimumSize())
    {
        area->widget()->installEventFilter(this);
        area->verticalScrollBar()->installEventFilter(this);
        // The window's own layout is redone after the area's: what it needs is known there.
        area->window()->installEventFilter(this);
        follow();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::LayoutRequest:
        case QEvent::Show:
        case QEvent::Hide:
            follow();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void follow()
    {
        const QScrollBar *bar = area->verticalScrollBar();
        area->setMinimumWidth(area->widget()->minimumSizeHint().width()
                              + (bar->isVisible() ? bar->sizeHint().width() : 0));
        QWidget *window = area->window();
        window->setMinimumSize(designedLeast.expandedTo(window->minimumSizeHint()));
    }

    QScrollArea *area;
    QSize designedLeast;
};
} // namespace

void SuiteWindow::createSidebar()
{
    sidebar = new UtilsSidebar(this);
    UtilsSidebarWidget *buttons = sidebar->getSidebarWidget();
    buttons->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui->frame_sidebar->layout()->addWidget(buttons);
    connect(sidebar, &UtilsSidebar::signalWidgetShown, this, &SuiteWindow::SlotWidgetShown);
    // The pages scroll where the window is lower than a page needs: the window itself fits a
    // small screen (1024 x 600) whatever page it shows.
    auto *pages = new QScrollArea(ui->frame_horizontalHolder);
    pages->setObjectName(QStringLiteral("scrollArea_pages"));
    pages->setFrameShape(QFrame::NoFrame);
    // No Tab stop of its own: Tab goes to the page's controls, and the area scrolls to each.
    pages->setFocusPolicy(Qt::NoFocus);
    pages->setWidgetResizable(true);
    pages->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pages->setWidget(sidebar->getUtilsStackedWidget());
    new PageAreaFollower(pages);
    ui->verticalLayout_stackedWidgetContainer->addWidget(pages);
    // Only the page shown sets how tall the scrolled area must be: a tall page elsewhere in the
    // stack would make every page scroll. The width stays the widest page's.
    UtilsStackedWidget *stack = sidebar->getUtilsStackedWidget();
    connect(stack, &QStackedWidget::currentChanged, this, [stack] {
        for (int i = 0; i < stack->count(); ++i) {
            QWidget *page = stack->widget(i);
            QSizePolicy policy = page->sizePolicy();
            if (!page->property(kPageVerticalPolicy).isValid())
                page->setProperty(kPageVerticalPolicy, int(policy.verticalPolicy()));
            policy.setVerticalPolicy(
                    page == stack->currentWidget()
                            ? QSizePolicy::Policy(page->property(kPageVerticalPolicy).toInt())
                            : QSizePolicy::Ignored);
            page->setSizePolicy(policy);
        }
    });

    auto *line = new QFrame(ui->frame_sidebar);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setMaximumHeight(1);
    line->setProperty("frame-border-color", "yellow");
    ui->frame_sidebar->layout()->addWidget(line);

    sidebarShadow = new QGraphicsDropShadowEffect;
    sidebarShadow->setBlurRadius(20);
    sidebarShadow->setOffset(0);
    sidebarShadow->setColor(Qt::black);
    ui->frame_sidebar->setGraphicsEffect(sidebarShadow);
    // The frame owns its effect from now on.
    sidebarShadow = nullptr;
    ui->frame_verticalHolder->raise();
    ui->frame_sidebar->raise();
}

void SuiteWindow::createPages()
{
    swoPage = nullptr;
    optionsPage = new OptionsWidget(this, engine);
    programmingPage = new TargetProgrammingWidget(this, engine);
    targetOptionsPage = new TargetOptionsWidget(this, engine);
    connect(programmingPage, &TargetProgrammingWidget::SignalBrowseMcu, targetOptionsPage,
            &TargetOptionsWidget::SlotStartBrowseMcu);
    connect(targetOptionsPage, &TargetOptionsWidget::SignalTargetRefused, programmingPage,
            &TargetProgrammingWidget::SlotShowRefusal);
    versions = new QMap<QString, QString>;
    aboutPage = new AboutWidget(this, versions);
    updatesPage = new UpdatesWidget(this);
    connect(programmingPage, &TargetProgrammingWidget::SignalWidgetBusy, this,
            &SuiteWindow::SlotDisableActions);

    const int target = sidebar->getSidebarItemId_target();
    sidebar->updateConnection(programmingPage, nullptr, 0, target);
    sidebar->updateConnection(targetOptionsPage, nullptr, 2, target);
#ifdef BRISKTAP_DEVELOPER_PAGES
    // A developer build carries the page that drives the debug link by hand.
    sidebar->updateConnection(new TargetDebugTestWidget(this), nullptr, 3, target);
#endif
    sidebar->updateConnection(optionsPage, nullptr, 3, sidebar->getSidebarItemId_options());
    sidebar->updateConnection(aboutPage, nullptr, 4, sidebar->getSidebarItemId_help());
    sidebar->updateConnection(updatesPage, nullptr, 5, sidebar->getSidebarItemId_help());
}

void SuiteWindow::loadPlugins()
{
    loadPluginsFrom(QCoreApplication::applicationDirPath() + QStringLiteral("/plugins"));
}

void SuiteWindow::loadPluginsFrom(const QString &path)
{
    QDir folder(path);
    // File-name order makes "first plug-in of an id wins" the same on every run.
    const QStringList files = folder.entryList(QDir::Files, QDir::Name);
    int loaded = 0;
    for (const QString &file : files) {
        const QString filePath = folder.absoluteFilePath(file);
        if (!QLibrary::isLibrary(filePath))
            continue;
        // The loader is dropped without unloading: a plug-in stays for the life of the process.
        QPluginLoader loader(filePath);
        // The metadata is read from the file without running any of its code: a second plug-in
        // of an id is refused before its root object could build pages or start threads.
        const QString id = loader.metaData().value(QStringLiteral("IID")).toString();
        if (id.isEmpty())
            continue;
        if (QObject *const *kept = keptPluginOf(id); kept && *kept) {
            qWarning("A second plug-in for %s is ignored: %s", qPrintable(id), qPrintable(file));
        } else {
            QObject *instance = loader.instance();
            if (!instance)
                continue;
            registerPlugin(instance, id);
        }
        ++loaded;
        versions->insert(file, UtilsMisc().GetFileVersion(filePath));
    }
    // The folder is worth a line only when it gave nothing: then it says where none was found.
    if (loaded == 0)
        qWarning("Path %s: no plug-in found", qPrintable(folder.absolutePath()));
}

bool SuiteWindow::registerPlugin(QObject *plugin, const QString &interfaceId)
{
    CustomStatusbar *bar = ui->statusbar;
    if (interfaceId == QLatin1String(kDeviceConfigInterfaceId)) {
        auto *cast = qobject_cast<DeviceConfigInterface *>(plugin);
        if (!cast || !keepPlugin(deviceConfigPlugin, plugin, interfaceId))
            return false;
        deviceConfigInterface = cast;
        connect(bar, SIGNAL(SignalShowConfiguration()), plugin, SLOT(slotShowWidget()));
    } else if (interfaceId == QLatin1String(kScanInterfaceId)) {
        auto *cast = qobject_cast<ScanDeviceInterface *>(plugin);
        if (!cast || !keepPlugin(scanPlugin, plugin, interfaceId))
            return false;
        scanInterface = cast;
        updatesPage->setScanPlugin(cast);
        connect(bar, SIGNAL(SignalShowScanning()), plugin, SLOT(slotShowProgWidget()));
    } else if (interfaceId == QLatin1String(kPowerInterfaceId)) {
        auto *cast = qobject_cast<PowerInterface *>(plugin);
        if (!cast || !keepPlugin(powerPlugin, plugin, interfaceId))
            return false;
        powerInterface = cast;
        updatesPage->setPowerPlugin(cast);
        connect(bar, SIGNAL(SignalShowPowerNotifications()), plugin,
                SLOT(slotShowNotificationWidget()));
        connect(bar, SIGNAL(SignalShowPowerOptions()), plugin, SLOT(slotShowOptionsWidget()));
        connect(plugin, SIGNAL(signalMonitoringActive(bool)), bar,
                SLOT(SlotMonitoringActive(bool)));
        connect(plugin, SIGNAL(signalNumberOfNotificationsChanged(int)), bar,
                SLOT(SlotNumberOfPowerNotificationsChanged(int)));
    } else {
        return false;
    }
    return true;
}

QObject *const *SuiteWindow::keptPluginOf(const QString &interfaceId) const
{
    if (interfaceId == QLatin1String(kDeviceConfigInterfaceId))
        return &deviceConfigPlugin;
    if (interfaceId == QLatin1String(kScanInterfaceId))
        return &scanPlugin;
    if (interfaceId == QLatin1String(kPowerInterfaceId))
        return &powerPlugin;
    return nullptr;
}

bool SuiteWindow::keepPlugin(QObject *&stored, QObject *plugin, const QString &interfaceId)
{
    if (stored) {
        qWarning("A second plug-in for %s is ignored", qPrintable(interfaceId));
        return false;
    }
    stored = plugin;
    return true;
}

void SuiteWindow::readLibraryVersions()
{
    // The libraries lie beside the program or in the library folder the build installs to; on
    // this system their file names carry a "lib" prefix.
    QStringList folders{QCoreApplication::applicationDirPath()};
    const QString installed = QStringLiteral(BRISKTAP_SUITE_LIBRARY_DIR);
    if (!installed.isEmpty())
        folders.append(QDir::cleanPath(
                QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(installed)));
    UtilsMisc misc;
    for (const QString &path : std::as_const(folders)) {
        const QFileInfoList entries = QDir(path).entryInfoList(QDir::Files, QDir::NoSort);
        for (const QFileInfo &entry : entries) {
            QString name = entry.fileName();
            if (name.startsWith(QLatin1String("lib")))
                name = name.mid(3);
            if (!name.startsWith(QLatin1String("brisktap-dll"))
                && !name.startsWith(QLatin1String("hid-port")))
                continue;
            if (entry.isSymLink())
                continue;
            versions->insert(entry.fileName(), misc.GetFileVersion(entry.absoluteFilePath()));
        }
    }
}

void SuiteWindow::showPluginPage(QObject *plugin, const char *slot)
{
    if (plugin)
        QMetaObject::invokeMethod(plugin, slot);
    else
        sidebar->slotShowWidget(programmingPage);
}

void SuiteWindow::showStartPage(const QString &text)
{
    uint8_t id = 0;
    commandLine->parse(text.split(QLatin1Char(' ')), id);
    if (!commandLine->isSet(CommandLineOptions::OPTION_WIDGET)) {
        if (engine->CheckIfDeviceExists())
            sidebar->slotShowWidget(programmingPage);
        else
            showPluginPage(scanPlugin, "slotShowProgWidget");
        return;
    }
    switch (id) {
    case 2:
        if (swoPage)
            sidebar->slotShowWidget(swoPage);
        break;
    case 3:
        sidebar->slotShowWidget(targetOptionsPage);
        break;
    case 4:
        showPluginPage(scanPlugin, "slotShowProgWidget");
        break;
    case 5:
        showPluginPage(deviceConfigPlugin, "slotShowWidget");
        break;
    case 7:
        showPluginPage(powerPlugin, "slotShowInputsWidget");
        break;
    case 8:
        showPluginPage(powerPlugin, "slotShowOutputsWidget");
        break;
    case 9:
        showPluginPage(powerPlugin, "slotShowNotificationWidget");
        break;
    case 10:
        showPluginPage(powerPlugin, "slotShowOptionsWidget");
        break;
    case 11:
        sidebar->slotShowWidget(optionsPage);
        break;
    case 12:
        sidebar->slotShowWidget(aboutPage);
        break;
    case 13:
        sidebar->slotShowWidget(updatesPage);
        break;
    default:
        sidebar->slotShowWidget(programmingPage);
        break;
    }
}

void SuiteWindow::SlotWidgetShown(QWidget *widget)
{
    ui->toolbar->setButtonsVisible(widget != programmingPage);
    ui->toolbar->raise();
}

void SuiteWindow::SlotDisableActions(bool disable)
{
    ui->centralWidget->setEnabled(!disable);
}

void SuiteWindow::SlotGetMyIpResponse(bool ok, QByteArray reply)
{
    if (!ok)
        return;
    // Only a plain dotted IPv4 address counts; anything else is ignored like a failed request.
    const QString text = QString::fromUtf8(reply).trimmed();
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol
        || address.toString() != text)
        return;
    engine->ConfigureCommunication(COMMUNICATION_NETWORK, 2,
                                   {UtilsMisc().GetMyIpAddress(), text});
}

void SuiteWindow::SlotSetToFocus(const QString &message)
{
    showStartPage(message);
}

void SuiteWindow::SlotMcuChanged(QString vendor, QString mcu)
{
    const int target = sidebar->getSidebarItemId_target();
    sidebar->setCaptionForMainButton(target, mcu);
    if (vendor.startsWith(QLatin1String("Microchip"))) {
        if (swoPage) {
            swoPage->stopMonitoring();
            sidebar->updateConnection(nullptr, swoPage, 1, target);
        }
        swoPage = nullptr;
    } else if (!swoPage) {
        swoPage = new TargetSwoTraceWidget(this, engine);
        sidebar->updateConnection(swoPage, nullptr, 1, target);
    }
}

void SuiteWindow::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data->hasUrls() || data->urls().size() != 1)
        return;
    const QString suffix = QFileInfo(data->urls().first().toLocalFile()).suffix();
    if (suffix.compare(QLatin1String("hex"), Qt::CaseInsensitive) == 0
        || suffix.compare(QLatin1String("bin"), Qt::CaseInsensitive) == 0)
        event->acceptProposedAction();
}

void SuiteWindow::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !sourceFile)
        return;
    const QFileInfo file(urls.first().toLocalFile());
    if (file.exists())
        sourceFile->setFileInfo(file);
}

QSize SuiteWindow::openingSize(const QSize &designed, const QSize &available, const QSize &least)
{
    return designed.boundedTo(available - QSize(0, kTitleBarAllowance)).expandedTo(least);
}

bool SuiteWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F1) {
        emit UtilsHelpAssistant::getInstance()->signalOpenHelpKeyword(
                QStringLiteral("introduction.htm"));
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool SuiteWindow::isOperationRunning() const
{
    return runningOperation() != Operation::None;
}

SuiteWindow::Operation SuiteWindow::runningOperation() const
{
    if (programmingPage && programmingPage->isBusy())
        return Operation::ProgrammingPage;
    if (ui->toolbar->isBusy())
        return Operation::Toolbar;
    // A firmware update in progress must not lose its window either.
    const QWidget *firmwarePage = scanPlugin ? qobject_cast<ScanDeviceInterface *>(scanPlugin)
                                                       ->getBootloaderWidget()
                                             : nullptr;
    if (firmwarePage && firmwarePage->property("busy").toBool())
        return Operation::FirmwareUpdate;
    return Operation::None;
}

void SuiteWindow::tellOperationEnded()
{
    if (!busyCloseDialog)
        return;
    int status = 0;
    bool known = true;
    if (askedAbout == Operation::ProgrammingPage && programmingPage)
        status = programmingPage->lastStatus();
    else if (askedAbout == Operation::Toolbar)
        status = ui->toolbar->lastStatus();
    else
        known = false; // the firmware page keeps no result
    busyCloseDialog->setMessage(!known     ? kEndedCloseMessage
                                        : status == 0 ? kSucceededCloseMessage
                                                      : kFailedCloseMessage);
    busyCloseDialog->getAcceptButton()->setText(kCloseText);
    // The picture under the question still shows the window as it was when it was asked.
    busyCloseDialog->refreshBackdrop();
}

void SuiteWindow::slotBusyWatch()
{
    if (isOperationRunning())
        return;
    busyWatch->stop();
    // An open question stays until it is answered: gone by itself, it would let a click aimed
    // at its buttons land on the page under it. The answer then acts at once.
    if (!closeWhenIdle)
        tellOperationEnded();
    if (closeWhenIdle) {
        closeWhenIdle = false;
        close();
    }
}

void SuiteWindow::closeEvent(QCloseEvent *event)
{
    if (isOperationRunning()) {
        event->ignore();
        // Already asked, or already to be closed when the operation ends.
        if (busyCloseDialog || closeWhenIdle)
            return;
        askedAbout = runningOperation();
        // Inside the central widget, so that it wears the theme like every other dialog.
        auto *dialog = new UtilsDialog(centralWidget());
        dialog->setMessage(kBusyCloseMessage);
        dialog->getAcceptButton()->setText(kCloseWhenDoneText);
        dialog->getCancelButton()->setText(kKeepOpenText);
        connect(dialog, &QDialog::accepted, this, [this] {
            closeWhenIdle = true;
            // Answered after the operation ended the watch has stopped: the close is now (or,
            // should another operation run by then, once that one ends).
            if (!busyWatch->isActive()) {
                busyWatch->start();
                slotBusyWatch();
            }
        });
        busyCloseDialog = dialog;
        dialog->show();
        if (!busyWatch) {
            busyWatch = new QTimer(this);
            busyWatch->setInterval(kBusyWatchMs);
            connect(busyWatch, &QTimer::timeout, this, &SuiteWindow::slotBusyWatch);
        }
        busyWatch->start();
        return;
    }
    QMainWindow::closeEvent(event);
}
