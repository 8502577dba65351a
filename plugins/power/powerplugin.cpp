#include "powerplugin.h"

#include "halvaneinterface.h"
#include "link/commands/hwtokengroup.h"
#include "link/records/tselecteddevice.h"
#include "powerdriver.h"
#include "powerdriverfactory.h"
#include "poweroutputswidget.h"
#include "utilshidingwidget.h"
#include "utilssidebar.h"
#include "utilstoken.h"

#include <QWidget>

namespace {
// As the probe's configuration page says it.
const QString kNoDeviceSelected = QStringLiteral("No device selected");
} // namespace

PowerPlugin::PowerPlugin()
    : QObject(nullptr)
    , halvane(InitializeHalvane(QString(), QString()))
    , sidebar(UtilsSidebar::getInstance(nullptr))
{
    qRegisterMetaType<TPowerNotificationCodes>("TPowerNotificationCodes");
    qRegisterMetaType<TPowerNotificationCodes>("TPowerStatusCodes");
    // Nothing is known about the probe yet: the Firboard driver until the engine reports one.
    reloadDriver();
    if (auto *source = dynamic_cast<QObject *>(halvane))
        connect(source, SIGNAL(SignalSelectedDeviceExists(bool)), this,
                SLOT(slotDeviceChangedStatus(bool)));
}

PowerPlugin::~PowerPlugin()
{
    if (driver)
        driver->deleteLater();
}

QWidget *PowerPlugin::getInputsWidget()
{
    return driver->getInputsWidget();
}

QWidget *PowerPlugin::getOutputsWidget()
{
    return driver->getOutputsWidget();
}

QWidget *PowerPlugin::getOptionsWidget()
{
    return driver->getOptionsWidget();
}

QWidget *PowerPlugin::getUpdateWidget()
{
    return driver->getUpdateWidget();
}

QWidget *PowerPlugin::getNotificationWidget()
{
    return driver->getNotificationWidget();
}

void PowerPlugin::setHalvane(HalvaneInterface *engine)
{
    halvane = engine;
}

void PowerPlugin::connectPowerNotification(QObject *receiver, const char *member)
{
    // The connection belongs to the driver and ends with it.
    connect(driver, SIGNAL(signalPowerNotification(TPowerNotificationCodes, QString)), receiver,
            member);
}

void PowerPlugin::reloadDriver()
{
    PowerDriver *next = PowerDriverFactory(moduleType).getDriver();
    if (driver) {
        // Nothing the old driver still reports reaches the host.
        disconnect(driver, nullptr, this, nullptr);
        driver->deleteLater();
    }
    driver = next;
    driver->setParent(this);
    if (driver->getAreNotificationsAvailable())
        connect(driver, &PowerDriver::signalNumberOfNotificationsChanged, this,
                &PowerPlugin::signalNumberOfNotificationsChanged);
    if (driver->getIsMonitoringAvailable()) {
        driver->initializeMonitoring();
        connect(driver, &PowerDriver::signalMonitoringActive, this,
                &PowerPlugin::signalMonitoringActive);
    }
    const int item = sidebar->getSidebarItemId_power();
    inputsPage = sidebar->updateConnection(driver->getInputsWidget(), inputsPage, 0, item);
    outputsPage = sidebar->updateConnection(driver->getOutputsWidget(), outputsPage, 1, item);
    notificationPage =
            sidebar->updateConnection(driver->getNotificationWidget(), notificationPage, 2, item);
    optionsPage = sidebar->updateConnection(driver->getOptionsWidget(), optionsPage, 3, item);
    // The new driver monitors nothing yet and has no notifications: the host must not go on
    // showing the old driver's state.
    emit signalMonitoringActive(false);
    emit signalNumberOfNotificationsChanged(0);
}

void PowerPlugin::slotDeviceChangedStatus(bool exists)
{
    int type = 0;
    if (exists && halvane) {
        TSelectedDevice device;
        QByteArray featureList;
        halvane->GetSelectedDevice(&device, &featureList);
        const QList<QString> tokens =
                UtilsToken(featureList).getTokenGroup(HW_TOKEN_GROUP_POWER_MODULE);
        if (tokens.size() == 1) {
            bool ok = false;
            const int value = tokens.first().toInt(&ok, 16);
            type = ok ? value : 0;
        }
    }
    if (type != moduleType || type == 0) {
        moduleType = type;
        reloadDriver();
        // The new driver connected to the engine's report while it was being delivered, which
        // Qt does not deliver to connections made during the emission: it is told here.
        driver->slotSelectedDeviceExists(exists);
        // Without a probe there is no module to be unknown: the covered page says what is
        // missing.
        if (type == 0 && !exists) {
            if (auto *page = qobject_cast<PowerOutputsWidget *>(driver->getOutputsWidget()))
                page->hidingWidget()->SetInfoText(kNoDeviceSelected);
        }
    }
}

void PowerPlugin::slotShowInputsWidget()
{
    sidebar->slotShowWidget(driver->getInputsWidget());
}

void PowerPlugin::slotShowOutputsWidget()
{
    sidebar->slotShowWidget(driver->getOutputsWidget());
}

void PowerPlugin::slotShowOptionsWidget()
{
    QWidget *page = driver->getOptionsWidget();
    sidebar->slotShowWidget(page ? page : driver->getOutputsWidget());
}

void PowerPlugin::slotShowNotificationWidget()
{
    QWidget *page = driver->getNotificationWidget();
    sidebar->slotShowWidget(page ? page : driver->getOutputsWidget());
}

void PowerPlugin::slotShowUpdateWidget()
{
    sidebar->slotShowWidget(driver->getUpdateWidget());
}
