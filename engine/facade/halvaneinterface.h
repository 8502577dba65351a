#pragma once

// The engine's abstract interface. Every deliverable is built against this one declaration, so the
// order of the virtual operations below is part of the library's binary interface: never reorder,
// insert or remove an operation. Each operation returns an int status (0 success, see
// statustable.h) unless its declaration says otherwise.

#include "base/brisktapcore_global.h"
#include "base/halvanetypes.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <cstdint>

class MemoryManager;
class ProgDeviceListItem;
class TargetDescriptor;
struct TConfiguration;
struct TSelectedDevice;
struct TPowerInfo;
struct TDeviceRecord; // the 28-byte record of the probe's group-8 record read
struct TVccReading; // the target-supply reading: a u32 state and a float voltage

class BRISKTAP_CORE_EXPORT HalvaneInterface
{
public:
    HalvaneInterface() = default;
    HalvaneInterface &operator=(const HalvaneInterface &) = default;

    // Probe link
    virtual int ConnectDevice(OPERATION_TYPE link) = 0;
    virtual int ConnectSelectedDevice(const TSelectedDevice *device, OPERATION_TYPE link) = 0;
    virtual int DisconnectDevice() = 0;
    virtual int CloseBootloaderLink() = 0;
    virtual int ResetDevice() = 0;
    virtual int ReadDeviceStatusByte(uint8_t *value) = 0;
    virtual int ReadDeviceValue(uint8_t index, uint8_t *value) = 0;
    virtual int ReadDeviceRecord(uint8_t index, TDeviceRecord *out) = 0;
    virtual int WiFiServerStart() = 0;
    virtual int FindDevice() = 0;
    virtual int GetPublicAddress(QString &address) = 0;
    virtual int ConfigureCommunication(COMMUNICATION_TYPE type, int option, QStringList values) = 0;
    virtual int ScanDevices(QList<ProgDeviceListItem> &found, COMMUNICATION_TYPE type,
                            uint16_t productId)
            = 0;
    virtual int GetDeviceConfiguration(TConfiguration *out) = 0;
    virtual int SetDeviceConfiguration(const TConfiguration *config) = 0;
    virtual int UpdatePairedStatus(DEVICE_LINK_STATE *state, TSelectedDevice *device) = 0;
    virtual int StartDeviceMonitor() = 0;
    virtual int StopDeviceMonitor() = 0;
    virtual QString GetMinimumRequiredFirmwareVersion() = 0;

    // Target
    virtual int CreateTarget(QString mcuName) = 0;
    virtual int ConnectToTarget(int mode) = 0;
    virtual int SetClock() = 0;
    virtual int DisconnectFromTarget() = 0;
    virtual int LockTargetInterface(bool lock) = 0;
    virtual QSharedPointer<TargetDescriptor> GetTargetDescriptor() = 0;

    // Selection
    virtual int SelectDevice(const TSelectedDevice &device, const QByteArray &featureList) = 0;
    virtual int SetLinkPassword(QString password, int link) = 0;

    // Debug
    virtual void SelectCore(uint8_t core) = 0;
    virtual int ReadMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind) = 0;
    virtual int WriteMemory(uint32_t address, const uint8_t *data, uint32_t length, uint8_t kind)
            = 0;
    virtual int ReadCoreRegister(uint32_t reg, uint32_t *value) = 0;
    virtual int ReadAllCoreRegisters(QList<uint32_t> &values) = 0;
    virtual int WriteCoreRegister(uint32_t reg, uint32_t value) = 0;
    virtual int SetBreakpoint(uint32_t address, uint8_t a, uint8_t b, uint8_t type) = 0;
    virtual int ClearBreakpoint(uint32_t address, uint8_t type) = 0;
    virtual int ClearAllBreakpoints() = 0;
    virtual int ResetTarget(bool halt) = 0;
    virtual int HaltTarget() = 0;
    virtual int IsHalted(bool *halted) = 0;
    virtual int RunTarget() = 0;
    virtual int StepTarget(uint8_t steps) = 0;
    virtual int GetDebugId(uint16_t *id) = 0;
    virtual void SetPeripheralFreeze(bool freeze) = 0;
    virtual int SwoGetData(uint8_t *buffer, uint16_t *count) = 0;
    virtual int SwoEnable(uint32_t baudRate) = 0;

    // Programming
    virtual int ReadChip(MemoryManager *image) = 0;
    virtual int DetectTarget(bool *detected) = 0;
    // Compares the part with the image as the target's last write would have written it: the
    // bytes a write sets itself (debug-enable bits, a flash security field) as that write set
    // them, whatever the image holds there.
    virtual int VerifyChip(MemoryManager *image, bool *equal, int verifyType) = 0;
    virtual int WriteChip(MemoryManager *image, uint8_t flag) = 0;
    virtual int EraseChipMass() = 0;
    virtual int EraseChipBySector(MemoryManager *image) = 0;
    virtual int CheckChipBlank(bool *blank, uint8_t mode) = 0;

    virtual int SetUpdateCallback(void (*callback)(int percent)) = 0;
    virtual bool CheckIfDeviceExists() = 0;
    virtual bool CheckIfConfigurationExists() = 0;
    virtual int GetSelectedDevice(TSelectedDevice *out, QByteArray *featureList) = 0;
    virtual int SelectScannedDevice(TSelectedDevice *device, QByteArray featureList) = 0;
    virtual int GetCachedDeviceConfiguration(TConfiguration *out) = 0;
    virtual int DeselectDevice() = 0;

    // Probe bootloader
    virtual int BootloaderEnter() = 0;
    virtual int BootloaderErase(uint32_t startAddress, uint32_t sectorCount) = 0;
    virtual int BootloaderWrite(uint32_t address, uint32_t size, const uint8_t *data) = 0;
    virtual int BootloaderVerify(uint32_t crc, uint32_t size) = 0;
    virtual int BootloaderGetInfo(QByteArray *info) = 0;
    virtual int BootloaderExit() = 0;

    // Power module
    virtual int PowerSwitch(uint8_t output, uint8_t on) = 0;
    virtual int PowerSetThreshold(uint8_t output, float value) = 0;
    virtual int PowerSetVoltage(uint8_t output, float volts) = 0;
    virtual int PowerSetBatteryOptions(uint16_t options) = 0;
    virtual int PowerGetReadings(uint8_t *buffer, uint32_t length) = 0;
    virtual int PowerGetInfo(TPowerInfo *out) = 0;
    virtual int PowerSaveConfiguration() = 0;
    virtual int PowerGetVccReadings(TVccReading *out) = 0;
    virtual int PowerGetEvents(uint8_t *out) = 0;
    virtual int PowerTransfer(const uint8_t *request, uint32_t requestLength, uint8_t *reply,
                              uint32_t replyLength)
            = 0;
    virtual int PowerBootloaderActivate() = 0;
    virtual int PowerBootloaderReset() = 0;
    virtual int PowerBootloaderErase(uint32_t sectorCount) = 0;
    virtual int PowerBootloaderWrite(uint32_t address, uint32_t size, const uint8_t *data) = 0;
    virtual int PowerBootloaderVerify(uint32_t crc, uint32_t size, uint8_t *result) = 0;
    virtual int PowerBootloaderGetInfo() = 0;

    // Information
    virtual QString GetStatusMsg(int code) = 0;
    virtual TargetArchitecture GetArchitecture() = 0;
    virtual QJsonValue GetMcuInfoValue(QString key) = 0;
    virtual QString GetMcuInfoValueString(QString key) = 0;

    virtual ~HalvaneInterface() = default;

    // Signals. The engine implements them as Qt signals; a front end casts the interface pointer to
    // QObject and connects by signature, e.g. SIGNAL(SignalUpdateProgress(int)).
    virtual void SignalPairedStatus(DEVICE_LINK_STATE state, QString deviceName,
                                    COMMUNICATION_TYPE link)
            = 0;
    virtual void SignalWifiSignalStrength(DEVICE_LINK_STATE state, int16_t strength) = 0;
    virtual void SignalUpdateProgress(int percent) = 0;
    virtual void SignalSelectedDeviceExists(bool exists) = 0;
    virtual void SignalConfigurationOfDeviceExists(bool exists) = 0;
    virtual void SignalMcuChanged(QString vendor, QString mcuName) = 0;
};

// The first call in a process creates the one engine and returns it; later calls ignore their
// arguments and return the same object.
BRISKTAP_CORE_EXPORT HalvaneInterface *InitializeHalvane(QString settingsFile, QString packsDir);
// Destroys the engine for every user in the process; does nothing when no engine exists. An
// undecorated name, as host programs in other languages call it too.
extern "C" BRISKTAP_CORE_EXPORT void DeInitializeHalvane();
