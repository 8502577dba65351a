/*
 * Builds the Firboard's five pages and stands between them and the monitoring worker. Raw bytes
 * from the worker come to the driver first, which decodes them, sends notifications for the status
 * codes and passes the decoded values on to the outputs and inputs pages. In the other direction,
 * the options page, the update page and the probe's presence start and stop the worker. The worker
 * exists only after initializeMonitoring(); until then a request to start monitoring does nothing.
 */
#include "powerfirboarddriver.h"

#include "halvaneinterface.h"
#include "powerfirboardinputswidget.h"
#include "powerfirboardoutputswidget.h"
#include "powerfirboardreading.h"
#include "powermonitoringworker.h"
#include "powernotificationwidget.h"
#include "poweroptionsdata.h"
#include "poweroptionswidget.h"
#include "powerupdatewidget.h"
#include "runners/utilshalvanethread.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcFirboard, "brisktap.power.firboard")
constexpr int kMillisecondsPerSecond = 1000;
} // namespace

PowerFirboardDriver::PowerFirboardDriver()
    : PowerDriver(nullptr)
{
    setObjectName(QStringLiteral("PowerFirboardDriver"));
    // The pages are made without a parent; the destructor relies on this to tell which of them
    // nobody has taken.
    inputsPage = new PowerFirboardInputsWidget(nullptr);
    optionsPage = new PowerOptionsWidget(nullptr);
    outputsPage = new PowerFirboardOutputsWidget(nullptr);
    // This page receives the driver while it is still being built: the notification page, the
    // reading length and the status texts are not set yet, so the page's constructor can't count
    // on them.
    updatePage = new PowerUpdateWidget(nullptr, this);
    notificationPage = new PowerNotificationWidget(nullptr);
    // The base class keeps its own pointers to the same pages. Both sets are QPointers, so they
    // become null together when a page is destroyed.
    outputsWidget = outputsPage.data();
    inputsWidget = inputsPage.data();
    optionsWidget = optionsPage.data();
    updateWidget = updatePage.data();
    notificationWidget = notificationPage.data();
    monitoringAvailable = true;
    notificationsAvailable = true;
    readingsLength = PowerFirboardReading::kLength;
    // Qt needs these types registered to carry them through queued connections. The notification
    // enum is registered under a second name too, so that a lookup by either name finds it.
    qRegisterMetaType<TMonitoringData>("TMonitoringData");
    qRegisterMetaType<TPowerNotificationCodes>("TPowerNotificationCodes");
    qRegisterMetaType<TPowerNotificationCodes>("TPowerStatusCodes");
    outputsPage->connectToDriver(this);
    connect(this, &PowerDriver::signalBlockSignals, outputsPage.data(),
            &PowerFirboardOutputsWidget::slotBlockSignals);
    // The count is passed on as the driver's own signal, so a listener can connect to the driver
    // without knowing the page.
    connect(notificationPage.data(), &PowerNotificationWidget::signalNumberOfNotificationsChanged,
            this, &PowerDriver::signalNumberOfNotificationsChanged);
    connect(this, &PowerDriver::signalPowerNotification, notificationPage.data(),
            &PowerNotificationWidget::slotNotificationListener);
    // The cast finds out at run time whether the engine object is also a QObject; if not, this
    // link is left out. QObject does not declare the signal, hence the connection by text: a wrong
    // signature would still compile and only give a warning when run.
    if (auto *source = dynamic_cast<QObject *>(halvane)) {
        connect(source, SIGNAL(SignalConfigurationOfDeviceExists(bool)), updatePage.data(),
                SLOT(slotConfigurationOfDeviceChanged(bool)));
    }
    statusTexts = PowerFirboardReading::statusTexts();
}

PowerFirboardDriver::~PowerFirboardDriver()
{
    // The pages belong to the sidebar once registered; those it never took go with the driver.
    for (QWidget *page :
         {static_cast<QWidget *>(inputsPage.data()), static_cast<QWidget *>(optionsPage.data()),
          static_cast<QWidget *>(outputsPage.data()), static_cast<QWidget *>(updatePage.data()),
          static_cast<QWidget *>(notificationPage.data())}) {
        // The pointer is null for a page that was destroyed earlier, so the test for a parent
        // comes second.
        if (page && !page->parent())
            page->deleteLater();
    }
}

// The five getters answer from the typed pointers, so a caller gets null once the page has been
// destroyed.
QWidget *PowerFirboardDriver::getOutputsWidget()
{
    return outputsPage.data();
}

QWidget *PowerFirboardDriver::getInputsWidget()
{
    return inputsPage.data();
}

QWidget *PowerFirboardDriver::getOptionsWidget()
{
    return optionsPage.data();
}

QWidget *PowerFirboardDriver::getUpdateWidget()
{
    return updatePage.data();
}

QWidget *PowerFirboardDriver::getNotificationWidget()
{
    return notificationPage.data();
}

// Disabling empties the values before the pages are covered. Enabling does not bring them back:
// the labels stay empty until the next reading. The options and notification pages are not
// touched, so settings and past notifications remain in reach without a probe.
void PowerFirboardDriver::enableControls(bool enable)
{
    if (!enable) {
        if (inputsPage)
            inputsPage->clearMonitoringData();
        if (outputsPage)
            outputsPage->clearMeasurements();
    }
    if (inputsPage)
        inputsPage->setControlsEnabled(enable);
    if (outputsPage)
        outputsPage->enableControls(enable);
    if (updatePage)
        updatePage->enableControls(enable);
}

// Creates the worker and makes all connections before anything is started. Each call makes another
// worker and another set of connections, so it should run once per driver.
void PowerFirboardDriver::initializeMonitoring()
{
    monitoringWorker = new PowerMonitoringWorker(halvane, readingsLength);
    // The end of an output command triggers the worker here; signalPauseMonitoring, connected
    // further down, is the counterpart at the command's start.
    connect(operationRunner, &UtilsHalvaneThread::finished, monitoringWorker,
            &PowerMonitoringWorker::slotUpdateReadings);
    // The pages are not connected to the worker but to the driver's signal of decoded data, so a
    // reading that fails to decode never reaches them.
    connect(monitoringWorker, &PowerMonitoringWorker::signalDataReceived, this,
            &PowerFirboardDriver::slotUpdateMonitoringData);
    connect(monitoringWorker, &PowerMonitoringWorker::signalMonitoringActive, this,
            &PowerDriver::signalMonitoringActive);
    connect(monitoringWorker, &PowerMonitoringWorker::signalReadingFailed, this,
            &PowerFirboardDriver::showReadingsStopped);
    if (outputsPage)
        connect(this, &PowerFirboardDriver::signalDataReceived, outputsPage.data(),
                &PowerFirboardOutputsWidget::slotUpdateMonitoringData);
    if (inputsPage)
        connect(this, &PowerFirboardDriver::signalDataReceived, inputsPage.data(),
                &PowerFirboardInputsWidget::slotUpdateMonitoringData);
    if (optionsPage) {
        PowerOptionsData *options = optionsPage->getOptionsData();
        connect(options, &PowerOptionsData::signalStartMonitoring, this,
                &PowerFirboardDriver::slotStartMonitoring);
        connect(options, &PowerOptionsData::signalStopMonitoring, monitoringWorker,
                &PowerMonitoringWorker::slotStopMonitoring);
        connect(options, &PowerOptionsData::signalStartMonitoring, this,
                [this] { showMonitoringOffNotes(false); });
        // Once the user turns monitoring off, the note about that replaces the line about stopped
        // readings, which would otherwise stay because no reading comes to remove it.
        connect(options, &PowerOptionsData::signalStopMonitoring, this, [this] {
            showMonitoringOffNotes(true);
            hideReadingsStopped();
        });
        // The signals report changes only, so the note's first state is taken from the option
        // itself.
        showMonitoringOffNotes(!options->getMonitoringEnabled());
        if (outputsPage)
            connect(options, &PowerOptionsData::signalThresholdsEnabled, outputsPage.data(),
                    &PowerFirboardOutputsWidget::slotThresholdsEnabled);
    }
    if (outputsPage)
        connect(outputsPage.data(), &PowerFirboardOutputsWidget::signalThresholdNotification, this,
                &PowerFirboardDriver::slotThresholdNotification);
    if (updatePage) {
        // Monitoring rests from the start of bootloading until its end.
        connect(updatePage.data(), &PowerUpdateWidget::signalBootloadingStarted, monitoringWorker,
                &PowerMonitoringWorker::slotStopMonitoring);
        connect(updatePage.data(), &PowerUpdateWidget::signalBootloadingFinished, monitoringWorker,
                &PowerMonitoringWorker::slotRestartMonitoring);
    }
    connect(this, &PowerDriver::signalPauseMonitoring, monitoringWorker,
            &PowerMonitoringWorker::slotPauseMonitoring);
    // Started only now, so that the first reading finds the pages connected.
    if (optionsPage && optionsPage->getOptionsData()->getMonitoringEnabled())
        startMonitoringFromOptions();
    // As with the note, the present setting has to be handed over once; later changes come by
    // signal.
    if (outputsPage && optionsPage)
        outputsPage->slotThresholdsEnabled(
                optionsPage->getOptionsData()->getThresholdNotificationEnabled());
}

void PowerFirboardDriver::showMonitoringOffNotes(bool off)
{
    if (inputsPage)
        inputsPage->setMonitoringOffNoteVisible(off);
    if (outputsPage)
        outputsPage->setMonitoringOffNoteVisible(off);
}

// The worker supplies the reason, the driver the time of the last good reading, which tells the
// user how old the values still shown are.
void PowerFirboardDriver::showReadingsStopped(const QString &reason)
{
    if (inputsPage)
        inputsPage->showReadingsStopped(reason, lastReading);
    if (outputsPage)
        outputsPage->showReadingsStopped(reason, lastReading);
}

void PowerFirboardDriver::hideReadingsStopped()
{
    if (inputsPage)
        inputsPage->hideReadingsStopped();
    if (outputsPage)
        outputsPage->hideReadingsStopped();
}

// Uses the options page without a test, so callers must have checked that it exists.
void PowerFirboardDriver::startMonitoringFromOptions()
{
    slotStartMonitoring(optionsPage->getOptionsData()->getMonitoringPeriod());
}

void PowerFirboardDriver::slotStartMonitoring(int periodSeconds)
{
    // Nothing is lost by returning here: initializeMonitoring() looks at the option itself and
    // starts the worker if needed.
    if (!monitoringWorker)
        return;
    // The options count seconds; the worker's timer counts milliseconds.
    monitoringWorker->setMonitoringPeriod(periodSeconds * kMillisecondsPerSecond);
    // The period is set first, so the start already runs with it: 5 seconds from the options are
    // 5000 here.
    monitoringWorker->slotStartMonitoring();
}

void PowerFirboardDriver::slotSelectedDeviceExists(bool exists)
{
    // Through the driver, so that a driver made while the engine reports the probe can pass
    // the report on to its page.
    if (updatePage)
        updatePage->slotSelectedDeviceChanged(exists);
    // Done before the worker is looked at, so the pages are covered or uncovered even when
    // monitoring was never set up.
    enableControls(exists);
    if (!monitoringWorker)
        return;
    if (!exists) {
        monitoringWorker->slotStopMonitoring();
        // The values are cleared and the pages covered: nothing is shown as read.
        lastReading = QTime();
        hideReadingsStopped();
        return;
    }
    // A probe that comes back resumes monitoring only if the user has it enabled, with the period
    // now in the options.
    if (optionsPage && optionsPage->getOptionsData()->getMonitoringEnabled())
        startMonitoringFromOptions();
}

// Handles one raw reading: notifications go out first, then the time is noted and the pages get
// the values. A reading that can't be decoded changes neither the time nor the pages, and a
// "readings stopped" line stays.
void PowerFirboardDriver::slotUpdateMonitoringData(QByteArray rawMonitoringData)
{
    if (!PowerFirboardReading::decode(rawMonitoringData, &monitoringData)) {
        qCWarning(lcFirboard, "reading of %lld bytes ignored: the module's reading has %d",
                  qlonglong(rawMonitoringData.size()), PowerFirboardReading::kLength);
        return;
    }
    const QList<quint16> codes = PowerFirboardReading::statusCodes(rawMonitoringData);
    // A reading without codes is reported as well, with code NONE and the text stored under 0, so
    // listeners learn that no condition is present.
    if (codes.isEmpty())
        emit signalPowerNotification(POWER_NOTIFICATION_NONE, statusTexts.value(0));
    // One signal goes out per code, in the list's order. A code missing from the table is still
    // sent, with an empty text.
    for (quint16 code : codes)
        emit signalPowerNotification(TPowerNotificationCodes(code), statusTexts.value(code));
    lastReading = QTime::currentTime();
    hideReadingsStopped();
    emit signalDataReceived(monitoringData);
}

// Threshold events found by the outputs page take the same signal and text table as the module's
// own codes, so the notification page receives both alike.
void PowerFirboardDriver::slotThresholdNotification(int notificationCode)
{
    emit signalPowerNotification(TPowerNotificationCodes(notificationCode),
                                 statusTexts.value(quint16(notificationCode)));
}
