#pragma once

#include "halvaneinterface.h"
#include "targetdescriptor.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QVariantList>

#include <functional>

// A stand-in engine for the tests of the windowed front ends. It records every call (name,
// arguments, the calling thread's object name), answers with scripted statuses, can hold an
// operation for a while, emits scripted progress, and fills result outputs through per-operation
// fillers. Calls may come from any thread.
class FakeEngine : public QObject, public HalvaneInterface
{
    Q_OBJECT

public:
    struct Call
    {
        QString name;
        QVariantList arguments; // scalars and texts; output and opaque arguments are null
        QString threadName;
    };

    explicit FakeEngine(QObject *parent = nullptr);
    ~FakeEngine() override;

    // The status of every call of `name`, or only of its `nth` call (counted from 1).
    void setStatus(const QString &name, int status, int nth = 0);
    // Holds every call of `name` for `milliseconds` before it returns.
    void setDelay(const QString &name, int milliseconds);
    // Progress values emitted through SignalUpdateProgress during each call of `name`.
    void setProgress(const QString &name, const QList<int> &percents);
    // Writes `value` into the output argument of `name` (bool*, uint8_t*, QByteArray*, QString&,
    // ...); the type must be the output's own type.
    template<typename T> void setOutput(const QString &name, T value)
    {
        setFiller(name, [value](void *out) { *static_cast<T *>(out) = value; });
    }
    // Any other way to fill the output argument of `name`, for types the test knows.
    void setFiller(const QString &name, std::function<void(void *)> filler);
    void setBoolResult(const QString &name, bool value);
    void setStringResult(const QString &name, const QString &value);
    void setArchitecture(TargetArchitecture value);

    // The descriptor GetTargetDescriptor hands out; prepared for an MCU with prepareDescriptor.
    QSharedPointer<TargetDescriptor> targetDescriptor() const { return descriptor; }
    void prepareDescriptor(const QString &mcuName);
    // Sets an option of the descriptor's operation set ("Erase Type", "Verify Type",
    // "Verify after Write") or connection set ("Halt on Connect"); false when it has no such
    // option.
    bool setDescriptorOption(const QString &option, const QString &value);

    QList<Call> calls() const;
    QStringList callNames() const;
    void clearCalls();
    void emitProgress(int percent) { emit SignalUpdateProgress(percent); }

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
    void SignalPairedStatus(DEVICE_LINK_STATE state, QString deviceName, COMMUNICATION_TYPE link);
    void SignalWifiSignalStrength(DEVICE_LINK_STATE state, int16_t strength);
    void SignalUpdateProgress(int percent);
    void SignalSelectedDeviceExists(bool exists);
    void SignalConfigurationOfDeviceExists(bool exists);
    void SignalMcuChanged(QString vendor, QString mcuName);

private:
    int enter(const char *name, const QVariantList &arguments);
    template<typename T> void fill(const char *name, T *out)
    {
        std::function<void(void *)> filler;
        {
            QMutexLocker lock(&mutex);
            filler = fillers.value(QString::fromLatin1(name));
        }
        if (filler)
            filler(static_cast<void *>(out));
    }

    // Guards everything below: calls come from the runners' threads.
    mutable QMutex mutex;
    QList<Call> recorded;
    QHash<QString, int> callCounts;
    QHash<QString, int> statuses;
    QHash<QString, QHash<int, int>> nthStatuses;
    QHash<QString, int> delays;
    QHash<QString, QList<int>> progress;
    QHash<QString, std::function<void(void *)>> fillers;
    QHash<QString, bool> boolResults;
    QHash<QString, QString> stringResults;
    TargetArchitecture architecture = ARM;
    QSharedPointer<TargetDescriptor> descriptor;
};
