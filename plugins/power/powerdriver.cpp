/*
 * Runs power commands one at a time and coordinates them with the periodic reading of the module.
 * A command first claims the running flag and pauses monitoring, then goes to the operation
 * runner; its completion releases the flag, reports the status and unblocks the page, while the
 * runner's finished signal triggers a fresh reading. Derived drivers install their page first, and
 * monitoring is set up after that, because it needs both the page and the reading length.
 */
#include "powerdriver.h"

#include "halvaneinterface.h"
#include "link/records/tselecteddevice.h"
#include "poweroutputswidget.h"
#include "powermonitoringworker.h"
#include "runners/utilshalvanestatus.h"
#include "runners/utilshalvanethread.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcPowerDriver, "brisktap.power.driver")
} // namespace

// The presenter and the runner are built from halvane, so it must stay declared before them in the
// class: C++ initializes members in declaration order.
PowerDriver::PowerDriver(QObject *parent)
    : QObject(parent)
    , halvane(InitializeHalvane(QString(), QString()))
    , statusPresenter(new UtilsHalvaneStatus(
              halvane, UtilsHalvaneStatus::STATUS_FLAG_AUTH | UtilsHalvaneStatus::STATUS_FLAG_MISC))
    , operationRunner(new UtilsHalvaneThread(halvane, nullptr))
{
    // The interface type is not used as a QObject directly, so the cast finds out whether the
    // object has signals at all; if not, the connection is left out. The string form of connect
    // resolves the signal by name at run time.
    if (auto *source = dynamic_cast<QObject *>(halvane))
        connect(source, SIGNAL(SignalSelectedDeviceExists(bool)), this,
                SLOT(slotSelectedDeviceExists(bool)));
    operationRunner->setObjectName(QStringLiteral("Power Op Thread"));
    connect(operationRunner, &UtilsHalvaneThread::SignalProcedureCompleted, this,
            &PowerDriver::slotOperationCompleted);
}

PowerDriver::~PowerDriver()
{
    // A command or a reading still running writes into its runner's or worker's memory: each
    // goes only once its procedure has completed.
    if (monitoringWorker)
        monitoringWorker->dispose();
    statusPresenter->deleteLater();
    // Connecting before the check covers a procedure that ends between the two steps. A busy
    // runner is deleted once it has finished, an idle one straight away; a second deleteLater on
    // the same object does no harm in Qt.
    connect(operationRunner, &UtilsHalvaneThread::finished, operationRunner,
            &QObject::deleteLater);
    if (!operationRunner->IsProcedureInProgress())
        operationRunner->deleteLater();
}

QWidget *PowerDriver::getOutputsWidget()
{
    return outputsWidget.data();
}

QWidget *PowerDriver::getInputsWidget()
{
    return inputsWidget.data();
}

QWidget *PowerDriver::getOptionsWidget()
{
    return optionsWidget.data();
}

QWidget *PowerDriver::getUpdateWidget()
{
    return updateWidget.data();
}

QWidget *PowerDriver::getNotificationWidget()
{
    return notificationWidget.data();
}

// Works through a cover on the outputs page: enabling hides the cover, disabling shows it. Without
// an outputs page nothing happens.
void PowerDriver::enableControls(bool enable)
{
    if (auto *page = qobject_cast<PowerOutputsWidget *>(outputsWidget.data()))
        page->setHidingWidgetVisible(!enable);
}

// Call this once, after installOutputsPage: the worker receives the reading length here, and the
// page is connected only if it already exists.
void PowerDriver::initializeMonitoring()
{
    monitoringWorker = new PowerMonitoringWorker(halvane, readingsLength);
    monitoringWorker->setMonitoringPeriod(PowerMonitoringWorker::kDefaultPeriodMs);
    // Each finished operation leads to a reading, which shows the command's effect and resumes the
    // monitoring that beginCommand paused.
    connect(operationRunner, &UtilsHalvaneThread::finished, monitoringWorker,
            &PowerMonitoringWorker::slotUpdateReadings);
    connect(monitoringWorker, &PowerMonitoringWorker::signalMonitoringActive, this,
            &PowerDriver::signalMonitoringActive);
    connect(this, &PowerDriver::signalPauseMonitoring, monitoringWorker,
            &PowerMonitoringWorker::slotPauseMonitoring);
    if (auto *page = qobject_cast<PowerOutputsWidget *>(outputsWidget.data())) {
        connect(monitoringWorker, &PowerMonitoringWorker::signalDataReceived, page,
                &PowerOutputsWidget::slotUpdateMonitoringData);
        // Monitoring follows the page's visibility, so the module is polled only while its values
        // can be seen.
        connect(page, &PowerOutputsWidget::signalShown, monitoringWorker,
                &PowerMonitoringWorker::slotStartMonitoring);
        connect(page, &PowerOutputsWidget::signalHidden, monitoringWorker,
                &PowerMonitoringWorker::slotStopMonitoring);
    }
}

// The length must match what the page expects of a reading, since the pages drop shorter ones.
void PowerDriver::installOutputsPage(PowerOutputsWidget *page, int length)
{
    monitoringAvailable = true;
    notificationsAvailable = false;
    readingsLength = length;
    outputsWidget = page;
    page->connectToDriver(this);
}

bool PowerDriver::checkIfDeviceExists()
{
    return halvane->CheckIfDeviceExists();
}

int PowerDriver::getDeviceConfiguration(TConfiguration *out)
{
    return halvane->GetCachedDeviceConfiguration(out);
}

int PowerDriver::getSelectedDevice(TSelectedDevice *out)
{
    QByteArray featureList;
    // The call requires a place for the feature list, which is not passed on to the caller.
    return halvane->GetSelectedDevice(out, &featureList);
}

// Claims the single command slot. After true, the caller must start an operation and pass its
// result to commandNotStarted, or the flag stays set and later commands are refused. After false,
// nothing has been changed.
bool PowerDriver::beginCommand(const char *command)
{
    if (commandRunning) {
        qCWarning(lcPowerDriver, "%s not started: another power command is still running",
                  command);
        return false;
    }
    commandRunning = true;
    emit signalPauseMonitoring();
    return true;
}

void PowerDriver::commandNotStarted(int result)
{
    // Zero means the operation was started, and slotOperationCompleted does the cleaning up.
    if (result == 0)
        return;
    // Nothing runs, so no completion comes: let the page go and read once to resume monitoring.
    commandRunning = false;
    emit signalBlockSignals(false);
    if (monitoringWorker)
        monitoringWorker->slotUpdateReadings();
}

void PowerDriver::slotSwitchPowerOutput(bool state, int channel)
{
    if (!beginCommand("Switch"))
        return;
    // The channel is narrowed to eight bits, so output ids must lie between 0 and 255.
    commandNotStarted(operationRunner->PowerSwitch(uint8_t(channel), state ? 1 : 0));
}

void PowerDriver::slotSetVoltage(double newVoltage, int channel)
{
    if (!beginCommand("Set voltage"))
        return;
    commandNotStarted(operationRunner->PowerSetVoltage(uint8_t(channel), float(newVoltage)));
}

void PowerDriver::slotSetBatteryOptions(uint32_t chargingCurrent)
{
    if (!beginCommand("Set battery options"))
        return;
    commandNotStarted(operationRunner->PowerSetBatteryOptions(chargingCurrent));
}

// Handles success and failure alike, with the status deciding what the presenter shows. The flag
// is cleared before the page is unblocked, so a command sent in response to that signal is
// accepted.
void PowerDriver::slotOperationCompleted(int status, QString errorMessage)
{
    commandRunning = false;
    statusPresenter->Start(status, errorMessage, getOutputsWidget());
    emit signalBlockSignals(false);
}

void PowerDriver::slotSelectedDeviceExists(bool exists)
{
    Q_UNUSED(exists)
}
