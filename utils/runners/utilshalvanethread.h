#pragma once

#include "brisktaputils_global.h"
#include "halvaneinterface.h"
#include "halvanetypes.h"
#include "link/records/tselecteddevice.h"

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include <atomic>
#include <cstdint>

class MemoryManager;
class QMutex;
class QThread;
class TargetDescriptor;
struct TConfiguration;
struct TPowerInfo;

// Runs one engine procedure at a time off the caller's thread. Every public operation stores its
// arguments, starts the procedure on a new thread named after this object and returns 0 at once;
// the outcome comes as log lines, progress and exactly one SignalProcedureCompleted, emitted on
// the procedure's thread while the runner object itself stays in its home thread. One lock
// shared by every runner in the process keeps procedures from talking to the probe at the same
// time. Caller-owned arguments (images, results, buffers) must stay alive until the completion.
class BRISKTAP_UTILS_EXPORT UtilsHalvaneThread : public QObject
{
    Q_OBJECT

public:
    // How long a procedure waits for another runner's procedure before it gives up.
    static constexpr int kLockWaitMs = 5000;
    // The pause after writing, before the target is verified and reset.
    static constexpr int kWriteSettleMs = 500;
    // What an operation returns when it is refused (started off the home thread or while busy).
    static constexpr int kRefused = 1;

    // Without a home thread the constructing thread is home; the runner lives there between
    // procedures and its operations are started from there.
    explicit UtilsHalvaneThread(HalvaneInterface *engine, QThread *homeThread = nullptr);
    // Waits for a procedure that is still running, so a runner may be deleted from its own
    // completion slot.
    ~UtilsHalvaneThread() override;

    bool IsProcedureInProgress() const;

    // For the owner of the engine, before it releases the engine: every runner that exists now
    // refuses to start from then on, and every procedure still running is awaited, so nothing
    // calls the engine once it is gone. Runners made afterwards work as usual (a new engine).
    static void CloseEveryRunner();

    // Target procedures.
    int WriteTarget(MemoryManager *image);
    int VerifyTarget(MemoryManager *image, bool *equal);
    int CheckTargetBlank(bool *blank);
    int ReadTarget(MemoryManager *image);
    int EraseTargetMass();
    int DetectTarget(bool *detected);
    int ResetTarget();

    // Control procedures.
    int FindDevice();
    int GetDeviceConfiguration(TConfiguration *config);
    int SetDeviceConfiguration(TConfiguration *config);
    int WiFiServerStart();
    int SwoEnable(uint32_t baudRate);
    int SwoDisable();
    int SwoGetData(uint8_t *buffer, uint16_t *count);
    int BootloaderEnter(TSelectedDevice device, QByteArray *info);
    int BootloaderExit(TSelectedDevice device);
    int BootloaderProcess(TSelectedDevice device, QString firmwareFile, uint32_t deviceId,
                          uint16_t sectorSize);
    int PowerSwitch(uint8_t output, uint8_t on);
    int PowerSetVoltage(uint8_t output, float volts);
    int PowerSetBatteryOptions(uint32_t options);
    int PowerGetInfo(TPowerInfo *info);
    int PowerGetReadings(uint8_t *buffer, int length);
    int PowerSaveConfiguration();
    int PowerBootloaderActivate();
    int PowerBootloaderReset();
    int PowerBootloaderGetInfo();
    int PowerBootloaderWrite();

    // The power module image the update sends; the plug-in's resource unless changed.
    void SetPowerModuleImageFile(const QString &path) { powerModuleImageFile = path; }

signals:
    void finished();
    void SignalProcedureCompleted(int status, QString text = QString());
    void SignalOperationLogMessage(QString text, LOGGER_MESSAGE_TYPE type = LOGGER_DEFAULT);
    void SignalOperationProgress(int percent);

public slots:
    void SlotProcedureFinished();
    void SlotProcedureTargetRelated();
    void SlotProcedureControlRelated();

private:
    using Operation = void (UtilsHalvaneThread::*)(int &status);

    // Option values taken on the caller's thread when an operation is called: the option sets
    // live there and are replaced when another target is created.
    // The connect mode of the checks that follow "Verify Type".
    static constexpr int kModeByVerifyType = -1;

    struct OptionSnapshot
    {
        int eraseType = 0;
        int verifyType = 0;
        int verifyAfterWrite = 0;
        int haltOnConnect = 0;
    };

    // Refuses a start off the home thread or while a procedure runs; otherwise takes the
    // option values the procedure will use.
    bool prepareStart();
    int start(Operation operation, const char *body, OPERATION_TYPE link, int mode = 0,
              const TSelectedDevice *device = nullptr);
    // False, with nothing started, once the runner is closed.
    bool StartProcedure(const char *slot);
    void completeProcedure(int status, const QString &text, bool locked);
    void log(const QString &text, LOGGER_MESSAGE_TYPE type = LOGGER_DEFAULT);
    // The log line of an erase: by sector, else of the whole chip, unlocked first where the
    // "Erase Type" option says so.
    QString eraseText(bool bySector) const;
    // Logs a failed step's text as an error; for a probe that does not answer, the engine's
    // text in its place, logged once per procedure.
    void logFailure(int status, QString &text);
    // Logs a failed operation's text as logFailure does; a probe lost under the operation gets
    // the engine's text and, once per procedure, a line that says what to do.
    void logOperationFailure(int status, QString &text);
    // Logs what the user can do about a failure, when there is something to say.
    void logAdvice(const QString &advice);
    // A lost probe's advice, once a procedure: the first step that meets the loss gives it.
    void adviseOnceWhenProbeLost(int status);
    // The line for a probe lost under the operation: the engine's own for one that does not
    // answer (it knows how long it waited), else the probe and the step it went in.
    QString probeLostText(int status);
    // The step of the operation that runs now, for that line ("the erase").
    void beginStep(const char *name) { step = QLatin1String(name); }

    int Operation_Connect(QString &text);
    int Operation_ConnectToTarget(QString &text);
    int Operation_DisconnectFromTarget(QString &text);
    void Operation_Disconnect();

    void Operation_WriteTarget(int &status);
    void Operation_VerifyTarget(int &status);
    void Operation_CheckTargetBlank(int &status);
    void Operation_ReadTarget(int &status);
    void Operation_EraseTargetMass(int &status);
    void Operation_DetectTarget(int &status);
    void Operation_ResetTarget(int &status);
    void Operation_ResetHaltTarget();
    void Operation_FindDevice(int &status);
    void Operation_GetDeviceConfiguration(int &status);
    void Operation_SetDeviceConfiguration(int &status);
    void Operation_WifiServerStart(int &status);
    void Operation_SwoEnable(int &status);
    void Operation_SwoDisable(int &status);
    void Operation_SwoGetData(int &status);
    void Operation_BootloaderEnter(int &status);
    void Operation_BootloaderExit(int &status);
    void Operation_BootloaderProcess(int &status);
    void Operation_PowerSwitch(int &status);
    void Operation_PowerSetVoltage(int &status);
    void Operation_PowerSetBatteryOptions(int &status);
    void Operation_PowerGetInfo(int &status);
    void Operation_PowerGetReadings(int &status);
    void Operation_PowerSaveConfiguration(int &status);
    void Operation_PowerBootloaderActivate(int &status);
    void Operation_PowerBootloaderReset(int &status);
    void Operation_PowerBootloaderGetInfo(int &status);
    void Operation_PowerBootloaderWrite(int &status);

    static QMutex *mutexAccessThread;

    HalvaneInterface *engine;
    QSharedPointer<TargetDescriptor> descriptor;
    QThread *homeThread;
    // Set on the caller's thread, cleared on the procedure's thread.
    std::atomic_bool inProgress{false};
    // Set once by CloseEveryRunner (any thread); a start checks it under the registry's lock.
    std::atomic_bool closed{false};
    // The engine's status of a probe that stopped answering, and whether this procedure has
    // logged it.
    static constexpr int kProbeNotAnswering = 41;
    bool silenceLogged = false;
    // Whether the probe's link failed under this procedure's operation.
    bool probeLost = false;
    // Set on the procedure's thread by each operation member as it goes.
    QString step;
    QPointer<QThread> procedureThread;

    Operation operation = nullptr;
    OPERATION_TYPE linkType = OPERATION_DEBUG_LINK;
    int connectMode = 0;
    bool useSelectedDevice = false;
    TSelectedDevice selectedDevice;
    OptionSnapshot options;

    MemoryManager *image = nullptr;
    bool *resultFlag = nullptr;
    TConfiguration *configuration = nullptr;
    TPowerInfo *powerInfo = nullptr;
    uint8_t *byteBuffer = nullptr;
    uint16_t *byteCount = nullptr;
    int bufferLength = 0;
    QByteArray *bootloaderInfo = nullptr;
    QString firmwareFile;
    uint32_t deviceId = 0;
    uint16_t sectorSize = 0;
    uint8_t powerOutput = 0;
    uint8_t powerOn = 0;
    float voltage = 0;
    uint32_t batteryOptions = 0;
    uint32_t swoBaudRate = 0;
    QString powerModuleImageFile;
};
