#pragma once

// An engine for the server's tests: every operation answers a scripted status (0 unless the test
// sets another), the MCU information and the architecture are values the test gives, core
// registers and target memory are scripted contents, and every call is written to a call log in
// the order it came. The server calls it on its worker thread while the test scripts and reads it
// on the main thread, so every member is guarded by one lock. The information queries
// (GetArchitecture, GetMcuInfoValue, GetMcuInfoValueString, GetStatusMsg) are not logged.

#include "halvaneinterface.h"
#include "link/records/progdevicelistitem.h"
#include "link/records/tselecteddevice.h"

#include <QHash>
#include <QJsonValue>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <cstdint>
#include <memory>

class FakeHalvane : public QObject, public HalvaneInterface
{
    Q_OBJECT
public:
    explicit FakeHalvane(QObject *parent = nullptr);

    // --- Script (any thread) ---
    // The status the named operation answers from now on ("ReadMemory", "RunTarget", ...).
    void setResult(const QString &operation, int status);
    void setArchitecture(TargetArchitecture architecture);
    // A value of the loaded MCU's information; a null value removes the key.
    void setMcuInfoValue(const QString &key, const QJsonValue &value);
    // MCU names CreateTarget accepts (any name when none are given).
    void setSupportedMcus(const QStringList &names);
    // The word an engine register reads as (registers never set read as 0).
    void setCoreRegister(uint32_t reg, uint32_t value);
    // How many words ReadAllCoreRegisters answers: registers 0 to count - 1.
    void setReadAllCount(int count);
    // Registers whose single read fails with the register-read status.
    void setFailingRegister(uint32_t reg);
    // What IsHalted reports (halted until told otherwise).
    void setHalted(bool halted);
    // Bytes the target memory holds from `address` on; other addresses read as patternByte().
    void setMemory(uint32_t address, const QByteArray &bytes);
    static uint8_t patternByte(uint32_t address);
    // What GetTargetDescriptor answers (null until given).
    void setTargetDescriptor(QSharedPointer<TargetDescriptor> descriptor);

    // Percentages SignalUpdateProgress reports during WriteChip.
    void setWriteProgress(const QList<int> &percents);
    // The named operation throws instead of answering.
    void setThrowing(const QString &operation);
    // How long the named operation takes before it answers.
    void setDelay(const QString &operation, int milliseconds);
    // The probes ScanDevices finds.
    void setScanResult(const QList<ProgDeviceListItem> &probes);
    // The record GetDeviceConfiguration reads; SetDeviceConfiguration replaces it.
    void setDeviceConfiguration(const QByteArray &record);
    // The link state UpdatePairedStatus reports (0 until told otherwise).
    void setLinkState(int state);
    // What the chip holds from `address` on: ReadChip adds it to the image, VerifyChip reports
    // whether the image's flat bytes equal it, WriteChip replaces it and EraseChipMass empties it.
    void setChipContent(uint32_t address, const QByteArray &bytes);

    // --- Observation (any thread) ---
    QByteArray deviceConfiguration() const;
    // The record and feature list of the last SelectDevice or SelectScannedDevice.
    QByteArray selectedFeatureList() const;
    TSelectedDevice selectedDevice() const;
    // What the last WriteChip took from the image (the flat image from its CODE start).
    QByteArray chipContent() const;
    QStringList calls() const;
    // The calls whose text begins with `prefix` (an operation name with its "(").
    QStringList callsStartingWith(const QString &prefix) const;
    void clearCalls();
    uint32_t coreRegister(uint32_t reg) const;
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
    // Logs "operation(arguments)" and answers the operation's scripted status. Lock held.
    int record(const QString &operation, const QString &arguments = QString());
    int call(const QString &operation, const QString &arguments = QString());

    void act(const QString &operation);

    mutable QMutex m_mutex;
    QList<int> m_writeProgress;
    QSet<QString> m_throwing;
    QMap<QString, int> m_delays;
    QList<ProgDeviceListItem> m_scanResult;
    QByteArray m_configuration;
    int m_linkState = 0;
    std::unique_ptr<TSelectedDevice> m_selected;
    QByteArray m_selectedFeatureList;
    QByteArray m_chip;
    uint32_t m_chipAddress = 0;
    QStringList m_calls;
    QMap<QString, int> m_results;
    TargetArchitecture m_architecture = ARM;
    QMap<QString, QJsonValue> m_mcuInfo;
    QStringList m_supportedMcus;
    QString m_currentMcu;
    QMap<uint32_t, uint32_t> m_registers;
    QSet<uint32_t> m_failingRegisters;
    int m_readAllCount = 25;
    QHash<uint32_t, uint8_t> m_memory;
    QSharedPointer<TargetDescriptor> m_descriptor;
    bool m_halted = true;
    uint8_t m_core = 0;
};
