#pragma once

#include "link/records/tpowerinfo.h"
#include "utilslogger.h"

#include <QObject>
#include <QString>

class HalvaneInterface;
class PowerUpdateWidget;
class UtilsHalvaneStatus;
class UtilsHalvaneThread;

// One firmware update of the power module: activates its bootloader, lets the page ask for
// confirmation, then writes the firmware or, when declined, resets the module. Each step is one
// procedure of its own runner.
class PowerUpdateWorker : public QObject
{
    Q_OBJECT

public:
    enum Step { StepActivate = 0, StepWrite = 1, StepInformation = 2, StepReset = 3 };

    PowerUpdateWorker(PowerUpdateWidget *page, HalvaneInterface *engine);
    ~PowerUpdateWorker() override;

    void startBootloaderWrite();
    int step() const { return currentStep; }
    UtilsHalvaneThread *operationRunner() const { return runner; }

signals:
    void signalBootloaderModeActivated(int status);
    void signalBootloadingStarted();
    void signalBootloadingFinished();
    void signalUpdateVersions(QString firmwareVersion, QString hardwareVersion);

public slots:
    void slotBootloaderReset();
    void slotGetInfo();
    void slotBootloaderOperationCompleted(int status, QString errorMessage = QString());

private:
    // Starts the first step; called once the page has its pointer to the worker.
    void begin();
    // A step the runner would not start ends the update as a failed one does.
    void startOrFinish(int result);

    friend class PowerUpdateWidget;

    HalvaneInterface *engine;
    UtilsHalvaneStatus *statusPresenter;
    UtilsHalvaneThread *runner;
    PowerUpdateWidget *page;
    QMetaObject::Connection logConnection;
    int currentStep = StepActivate;
    TPowerInfo powerInfo{};
};
