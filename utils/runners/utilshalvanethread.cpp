#include "runners/utilshalvanethread.h"

#include "lastproblem.h"
#include "memorymanager.h"
#include "targetdescriptor.h"
#include "targetoptionsconnection.h"
#include "targetoptionsoperation.h"
#include "link/records/tconfiguration.h"
#include "link/records/tpowerinfo.h"
#include "link/records/tvccreading.h"
#include "runners/utilshalvanestatuspolicy.h"
#include "target/connectpurpose.h"
#include "utilsbootloader.h"

#include <QFile>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QtEndian>

namespace {

// One lock for every runner of the process: only one procedure talks to the probe at a time.
QMutex accessMutex;

// Every runner that exists, for CloseEveryRunner. The lock also orders a start against a close:
// a procedure either starts before the close (and is awaited) or not at all.
QMutex registryMutex;
QSet<UtilsHalvaneThread *> &liveRunners()
{
    static QSet<UtilsHalvaneThread *> runners;
    return runners;
}
constexpr int kClosePollMs = 2;

constexpr int kBlockSize = 992;
constexpr int kPowerModuleSectorSize = 4096;
constexpr uint32_t kPowerModuleImageAddress = 0x10008000;
// The power output that feeds the target; it must not fight a supply from outside.
constexpr uint8_t kTargetSupplyOutput = 13;
constexpr float kExternalSupplyVolts = 1.0f;

const char *const kDefaultPowerModuleImage = "://bin/pm_enc";

QString connectFailureText(int status)
{
    switch (status) {
    case 38:
        return QStringLiteral("There is no selected device.");
    case 4:
        return QStringLiteral("WiFi link authentication failed! \nPlease enter correct WiFi link password");
    case 14:
        return QStringLiteral(
                "WiFi link-debug authentication failed! \nPlease enter correct WiFi link password");
    case 13:
        return QStringLiteral(
                "WiFi link-config authentication failed! \nPlease enter correct WiFi link password");
    case 12:
        return QStringLiteral(
                "Please update firmware of selected\nBRISKTAP module to the latest version.");
    default:
        return QStringLiteral("Connecting to device failed.");
    }
}

} // namespace

QMutex *UtilsHalvaneThread::mutexAccessThread = &accessMutex;

UtilsHalvaneThread::UtilsHalvaneThread(HalvaneInterface *engine_, QThread *home)
    : QObject(nullptr)
    , engine(engine_)
    , homeThread(home ? home : QThread::currentThread())
    , powerModuleImageFile(QString::fromLatin1(kDefaultPowerModuleImage))
{
    qRegisterMetaType<LOGGER_MESSAGE_TYPE>("LOGGER_MESSAGE_TYPE");
    if (engine)
        descriptor = engine->GetTargetDescriptor();
    if (home)
        moveToThread(home);
    if (auto *source = dynamic_cast<QObject *>(engine))
        connect(source, SIGNAL(SignalUpdateProgress(int)), this, SIGNAL(SignalOperationProgress(int)),
                Qt::DirectConnection);
    QMutexLocker lock(&registryMutex);
    liveRunners().insert(this);
}

UtilsHalvaneThread::~UtilsHalvaneThread()
{
    {
        QMutexLocker lock(&registryMutex);
        liveRunners().remove(this);
    }
    // The procedure thread may still be finishing the body that delivered the completion.
    if (procedureThread && procedureThread != QThread::currentThread()) {
        procedureThread->wait();
        // Its deletion was posted to the home thread, which runs no more events once it has
        // stopped (a runner is deleted on its home thread or after it): a thread object still
        // here goes with the runner, and with it the posted deletion.
        delete procedureThread.data();
    }
}

bool UtilsHalvaneThread::IsProcedureInProgress() const
{
    return inProgress.load();
}

void UtilsHalvaneThread::CloseEveryRunner()
{
    // Held throughout: no runner goes away and none starts while the procedures are awaited.
    // A procedure never needs this lock, so each one can end.
    QMutexLocker lock(&registryMutex);
    for (UtilsHalvaneThread *runner : std::as_const(liveRunners()))
        runner->closed = true;
    for (UtilsHalvaneThread *runner : std::as_const(liveRunners())) {
        // The flag is cleared on the procedure's thread once the procedure is done with the
        // engine; the thread itself may belong to a runner's home thread and be deleted there.
        while (runner->inProgress.load())
            QThread::msleep(kClosePollMs);
    }
}

bool UtilsHalvaneThread::prepareStart()
{
    // A runner can be moved to a procedure thread only from the thread it lives in, and only one
    // procedure at a time holds its arguments.
    if (closed.load())
        return false;
    if (QThread::currentThread() != homeThread || thread() != homeThread || inProgress.load()) {
        qWarning("UtilsHalvaneThread: a procedure is started only from the home thread of an idle "
                 "runner");
        return false;
    }
    options = OptionSnapshot();
    if (descriptor) {
        if (const TargetOptionsOperation *set = descriptor->getOperationOptions()) {
            options.eraseType = set->getIntValue(QStringLiteral("Erase Type"));
            options.verifyType = set->getIntValue(QStringLiteral("Verify Type"));
            options.verifyAfterWrite = set->getIntValue(QStringLiteral("Verify after Write"));
        }
        if (const TargetOptionsConnection *set = descriptor->getConnectionOptions())
            options.haltOnConnect = set->getIntValue(QStringLiteral("Halt on Connect"));
    }
    return true;
}

int UtilsHalvaneThread::start(Operation member, const char *body, OPERATION_TYPE link, int mode,
                              const TSelectedDevice *device)
{
    operation = member;
    linkType = link;
    // A CRC check halts the core on connect; a read-back one leaves it running.
    connectMode = mode == kModeByVerifyType
            ? connectModeFor(options.verifyType == 0 ? ConnectPurpose::CrcVerify
                                                     : ConnectPurpose::ReadBackVerify)
            : mode;
    useSelectedDevice = device != nullptr;
    selectedDevice = device ? *device : TSelectedDevice();
    return StartProcedure(body) ? 0 : kRefused;
}

bool UtilsHalvaneThread::StartProcedure(const char *slot)
{
    QMutexLocker lock(&registryMutex);
    if (closed.load())
        return false;
    inProgress = true;
    auto *worker = new QThread;
    worker->setObjectName(objectName());
    procedureThread = worker;
    // The runner itself stays in its home thread. Moved to the procedure thread and back, it
    // would keep that thread's property-binding data wherever home gives it none to take (the
    // main thread does not), and every later read of its properties would reach into the stack
    // of a thread that has ended. A helper of the procedure thread runs the body there instead.
    auto *starter = new QObject;
    starter->moveToThread(worker);
    // "1SlotProcedureTargetRelated()" names the slot SlotProcedureTargetRelated.
    QByteArray body(slot + 1);
    body.truncate(body.indexOf('('));
    connect(worker, &QThread::started, starter, [this, body] {
        QMetaObject::invokeMethod(this, body.constData(), Qt::DirectConnection);
    });
    // The body quits the thread before its event loop runs, so a posted deletion would wait
    // forever: the helper goes as the thread ends, on that thread.
    connect(worker, &QThread::finished, starter, [starter] { delete starter; },
            Qt::DirectConnection);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start(QThread::InheritPriority);
    return true;
}

void UtilsHalvaneThread::SlotProcedureFinished()
{
    // Runs on the procedure thread before the completion goes out, so that a receiver of the
    // completion finds the runner idle and may start the next procedure at once.
    inProgress = false;
}

void UtilsHalvaneThread::completeProcedure(int status, const QString &text, bool locked)
{
    if (locked)
        mutexAccessThread->unlock();
    SlotProcedureFinished();
    emit SignalProcedureCompleted(status, text);
    emit finished();
    // Ends this procedure's own thread; the runner may already be running the next one.
    QThread::currentThread()->quit();
}

void UtilsHalvaneThread::log(const QString &text, LOGGER_MESSAGE_TYPE type)
{
    emit SignalOperationLogMessage(text, type);
}

int UtilsHalvaneThread::Operation_Connect(QString &text)
{
    silenceLogged = false;
    probeLost = false;
    step.clear();
    const int status = useSelectedDevice ? engine->ConnectSelectedDevice(&selectedDevice, linkType)
                                         : engine->ConnectDevice(linkType);
    if (status != 0) {
        text = connectFailureText(status);
        logFailure(status, text);
        // The engine's own reason (a probe refused without TLS) says more closely what to mend
        // than the general advice.
        if (LastProblem::text().isEmpty())
            logAdvice(UtilsHalvaneStatusPolicy::connectAdvice(status));
    }
    return status;
}

void UtilsHalvaneThread::logFailure(int status, QString &text)
{
    // A probe that stopped answering is named by the engine, with its address and the time-out
    // it had, and once: the steps after it fail for the same reason.
    if (status == kProbeNotAnswering) {
        text = engine->GetStatusMsg(status);
        if (silenceLogged)
            return;
        silenceLogged = true;
    }
    // The engine's reason for the refusal (the target voltage and the part's range, a probe
    // refused without TLS), asked right after the failed call on this procedure's thread.
    const QString reason = LastProblem::text();
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + UtilsHalvaneStatusPolicy::reasonAsLine(reason);
    log(text, LOGGER_ERROR);
}

void UtilsHalvaneThread::logOperationFailure(int status, QString &text)
{
    // A probe lost under the operation is named in the engine's words, followed once by what to
    // do about it.
    const bool lost = UtilsHalvaneStatusPolicy::isProbeLost(status);
    if (lost)
        text = probeLostText(status);
    logFailure(status, text);
    adviseOnceWhenProbeLost(status);
}

void UtilsHalvaneThread::adviseOnceWhenProbeLost(int status)
{
    if (UtilsHalvaneStatusPolicy::isProbeLost(status) && !probeLost) {
        probeLost = true;
        logAdvice(UtilsHalvaneStatusPolicy::operationAdvice(status));
    }
}

void UtilsHalvaneThread::logAdvice(const QString &advice)
{
    if (!advice.isEmpty())
        log(advice, LOGGER_INFO);
}

QString UtilsHalvaneThread::probeLostText(int status)
{
    if (status == kProbeNotAnswering)
        return engine->GetStatusMsg(status);
    TSelectedDevice device = selectedDevice;
    if (!useSelectedDevice)
        engine->GetSelectedDevice(&device, nullptr);
    return UtilsHalvaneStatusPolicy::probeLostText(device, step);
}

int UtilsHalvaneThread::Operation_ConnectToTarget(QString &text)
{
    int status = engine->LockTargetInterface(true);
    if (status != 0) {
        text = QStringLiteral("Interface to target currently being used.");
    } else if ((status = engine->SetClock()) != 0) {
        text = QStringLiteral("Set swd/jtag clock failed.");
    } else if ((status = engine->ConnectToTarget(connectMode)) != 0) {
        text = QStringLiteral("Connecting to target failed.");
        if (status == 10)
            text += QStringLiteral("\nWrong target voltage.\nCheck power settings.");
        else if (status == 11)
            text += QStringLiteral("\nVpp first entry mode not available.\nPower supplied externally.");
    }
    if (status != 0)
        logFailure(status, text);
    return status;
}

int UtilsHalvaneThread::Operation_DisconnectFromTarget(QString &text)
{
    const int status = engine->DisconnectFromTarget();
    if (status != 0) {
        text = QStringLiteral("Disconnecting from target failed.");
        // With the probe lost the disconnect fails for the same reason, already told; a probe
        // lost in the disconnect itself gets what to do, as in any other step.
        if (!probeLost) {
            logFailure(status, text);
            adviseOnceWhenProbeLost(status);
        }
    } else {
        log(QStringLiteral("Disconnected from target."));
    }
    engine->LockTargetInterface(false);
    return status;
}

void UtilsHalvaneThread::Operation_Disconnect()
{
    engine->DisconnectDevice();
    useSelectedDevice = false;
}

void UtilsHalvaneThread::SlotProcedureTargetRelated()
{
    if (!mutexAccessThread->tryLock(kLockWaitMs)) {
        completeProcedure(254, QStringLiteral("Operation reached timeout."), false);
        return;
    }
    QString text;
    log(QStringLiteral("Starting operation..."));
    int status = Operation_Connect(text);
    if (status == 0) {
        log(QStringLiteral("Connecting to target MCU..."));
        status = Operation_ConnectToTarget(text);
        if (status == 0) {
            (this->*operation)(status);
            if (status != 0) {
                text = status == 51 ? QStringLiteral("Selected chip not recognized.")
                                    : QStringLiteral("Operation failed.");
                logOperationFailure(status, text);
            }
        }
        // The target is let go also after a failed connect: the interface may be claimed.
        QString disconnectText;
        const int disconnected = Operation_DisconnectFromTarget(disconnectText);
        // The completion names the first failure; a later one is only logged.
        if (status == 0 && disconnected != 0) {
            status = disconnected;
            text = disconnectText;
        }
        Operation_Disconnect();
    }
    completeProcedure(status, text, true);
}

void UtilsHalvaneThread::SlotProcedureControlRelated()
{
    if (!mutexAccessThread->tryLock(kLockWaitMs)) {
        completeProcedure(254, QStringLiteral("Operation reached timeout."), false);
        return;
    }
    QString text;
    log(QStringLiteral("Starting operation..."));
    int status = Operation_Connect(text);
    if (status == 0) {
        (this->*operation)(status);
        if (status != 0) {
            if (status == 10)
                text = QStringLiteral("Wrong target voltage.\nCheck power settings.");
            else if (status == 11)
                text = QStringLiteral("Power supplied externally. Can't apply voltage.");
            else
                text = QStringLiteral("Operation failed.");
            logOperationFailure(status, text);
        }
        Operation_Disconnect();
    }
    completeProcedure(status, text, true);
}

// Public operations ------------------------------------------------------------------------------

#define TARGET_BODY "1SlotProcedureTargetRelated()"
#define CONTROL_BODY "1SlotProcedureControlRelated()"

int UtilsHalvaneThread::WriteTarget(MemoryManager *image_)
{
    if (!prepareStart())
        return kRefused;
    image = image_;
    return start(&UtilsHalvaneThread::Operation_WriteTarget, TARGET_BODY, OPERATION_DEBUG_LINK,
                 connectModeFor(ConnectPurpose::Write));
}

int UtilsHalvaneThread::VerifyTarget(MemoryManager *image_, bool *equal)
{
    if (!prepareStart())
        return kRefused;
    image = image_;
    resultFlag = equal;
    return start(&UtilsHalvaneThread::Operation_VerifyTarget, TARGET_BODY, OPERATION_DEBUG_LINK,
                 kModeByVerifyType);
}

int UtilsHalvaneThread::CheckTargetBlank(bool *blank)
{
    if (!prepareStart())
        return kRefused;
    resultFlag = blank;
    return start(&UtilsHalvaneThread::Operation_CheckTargetBlank, TARGET_BODY, OPERATION_DEBUG_LINK,
                 kModeByVerifyType);
}

int UtilsHalvaneThread::ReadTarget(MemoryManager *image_)
{
    if (!prepareStart())
        return kRefused;
    image = image_;
    return start(&UtilsHalvaneThread::Operation_ReadTarget, TARGET_BODY, OPERATION_DEBUG_LINK,
                 connectModeFor(ConnectPurpose::Read));
}

int UtilsHalvaneThread::EraseTargetMass()
{
    if (!prepareStart())
        return kRefused;
    return start(&UtilsHalvaneThread::Operation_EraseTargetMass, TARGET_BODY, OPERATION_DEBUG_LINK,
                 connectModeFor(ConnectPurpose::MassErase));
}

int UtilsHalvaneThread::DetectTarget(bool *detected)
{
    if (!prepareStart())
        return kRefused;
    resultFlag = detected;
    return start(&UtilsHalvaneThread::Operation_DetectTarget, TARGET_BODY, OPERATION_DEBUG_LINK,
                 connectModeFor(ConnectPurpose::Detect));
}

int UtilsHalvaneThread::ResetTarget()
{
    if (!prepareStart())
        return kRefused;
    return start(&UtilsHalvaneThread::Operation_ResetTarget, TARGET_BODY, OPERATION_DEBUG_LINK,
                 connectModeFor(ConnectPurpose::Reset));
}

int UtilsHalvaneThread::FindDevice()
{
    if (!prepareStart())
        return kRefused;
    return start(&UtilsHalvaneThread::Operation_FindDevice, CONTROL_BODY, OPERATION_DEBUG_LINK);
}

int UtilsHalvaneThread::GetDeviceConfiguration(TConfiguration *config)
{
    if (!prepareStart())
        return kRefused;
    configuration = config;
    return start(&UtilsHalvaneThread::Operation_GetDeviceConfiguration, CONTROL_BODY,
                 OPERATION_DEBUG_LINK);
}

int UtilsHalvaneThread::SetDeviceConfiguration(TConfiguration *config)
{
    if (!prepareStart())
        return kRefused;
    configuration = config;
    return start(&UtilsHalvaneThread::Operation_SetDeviceConfiguration, CONTROL_BODY,
                 OPERATION_CONFIGURATION_LINK);
}

int UtilsHalvaneThread::WiFiServerStart()
{
    if (!prepareStart())
        return kRefused;
    return start(&UtilsHalvaneThread::Operation_WifiServerStart, CONTROL_BODY,
                 OPERATION_CONFIGURATION_LINK);
}

int UtilsHalvaneThread::SwoEnable(uint32_t baudRate)
{
    if (!prepareStart())
        return kRefused;
    swoBaudRate = baudRate;
    return start(&UtilsHalvaneThread::Operation_SwoEnable, CONTROL_BODY, OPERATION_DEBUG_LINK, 0);
}

int UtilsHalvaneThread::SwoDisable()
{
    if (!prepareStart())
        return kRefused;
    return start(&UtilsHalvaneThread::Operation_SwoDisable, CONTROL_BODY, OPERATION_DEBUG_LINK);
}

int UtilsHalvaneThread::SwoGetData(uint8_t *buffer, uint16_t *count)
{
    if (!prepareStart())
        return kRefused;
    byteBuffer = buffer;
    byteCount = count;
    return start(&UtilsHalvaneThread::Operation_SwoGetData, CONTROL_BODY, OPERATION_DEBUG_LINK);
}

int UtilsHalvaneThread::BootloaderEnter(TSelectedDevice device, QByteArray *info)
{
    if (!prepareStart())
        return kRefused;
    bootloaderInfo = info;
    return start(&UtilsHalvaneThread::Operation_BootloaderEnter, CONTROL_BODY,
                 OPERATION_CONFIGURATION_LINK, 0, &device);
}

int UtilsHalvaneThread::BootloaderExit(TSelectedDevice device)
{
    if (!prepareStart())
        return kRefused;
    return start(&UtilsHalvaneThread::Operation_BootloaderExit, CONTROL_BODY,
                 OPERATION_CONFIGURATION_LINK, 0, &device);
}

int UtilsHalvaneThread::BootloaderProcess(TSelectedDevice device, QString file, uint32_t id,
                                          uint16_t sectors)
{
    if (!prepareStart())
        return kRefused;
    firmwareFile = file;
    deviceId = id;
    sectorSize = sectors;
    return start(&UtilsHalvaneThread::Operation_BootloaderProcess, CONTROL_BODY,
                 OPERATION_CONFIGURATION_LINK, 0, &device);
}

int UtilsHalvaneThread::PowerSwitch(uint8_t output, uint8_t on)
{
    if (!prepareStart())
        return kRefused;
    powerOutput = output;
    powerOn = on;
    return start(&UtilsHalvaneThread::Operation_PowerSwitch, CONTROL_BODY, OPERATION_DEBUG_LINK);
}

int UtilsHalvaneThread::PowerSetVoltage(uint8_t output, float volts)
{
    if (!prepareStart())
        return kRefused;
    powerOutput = output;
    voltage = volts;
    return start(&UtilsHalvaneThread::Operation_PowerSetVoltage, CONTROL_BODY, OPERATION_DEBUG_LINK);
}

int UtilsHalvaneThread::PowerSetBatteryOptions(uint32_t options_)
{
    if (!prepareStart())
        return kRefused;
    batteryOptions = options_;
    return start(&UtilsHalvaneThread::Operation_PowerSetBatteryOptions, CONTROL_BODY,
                 OPERATION_DEBUG_LINK);
}

int UtilsHalvaneThread::PowerGetInfo(TPowerInfo *info)
{
    if (!prepareStart())
        return kRefused;
    powerInfo = info;
    return start(&UtilsHalvaneThread::Operation_PowerGetInfo, CONTROL_BODY, OPERATION_DEBUG_LINK);
}

int UtilsHalvaneThread::PowerGetReadings(uint8_t *buffer, int length)
{
    if (!prepareStart())
        return kRefused;
    byteBuffer = buffer;
    bufferLength = length;
    return start(&UtilsHalvaneThread::Operation_PowerGetReadings, CONTROL_BODY,
                 OPERATION_DEBUG_LINK);
}

int UtilsHalvaneThread::PowerSaveConfiguration()
{
    if (!prepareStart())
        return kRefused;
    return start(&UtilsHalvaneThread::Operation_PowerSaveConfiguration, CONTROL_BODY,
                 OPERATION_CONFIGURATION_LINK);
}

int UtilsHalvaneThread::PowerBootloaderActivate()
{
    if (!prepareStart())
        return kRefused;
    return start(&UtilsHalvaneThread::Operation_PowerBootloaderActivate, CONTROL_BODY,
                 OPERATION_CONFIGURATION_LINK);
}

int UtilsHalvaneThread::PowerBootloaderReset()
{
    if (!prepareStart())
        return kRefused;
    return start(&UtilsHalvaneThread::Operation_PowerBootloaderReset, CONTROL_BODY,
                 OPERATION_CONFIGURATION_LINK);
}

int UtilsHalvaneThread::PowerBootloaderGetInfo()
{
    if (!prepareStart())
        return kRefused;
    return start(&UtilsHalvaneThread::Operation_PowerBootloaderGetInfo, CONTROL_BODY,
                 OPERATION_DEBUG_LINK);
}

int UtilsHalvaneThread::PowerBootloaderWrite()
{
    if (!prepareStart())
        return kRefused;
    return start(&UtilsHalvaneThread::Operation_PowerBootloaderWrite, CONTROL_BODY,
                 OPERATION_CONFIGURATION_LINK);
}

QString UtilsHalvaneThread::eraseText(bool bySector) const
{
    if (bySector)
        return QStringLiteral("Erasing MCU (sector erase)...");
    // The engine unlocks the part before any erase of the whole chip when the option says so.
    if (options.eraseType == TargetOptionsOperation::EraseAndUnlock)
        return QStringLiteral("Erasing MCU (mass erase with unlock)...");
    return QStringLiteral("Erasing MCU (mass erase)...");
}

// Operation members: each leaves the first failing engine status in `status` -----------------------

void UtilsHalvaneThread::Operation_ResetHaltTarget()
{
    if (engine->ResetTarget(false) == 0)
        log(options.haltOnConnect != 0 ? QStringLiteral("Chip is halted.")
                                       : QStringLiteral("Chip is running."));
}

void UtilsHalvaneThread::Operation_WriteTarget(int &status)
{
    beginStep("the erase");
    const bool bySector = options.eraseType == TargetOptionsOperation::SectorErase;
    log(eraseText(bySector));
    emit SignalOperationProgress(-1);
    status = bySector ? engine->EraseChipBySector(image) : engine->EraseChipMass();
    if (status != 0)
        return;
    beginStep("the write");
    log(QStringLiteral("Writing MCU..."));
    status = engine->WriteChip(image, 0);
    QThread::msleep(kWriteSettleMs);
    if (status == 0) {
        if (options.verifyAfterWrite != 0) {
            beginStep("the verify");
            log(QStringLiteral("Verifying..."));
            emit SignalOperationProgress(-1);
            bool equal = false;
            status = engine->VerifyChip(image, &equal, options.verifyType);
            // A verify that could not read the part learnt nothing of the flash: the procedure
            // tells why it failed, never that the flash differs.
            if (status == 0 && !equal) {
                log(QStringLiteral("Verification failed."), LOGGER_ERROR);
                // A target that differs from the image is a failed write, whatever the calls said.
                status = 58;
            } else if (status == 0) {
                log(QStringLiteral("Write operation done and verified."), LOGGER_SUCCESS);
            }
        } else {
            log(QStringLiteral("Write operation done."), LOGGER_SUCCESS);
        }
    }
    Operation_ResetHaltTarget();
}

void UtilsHalvaneThread::Operation_VerifyTarget(int &status)
{
    beginStep("the verify");
    log(QStringLiteral("Verifying..."));
    emit SignalOperationProgress(-1);
    status = engine->VerifyChip(image, resultFlag, options.verifyType);
    if (status == 0) {
        if (resultFlag && *resultFlag)
            log(QStringLiteral("File is verified."), LOGGER_SUCCESS);
        else
            log(QStringLiteral("File not verified."), LOGGER_ERROR);
    }
    if (options.verifyType == 0)
        Operation_ResetHaltTarget();
}

void UtilsHalvaneThread::Operation_CheckTargetBlank(int &status)
{
    beginStep("the blank check");
    log(QStringLiteral("Checking if MCU is blank..."));
    emit SignalOperationProgress(-1);
    status = engine->CheckChipBlank(resultFlag, uint8_t(options.verifyType));
    if (status == 0) {
        // The engine reports only whether the part is blank, not where it is not, so no address
        // is shown.
        if (resultFlag && *resultFlag)
            log(QStringLiteral("Chip is blank."), LOGGER_SUCCESS);
        else
            log(QStringLiteral("Chip is not blank."), LOGGER_ERROR);
    }
    if (options.verifyType == 0)
        Operation_ResetHaltTarget();
}

void UtilsHalvaneThread::Operation_ReadTarget(int &status)
{
    beginStep("the read");
    log(QStringLiteral("Reading MCU..."));
    status = engine->ReadChip(image);
    if (status == 0)
        log(QStringLiteral("Read operation done."), LOGGER_SUCCESS);
}

void UtilsHalvaneThread::Operation_EraseTargetMass(int &status)
{
    beginStep("the erase");
    log(eraseText(false));
    emit SignalOperationProgress(-1);
    status = engine->EraseChipMass();
    if (status == 0)
        log(QStringLiteral("Erase operation done."), LOGGER_SUCCESS);
}

void UtilsHalvaneThread::Operation_DetectTarget(int &status)
{
    beginStep("the detection");
    status = engine->DetectTarget(resultFlag);
    if (status != 0)
        return;
    if (resultFlag && *resultFlag)
        log(QStringLiteral("Target is detected."), LOGGER_SUCCESS);
    else
        log(QStringLiteral("Target is not detected."), LOGGER_ERROR);
}

void UtilsHalvaneThread::Operation_ResetTarget(int &status)
{
    beginStep("the reset");
    status = engine->ResetTarget(false);
    if (status == 0)
        log(QStringLiteral("Reset operation done."), LOGGER_SUCCESS);
}

void UtilsHalvaneThread::Operation_FindDevice(int &status)
{
    beginStep("the find request");
    status = engine->FindDevice();
    if (status == 0)
        log(QStringLiteral("My device signaled."), LOGGER_SUCCESS);
}

void UtilsHalvaneThread::Operation_GetDeviceConfiguration(int &status)
{
    beginStep("the configuration read");
    status = engine->GetDeviceConfiguration(configuration);
    if (status == 0)
        log(QStringLiteral("Getting device config done."), LOGGER_SUCCESS);
}

void UtilsHalvaneThread::Operation_SetDeviceConfiguration(int &status)
{
    beginStep("the configuration write");
    status = engine->SetDeviceConfiguration(configuration);
    if (status != 0)
        return;
    // The probe takes a new configuration only after a restart.
    engine->ResetDevice();
    log(QStringLiteral("Setting device config done."), LOGGER_SUCCESS);
}

void UtilsHalvaneThread::Operation_WifiServerStart(int &status)
{
    beginStep("the WiFi start");
    status = engine->WiFiServerStart();
    if (status == 0)
        log(QStringLiteral("WiFi is enabled."), LOGGER_SUCCESS);
}

void UtilsHalvaneThread::Operation_SwoEnable(int &status)
{
    beginStep("the trace set-up");
    QString text;
    status = Operation_ConnectToTarget(text);
    if (status == 0)
        status = engine->SwoEnable(swoBaudRate);
    // On success the target stays connected for the trace; on failure the interface is released,
    // or every later procedure would find it claimed.
    if (status != 0)
        Operation_DisconnectFromTarget(text);
}

void UtilsHalvaneThread::Operation_SwoDisable(int &status)
{
    beginStep("the trace stop");
    QString text;
    status = Operation_DisconnectFromTarget(text);
}

void UtilsHalvaneThread::Operation_SwoGetData(int &status)
{
    beginStep("the trace read");
    status = engine->SwoGetData(byteBuffer, byteCount);
}

void UtilsHalvaneThread::Operation_BootloaderEnter(int &status)
{
    beginStep("the bootloader entry");
    status = engine->BootloaderEnter();
    if (status != 0)
        return;
    status = engine->BootloaderGetInfo(bootloaderInfo);
    if (status != 0 && bootloaderInfo)
        bootloaderInfo->clear();
}

void UtilsHalvaneThread::Operation_BootloaderExit(int &status)
{
    beginStep("the bootloader exit");
    status = engine->BootloaderExit();
}

void UtilsHalvaneThread::Operation_BootloaderProcess(int &status)
{
    beginStep("the firmware update");
    status = 1;
    log(QStringLiteral("Loading firmware..."));
    UtilsBootloader file(firmwareFile, UtilsBootloader::BOOTLOADER_IMAGE_APPLICATION, deviceId,
                         sectorSize);
    // An empty image would erase the probe's application and put nothing in its place.
    if (!file.openFile() || file.getImageBufferSize() <= 0)
        return;

    const uint32_t start = file.getImageStartAddress();
    const int size = file.getImageBufferSize();
    const int block = file.getWriteBlockSize();
    QString failure;
    log(QStringLiteral("Erasing flash..."));
    status = engine->BootloaderErase(start, uint32_t(file.getNumberOfSectorsToErase()));
    if (status != 0) {
        failure = QStringLiteral("Flash erase error.");
    } else {
        log(QStringLiteral("Writing firmware..."));
        int step = 10;
        for (int offset = 0; offset < size;) {
            const QByteArray data = file.getDataBlock(uint32_t(offset), block);
            status = engine->BootloaderWrite(start + uint32_t(offset), uint32_t(block),
                                             reinterpret_cast<const uint8_t *>(data.constData()));
            if (status != 0) {
                failure = QStringLiteral("Firmware write error.");
                break;
            }
            offset += block;
            const int percent = int(qMin<qint64>(qint64(offset) * 100 / size, 100));
            for (; step <= percent; step += 10)
                emit SignalOperationProgress(step);
        }
    }
    if (failure.isEmpty()) {
        log(QStringLiteral("Verifying write..."));
        status = engine->BootloaderVerify(file.getCrc(), uint32_t(size));
        if (status != 0)
            failure = QStringLiteral("File not verified.");
    }
    if (failure.isEmpty())
        log(QStringLiteral("Bootloading successful.\nPlease restore link with your device."),
            LOGGER_SUCCESS);
    else
        log(failure, LOGGER_ERROR);
}

void UtilsHalvaneThread::Operation_PowerSwitch(int &status)
{
    beginStep("the power switch");
    if (powerOutput == kTargetSupplyOutput) {
        TVccReading reading{};
        status = engine->PowerGetVccReadings(&reading);
        if (status != 0)
            return;
        if (reading.voltage >= kExternalSupplyVolts && reading.state == 1) {
            status = 11;
            return;
        }
    }
    status = engine->PowerSwitch(powerOutput, powerOn);
    if (status == 0)
        engine->PowerSaveConfiguration();
}

void UtilsHalvaneThread::Operation_PowerSetVoltage(int &status)
{
    beginStep("the voltage change");
    if (powerOutput == kTargetSupplyOutput) {
        TVccReading reading{};
        status = engine->PowerGetVccReadings(&reading);
        if (status != 0)
            return;
        if (reading.voltage >= kExternalSupplyVolts) {
            status = 11;
            return;
        }
    }
    status = engine->PowerSetVoltage(powerOutput, voltage);
    if (status == 0)
        engine->PowerSaveConfiguration();
}

void UtilsHalvaneThread::Operation_PowerSetBatteryOptions(int &status)
{
    beginStep("the battery options change");
    status = engine->PowerSetBatteryOptions(uint16_t(batteryOptions));
    if (status == 0)
        engine->PowerSaveConfiguration();
}

void UtilsHalvaneThread::Operation_PowerGetInfo(int &status)
{
    beginStep("the power module information read");
    status = engine->PowerGetInfo(powerInfo);
}

void UtilsHalvaneThread::Operation_PowerGetReadings(int &status)
{
    beginStep("the power readings");
    status = engine->PowerGetReadings(byteBuffer, uint32_t(qMax(bufferLength, 0)));
}

void UtilsHalvaneThread::Operation_PowerSaveConfiguration(int &status)
{
    beginStep("the power configuration save");
    status = engine->PowerSaveConfiguration();
}

void UtilsHalvaneThread::Operation_PowerBootloaderActivate(int &status)
{
    beginStep("the power module update");
    status = engine->PowerBootloaderActivate();
}

void UtilsHalvaneThread::Operation_PowerBootloaderReset(int &status)
{
    beginStep("the power module update");
    status = engine->PowerBootloaderReset();
}

void UtilsHalvaneThread::Operation_PowerBootloaderGetInfo(int &status)
{
    beginStep("the power module update");
    status = engine->PowerBootloaderGetInfo();
}

void UtilsHalvaneThread::Operation_PowerBootloaderWrite(int &status)
{
    beginStep("the power module update");
    log(QStringLiteral("Loading firmware..."));
    emit SignalOperationProgress(-1);

    // u32 LE CRC, u32 LE length N of the version text, N bytes of text, then the image, which is
    // enciphered for the module and sent as it is. Anything that does not add up is refused
    // before the module's flash is touched.
    QFile file(powerModuleImageFile);
    const QByteArray content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    QByteArray imageBytes;
    uint32_t crc = 0;
    if (content.size() >= 8) {
        const auto *head = reinterpret_cast<const uchar *>(content.constData());
        crc = qFromLittleEndian<quint32>(head);
        const quint64 textLength = qFromLittleEndian<quint32>(head + 4);
        if (textLength <= quint64(content.size() - 8))
            imageBytes = content.mid(8 + int(textLength));
    }
    if (imageBytes.isEmpty() || imageBytes.size() % kBlockSize != 0) {
        log(QStringLiteral("Firmware image not valid!"), LOGGER_ERROR);
        status = 1;
        return;
    }

    const int size = int(imageBytes.size());
    log(QStringLiteral("Erasing flash..."));
    status = engine->PowerBootloaderErase(
            uint32_t((size + kPowerModuleSectorSize - 1) / kPowerModuleSectorSize));
    if (status != 0) {
        log(QStringLiteral("Firmware erase error."), LOGGER_ERROR);
        return;
    }
    log(QStringLiteral("Writing firmware..."));
    for (int offset = 0; offset < size; offset += kBlockSize) {
        status = engine->PowerBootloaderWrite(
                kPowerModuleImageAddress + uint32_t(offset), kBlockSize,
                reinterpret_cast<const uint8_t *>(imageBytes.constData() + offset));
        if (status != 0) {
            log(QStringLiteral("Firmware write error."), LOGGER_ERROR);
            return;
        }
        emit SignalOperationProgress(int(qint64(offset + kBlockSize) * 100 / size));
    }
    log(QStringLiteral("Verifying write..."));
    uint8_t verdict = 0;
    const int verified = engine->PowerBootloaderVerify(crc, uint32_t(size), &verdict);
    if (verified != 0)
        log(QStringLiteral("Verification failed."), LOGGER_ERROR);
    else if (verdict != 0)
        log(QStringLiteral("File not verified."), LOGGER_ERROR);
    else
        log(QStringLiteral("Write operation done and verified."), LOGGER_SUCCESS);
    // The module is restarted in every case, so it does not stay in its bootloader.
    status = engine->PowerBootloaderReset();
    if (status != 0)
        log(QStringLiteral("Power module reset error."), LOGGER_ERROR);
    // A module whose flash differs from the image was not updated.
    if (verified != 0)
        status = verified;
    else if (verdict != 0)
        status = 128;
}
