#pragma once

#include "halvaneinterface.h"
#include "targetdescriptor.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>

// A stand-in engine for every front end's tests: the GDB server, the utilities' runners, the suite
// and its plug-ins.
//
// Calls: every operation is recorded (name, arguments, the calling thread's object name, when it
// came and returned) and answers its scripted status, 0 unless the test sets another. The pure
// information queries (GetStatusMsg, GetArchitecture, GetMcuInfoValue, GetMcuInfoValueString) are
// not recorded, so tests may ask them while they check a call sequence. A call may be held for a
// while, emit scripted progress, or throw.
//
// Outputs: an output argument with a filler (setOutput, setFiller) is filled by it whatever the
// status. Without one, the engine's model answers on success: target memory (scripted bytes, a
// fixed pattern elsewhere), core registers, the halted state, the chip's content (ReadChip,
// VerifyChip, WriteChip, EraseChipMass, CheckChipBlank), the probe's configuration record, the
// scanned probes, the link state and the selected probe; other plain outputs read as zero.
//
// Threads: the code under test calls from its worker threads while the test scripts and reads on
// its own; one lock guards every member. Fillers and progress signals run on the calling thread
// without the lock held.
class FakeEngine : public QObject, public HalvaneInterface
{
    Q_OBJECT

public:
    struct Call
    {
        QString name;
        // Scalars, texts and the bytes of input blocks; output and opaque arguments are null.
        QVariantList arguments;
        QString threadName;
        // Milliseconds since the engine was made, when the call came in and when it returned.
        qint64 startedMs = 0;
        qint64 endedMs = 0;
    };

    explicit FakeEngine(QObject *parent = nullptr);
    ~FakeEngine() override;

    // --- Script: calls (any thread) ---
    // The status of every call of `name`, or only of its `nth` call (counted from 1).
    void setStatus(const QString &name, int status, int nth = 0);
    // Holds every call of `name` for `milliseconds` before it returns.
    // When the call `name` fails, it gives this reason as the engine does (LastProblem, on the
    // calling thread); every other call clears it, as each of the engine's operations does.
    void setProblem(const QString &name, const QString &text);
    void setDelay(const QString &name, int milliseconds);
    // Progress values emitted through SignalUpdateProgress during each call of `name`.
    void setProgress(const QString &name, const QList<int> &percents);
    // Every call of `name` throws std::runtime_error after it is recorded.
    void setThrowing(const QString &name);

    // --- Script: outputs (any thread) ---
    // Writes `value` into the output argument of `name` (bool*, uint8_t*, QByteArray*, QString&,
    // ...); the type must be the output's own type. An operation's second output has its own key:
    // "SwoGetData count", "UpdatePairedStatus device", "GetSelectedDevice featureList".
    template<typename T> void setOutput(const QString &name, T value)
    {
        setFiller(name, [value](void *out) { *static_cast<T *>(out) = value; });
    }
    // Any other way to fill the output argument of `name`, for types the test knows.
    void setFiller(const QString &name, std::function<void(void *)> filler);
    // What CheckIfDeviceExists, CheckIfConfigurationExists answer (false until set).
    void setBoolResult(const QString &name, bool value);
    // What GetMinimumRequiredFirmwareVersion answers, or GetStatusMsg for every code (the status
    // table's own text until set).
    void setStringResult(const QString &name, const QString &value);

    // --- Script: the target and the probe (any thread) ---
    void setArchitecture(TargetArchitecture value);
    // A value of the loaded MCU's information; a null value removes the key.
    void setMcuInfoValue(const QString &key, const QJsonValue &value);
    // MCU names CreateTarget accepts (any name but the empty one when none are given).
    void setSupportedMcus(const QStringList &names);
    // The word a core register reads as (registers never set read as 0).
    void setCoreRegister(uint32_t reg, uint32_t value);
    // How many words ReadAllCoreRegisters answers: registers 0 to count - 1 (25 until set).
    void setReadAllCount(int count);
    // A register whose single read fails with the register-read status.
    void setFailingRegister(uint32_t reg);
    // What IsHalted reports (halted until told otherwise).
    void setHalted(bool halted);
    // Bytes the target memory holds from `address` on; other addresses read as patternByte().
    void setMemory(uint32_t address, const QByteArray &bytes);
    static uint8_t patternByte(uint32_t address);
    // What the chip holds from `address` on: ReadChip adds it to the image, VerifyChip reports
    // whether the image's flat bytes equal it, WriteChip replaces it and EraseChipMass empties it.
    void setChipContent(uint32_t address, const QByteArray &bytes);
    // The probes ScanDevices finds.
    void setScanResult(const QList<ProgDeviceListItem> &probes);
    // The record GetDeviceConfiguration reads; SetDeviceConfiguration replaces it.
    void setDeviceConfiguration(const QByteArray &record);
    // The link state UpdatePairedStatus reports (0 until told otherwise).
    void setLinkState(int state);

    // The descriptor GetTargetDescriptor hands out: an empty one until replaced (null is allowed).
    QSharedPointer<TargetDescriptor> targetDescriptor() const;
    void setTargetDescriptor(QSharedPointer<TargetDescriptor> descriptor);
    // Prepares the descriptor's option sets for an MCU.
    void prepareDescriptor(const QString &mcuName);
    // Sets an option of the descriptor's operation set ("Erase Type", "Verify Type",
    // "Verify after Write") or connection set ("Halt on Connect"); false when it has no such
    // option.
    bool setDescriptorOption(const QString &option, const QString &value);

    void emitProgress(int percent) { emit SignalUpdateProgress(percent); }

    // --- Observation (any thread) ---
    QList<Call> calls() const;
    QStringList callNames() const;
    // The calls of one operation, in order.
    QList<Call> callsNamed(const QString &name) const;
    // The calls made on threads of that object name, in order.
    QList<Call> callsOn(const QString &threadName) const;
    // describe(calls()).
    QStringList describedCalls() const;
    void clearCalls();
    // The calls as "Name(arg,arg)": output and opaque arguments read "*", blocks "[size]", lists
    // their items joined by ';', reals to six significant digits.
    static QStringList describe(const QList<Call> &calls);

    QByteArray deviceConfiguration() const;
    // The record and feature list of the last SelectDevice or SelectScannedDevice.
    TSelectedDevice selectedDevice() const;
    QByteArray selectedFeatureList() const;
    // The chip's content (after a WriteChip, the image's flat bytes from its CODE start).
    QByteArray chipContent() const;
    uint32_t coreRegister(uint32_t reg) const;
    // The MCU of the last successful CreateTarget.
    QString currentMcu() const;

    // --- HalvaneInterface ---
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
    void SignalUpdateProgress(int percent) override;
    void SignalSelectedDeviceExists(bool exists) override;
    void SignalConfigurationOfDeviceExists(bool exists) override;
    void SignalMcuChanged(QString vendor, QString mcuName) override;

private:
    struct Model;

    // Records the call, then throws, emits progress and holds as scripted; answers the status.
    int enter(const char *name, const QVariantList &arguments);
    // Runs the filler of `key` on `out`; false when there is none (or no output to fill).
    template<typename T> bool fill(const char *key, T *out)
    {
        std::function<void(void *)> filler;
        {
            QMutexLocker lock(&mutex);
            filler = fillers.value(QString::fromLatin1(key));
        }
        if (!filler || !out)
            return false;
        filler(static_cast<void *>(out));
        return true;
    }

    mutable QMutex mutex;
    QList<Call> recorded;
    QElapsedTimer clock;
    QHash<QString, int> callCounts;
    QHash<QString, int> statuses;
    QHash<QString, QString> problems;
    QHash<QString, QHash<int, int>> nthStatuses;
    QHash<QString, int> delays;
    QHash<QString, QList<int>> progress;
    QSet<QString> throwing;
    QHash<QString, std::function<void(void *)>> fillers;
    QHash<QString, bool> boolResults;
    QHash<QString, QString> stringResults;
    TargetArchitecture architecture = ARM;
    QSharedPointer<TargetDescriptor> descriptor;
    std::unique_ptr<Model> model;
};
