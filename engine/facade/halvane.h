#pragma once

#include "facade/halvaneinterface.h"
#include "target/flashalgo/algorithmtimelimits.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <atomic>
#include <functional>

class BootloaderCommands;
class Communication;
class DevicePairedThread;
class DeviceSession;
class McuInfo;
class PowerCommands;
class TargetAccess;
class TargetAccessFactory;

// The engine: the one implementation of HalvaneInterface per process, obtained through
// InitializeHalvane. Each operation is a thin frame: take a mutex, call the component that owns the
// work (the selected-probe state, a command group, the target access object), release, and turn a
// failure into the operation's own status code. No exception crosses an operation.
//
// Threads and locks: operations run on the caller's thread. The device mutex serialises every
// operation that talks to the probe or the target; the selection mutex guards the selected-probe
// record and the cached configuration. The only order in which both are held is device mutex,
// then selection mutex (forgetting the selection); nothing takes the device mutex while holding
// the selection mutex. The link-state poll only tries the device mutex and skips its probe when
// a procedure holds it. Signals are emitted after the mutexes are released, on the caller's
// thread; progress reaches SlotUpdateProgress in the thread that created the engine.
class BRISKTAP_CORE_EXPORT Halvane : public QObject, public HalvaneInterface
{
    Q_OBJECT
public:
    // Builds the factory of an architecture for CreateTarget; null when none serves it.
    using FactoryProvider = std::function<TargetAccessFactory *(TargetArchitecture)>;

    // settingsFile empty: the engine's native settings; otherwise that INI file. packsDir empty:
    // the default packs directory.
    Halvane(const QString &settingsFile, const QString &packsDir);
    ~Halvane() override;

    // Replaces the factories CreateTarget asks (createFamilyFactory).
    void setFactoryProvider(FactoryProvider provider);
    // Period of the device monitor made by the next StartDeviceMonitor (5000 ms unless set).
    void setDeviceMonitorIntervalMs(int milliseconds) { m_monitorIntervalMs = milliseconds; }

    int ConnectDevice(OPERATION_TYPE link) override;
    int ConnectSelectedDevice(const TSelectedDevice *device, OPERATION_TYPE link) override;
    int DisconnectDevice() override;
    int CloseBootloaderLink() override;
    int ResetDevice() override;
    int ReadDeviceStatusByte(uint8_t *value) override;
    int ReadDeviceValue(uint8_t index, uint8_t *value) override;
    int ReadDeviceRecord(uint8_t index, TDeviceRecord *out) override;
    int WiFiServerStart() override;
    int FindDevice() override;
    int GetPublicAddress(QString &address) override;
    int ConfigureCommunication(COMMUNICATION_TYPE type, int option, QStringList values) override;
    int ScanDevices(QList<ProgDeviceListItem> &found, COMMUNICATION_TYPE type,
                    uint16_t productId) override;
    int GetDeviceConfiguration(TConfiguration *out) override;
    int SetDeviceConfiguration(const TConfiguration *config) override;
    int UpdatePairedStatus(DEVICE_LINK_STATE *state, TSelectedDevice *device) override;
    int StartDeviceMonitor() override;
    int StopDeviceMonitor() override;
    QString GetMinimumRequiredFirmwareVersion() override;

    // Takes the device mutex while it replaces the target object; a caller still runs it only
    // while no target operation of its own is pending on another thread.
    int CreateTarget(QString mcuName) override;
    int ConnectToTarget(int mode) override;
    int SetClock() override;
    int DisconnectFromTarget() override;
    int LockTargetInterface(bool lock) override;
    QSharedPointer<TargetDescriptor> GetTargetDescriptor() override;

    int SelectDevice(const TSelectedDevice &device, const QByteArray &featureList) override;
    int SetLinkPassword(QString password, int link) override;

    void SelectCore(uint8_t core) override;
    int ReadMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind) override;
    int WriteMemory(uint32_t address, const uint8_t *data, uint32_t length, uint8_t kind) override;
    int ReadCoreRegister(uint32_t reg, uint32_t *value) override;
    int ReadAllCoreRegisters(QList<uint32_t> &values) override;
    int WriteCoreRegister(uint32_t reg, uint32_t value) override;
    int SetBreakpoint(uint32_t address, uint8_t a, uint8_t b, uint8_t type) override;
    int ClearBreakpoint(uint32_t address, uint8_t type) override;
    int ClearAllBreakpoints() override;
    int ResetTarget(bool halt) override;
    int HaltTarget() override;
    int IsHalted(bool *halted) override;
    int RunTarget() override;
    int StepTarget(uint8_t steps) override;
    int GetDebugId(uint16_t *id) override;
    void SetPeripheralFreeze(bool freeze) override;
    int SwoGetData(uint8_t *buffer, uint16_t *count) override;
    int SwoEnable(uint32_t baudRate) override;

    int ReadChip(MemoryManager *image) override;
    int DetectTarget(bool *detected) override;
    int VerifyChip(MemoryManager *image, bool *equal, int verifyType) override;
    int WriteChip(MemoryManager *image, uint8_t flag) override;
    int EraseChipMass() override;
    int EraseChipBySector(MemoryManager *image) override;
    int CheckChipBlank(bool *blank, uint8_t mode) override;

    int SetUpdateCallback(void (*callback)(int percent)) override;
    bool CheckIfDeviceExists() override;
    bool CheckIfConfigurationExists() override;
    int GetSelectedDevice(TSelectedDevice *out, QByteArray *featureList) override;
    int SelectScannedDevice(TSelectedDevice *device, QByteArray featureList) override;
    int GetCachedDeviceConfiguration(TConfiguration *out) override;
    int DeselectDevice() override;

    int BootloaderEnter() override;
    int BootloaderErase(uint32_t startAddress, uint32_t sectorCount) override;
    int BootloaderWrite(uint32_t address, uint32_t size, const uint8_t *data) override;
    int BootloaderVerify(uint32_t crc, uint32_t size) override;
    int BootloaderGetInfo(QByteArray *info) override;
    int BootloaderExit() override;

    int PowerSwitch(uint8_t output, uint8_t on) override;
    int PowerSetThreshold(uint8_t output, float value) override;
    int PowerSetVoltage(uint8_t output, float volts) override;
    int PowerSetBatteryOptions(uint16_t options) override;
    int PowerGetReadings(uint8_t *buffer, uint32_t length) override;
    int PowerGetInfo(TPowerInfo *out) override;
    int PowerSaveConfiguration() override;
    int PowerGetVccReadings(TVccReading *out) override;
    int PowerGetEvents(uint8_t *out) override;
    int PowerTransfer(const uint8_t *request, uint32_t requestLength, uint8_t *reply,
                      uint32_t replyLength) override;
    int PowerBootloaderActivate() override;
    int PowerBootloaderReset() override;
    int PowerBootloaderErase(uint32_t sectorCount) override;
    int PowerBootloaderWrite(uint32_t address, uint32_t size, const uint8_t *data) override;
    int PowerBootloaderVerify(uint32_t crc, uint32_t size, uint8_t *result) override;
    int PowerBootloaderGetInfo() override;

    QString GetStatusMsg(int code) override;
    TargetArchitecture GetArchitecture() override;
    QJsonValue GetMcuInfoValue(QString key) override;
    QString GetMcuInfoValueString(QString key) override;

signals:
    void SignalPairedStatus(DEVICE_LINK_STATE state, QString deviceName,
                            COMMUNICATION_TYPE link) override;
    void SignalWifiSignalStrength(DEVICE_LINK_STATE state, int16_t strength) override;
    void SignalSelectedDeviceExists(bool exists) override;
    void SignalConfigurationOfDeviceExists(bool exists) override;
    void SignalUpdateProgress(int percent) override;
    void SignalMcuChanged(QString vendor, QString mcuName) override;

public slots:
    void SlotUpdateProgress(int percent);

private:
    // What a timed operation writes to "debugAnalyze": "<text> time(ms): " and the count line.
    struct Timing
    {
        const char *timeLine;
        const char *countLine;
    };

    void CreateStatusMap();
    // Binds the transport of the record's link type (the USB transport for none) and hands it to
    // every component that talks to the probe. Called under the device mutex.
    void UpdateCommunication(const TSelectedDevice *device);

    // Device-mutex frame of a probe operation: the call's non-zero result becomes failureCode, or
    // stays as it is when failureCode is 0; an escaping exception gives exceptionCode.
    int deviceOperation(int failureCode, int exceptionCode, const std::function<int()> &call);
    // Whether a target operation first checks that the part answers with its expected identity
    // (51 when it does not): never, always, or unless the debug connection stands for it.
    enum class IdentityCheck { None, Always, UnlessDebugConnected };
    // Device-mutex frame of a target operation: no target object gives failureCode without a
    // call; the identity is checked as `identity` says; a non-zero result or an exception gives
    // failureCode.
    int targetOperation(int failureCode, IdentityCheck identity,
                        const std::function<int(TargetAccess &)> &call,
                        const Timing *timing = nullptr);
    // A target operation that the host may stop before its end (OperationStop): a stopped one
    // fails with stoppedCode and says so as its reason, whatever the step made of it.
    int stoppableOperation(int failureCode, int stoppedCode, IdentityCheck identity,
                           const std::function<int(TargetAccess &)> &call,
                           const Timing *timing = nullptr);
    // Unlocks first when the operation option "Erase Type" asks for it.
    int eraseOperation(int failureCode, const Timing &timing,
                       const std::function<int(TargetAccess &)> &erase);
    static void logTiming(const Timing &timing, qint64 elapsedMs);
    // The link's unanswered exchanges as a call finds them: how many, and the time they took.
    struct Silence
    {
        unsigned unanswered = 0;
        qint64 waitedMs = 0;
    };
    // A failed call during which the probe left an exchange unanswered failed by the probe's
    // silence: its result becomes 41, named with the probe's address and the time this call
    // waited for it (not what earlier calls waited).
    int silenceOr(int result, const Silence &before, const TSelectedDevice *device = nullptr);
    Silence silence() const;
    // The link as a target operation finds it: open or not, lost (the link the probe was
    // connected through closed, and not by a disconnect), and its failures so far.
    struct LinkState
    {
        bool open = false;
        bool lost = false;
        unsigned failures = 0;
        unsigned badReplies = 0;
    };
    LinkState linkState() const;
    // A failed call during which the open link was found gone (the probe switched off or
    // unplugged), or that found it lost already, failed by the link, not by the part: its result
    // becomes the link's 33.
    int linkFailureOr(int result, const LinkState &before) const;
    // A failed call during which a reply did not answer its request (another request's
    // sequence number, command or length: a probe that repeats its replies), over a link that is
    // still there, failed by the probe's bad reply, not by the part: its result becomes 32, with
    // what was wrong with the reply as the reason.
    int badReplyOr(int result, const LinkState &before) const;
    // Notes the transport a connect opened the link on (none when it failed); its result.
    int connectedOn(int connectResult);
    // 33, with the reason as the last problem, when the option sets of the selected MCU did not
    // take their stored values (a settings file another user could change): they decide how the
    // target is erased, verified and connected, so no link to the probe opens. 0 otherwise.
    // Called with m_deviceMutex held, before a connect sends anything.
    int refusedForOptions() const;
    int operationOption(const QString &name, int fallback) const;
    // The image as the erase of the "Erase Type" left the flash for it: a copy that shares the
    // caller's buffers.
    MemoryManager imageAsErased(MemoryManager *image) const;
    void deleteTarget();

    // Fields: the target object and the transport it is bound to, the selected-probe state and
    // the command groups, the two mutexes, MCU information and descriptor, the status table and
    // the progress callback.
    TargetAccess *m_target = nullptr;
    QString m_targetMcuName; // the name the target object was built for
    Communication *m_communication = nullptr;
    DeviceSession *m_session = nullptr;
    PowerCommands *m_power = nullptr;
    QMutex *m_deviceMutex = nullptr;
    QMutex *m_selectionMutex = nullptr;
    BootloaderCommands *m_bootloader = nullptr;
    QSharedPointer<McuInfo> m_mcuInfo;
    QSharedPointer<TargetDescriptor> m_descriptor;
    QMap<int, QString> m_statusMap;
    // Set when the probe stopped answering, until the next connect or disconnect: target
    // operations then fail with 41 at once instead of each waiting out its own time-out.
    bool m_probeSilent = false; // guarded by m_deviceMutex
    // The transport a connect opened the probe's link on, until the disconnect closes it (or a
    // connect fails): that link found closed meanwhile was lost. Guarded by m_deviceMutex.
    const Communication *m_connectedLink = nullptr;
    // The last target connect was refused for the target's supply: the part is left alone until
    // the next connect. Guarded by m_deviceMutex.
    bool m_refusedForVoltage = false;
    mutable QMutex m_silenceTextMutex;
    QString m_silenceText; // the text of 41 for the probe that stopped answering
    std::atomic<void (*)(int)> m_progressCallback{nullptr};
    // The percentage last passed on in the running target operation (-1: none yet): one that a
    // target reports again (its last piece's 100 and then its end's) is passed on once.
    std::atomic<int> m_lastProgress{-1};

    FactoryProvider m_factoryProvider;
    DevicePairedThread *m_monitor = nullptr;
    int m_monitorIntervalMs;
    // Read from the settings when the engine starts; handed to every target object made.
    AlgorithmTimeLimits m_algorithmLimits;
};
