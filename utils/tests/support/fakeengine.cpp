/*
 * Stands in for the engine: records every call and answers it from values a test has set
 * beforehand, with no device involved. Each engine method passes its name and arguments to
 * enter(), which stores the record, picks the status, emits scripted progress and sleeps for a
 * scripted delay. Methods with out parameters then hand those to fill() under the call's name,
 * while queries that return a bool or a string look in tables of their own. A mutex guards the
 * scripts and the record, since a runner may call from its own thread while the test reads.
 */
#include "fakeengine.h"

#include "targetoptionsconnection.h"
#include "targetoptionsoperation.h"
#include "link/records/tselecteddevice.h"

#include <QThread>

namespace {

// Copies the bytes, so the record stays valid after the caller frees or reuses its buffer. Null
// data gives an empty array, which describe() prints as [0].
QByteArray bytesOf(const uint8_t *data, uint32_t size)
{
    return data ? QByteArray(reinterpret_cast<const char *>(data), int(size)) : QByteArray();
}

} // namespace

FakeEngine::FakeEngine(QObject *parent)
    : QObject(parent)
    , descriptor(new TargetDescriptor)
{
    registerHalvaneMetaTypes();
    // Started once and not restarted by clearCalls(), so the times in all records count in
    // milliseconds from the construction of this object.
    clock.start();
}

FakeEngine::~FakeEngine() = default;

// With nth above 0 the status applies to that one call, counted from 1; otherwise it applies to
// every call of the name. The nth entry wins even when it is 0: after setStatus("ReadMemory", 5)
// and setStatus("ReadMemory", 0, 2) the calls return 5, 0, 5.
void FakeEngine::setStatus(const QString &name, int status, int nth)
{
    QMutexLocker lock(&mutex);
    if (nth > 0)
        nthStatuses[name].insert(nth, status);
    else
        statuses.insert(name, status);
}

// Makes each call of this name hold its thread for that long, which gives a test time to act while
// the call is running. Zero or less means no wait.
void FakeEngine::setDelay(const QString &name, int milliseconds)
{
    QMutexLocker lock(&mutex);
    delays.insert(name, milliseconds);
}

// The whole list is emitted on each call of this name, in order and before the delay begins.
void FakeEngine::setProgress(const QString &name, const QList<int> &percents)
{
    QMutexLocker lock(&mutex);
    progress.insert(name, percents);
}

// The filler receives a bare pointer to the out parameter and must cast it to the type the method
// declares. The key is the string the method passes to fill(), normally its own name.
void FakeEngine::setFiller(const QString &name, std::function<void(void *)> filler)
{
    QMutexLocker lock(&mutex);
    fillers.insert(name, std::move(filler));
}

// Read by the two CheckIf... queries; a name without an entry answers false.
void FakeEngine::setBoolResult(const QString &name, bool value)
{
    QMutexLocker lock(&mutex);
    boolResults.insert(name, value);
}

// Read by the version, status message and MCU info getters; a name without an entry answers with
// an empty string. The name alone is the key, so arguments do not change the answer.
void FakeEngine::setStringResult(const QString &name, const QString &value)
{
    QMutexLocker lock(&mutex);
    stringResults.insert(name, value);
}

void FakeEngine::setArchitecture(TargetArchitecture value)
{
    QMutexLocker lock(&mutex);
    architecture = value;
}

// Updates the shared descriptor in place, so holders of the pointer from GetTargetDescriptor() see
// the change as well.
void FakeEngine::prepareDescriptor(const QString &mcuName)
{
    descriptor->updateDescriptor(mcuName);
}

// Tries the operation options first, then the connection options, and writes to the first set that
// lists `value` for this option. A set that knows the option but not the value is passed over.
// Returns false when neither accepts it, so a misspelt name shows up in the test.
bool FakeEngine::setDescriptorOption(const QString &option, const QString &value)
{
    TargetOptions *sets[] = {descriptor->getOperationOptions(), descriptor->getConnectionOptions()};
    for (TargetOptions *set : sets) {
        if (set && set->getAllValuesForOption(option).contains(value)) {
            set->setValue(option, value);
            // Reads the value back, so true means the set really holds it now.
            return set->getStringValue(option) == value;
        }
    }
    return false;
}

// Returns a copy made under the lock, so a test can walk through it while a runner keeps adding
// calls.
QList<FakeEngine::Call> FakeEngine::calls() const
{
    QMutexLocker lock(&mutex);
    return recorded;
}

QStringList FakeEngine::callNames() const
{
    QStringList names;
    for (const Call &call : calls())
        names << call.name;
    return names;
}

// Compares with the object name the calling thread had when enter() ran, so a thread has to be
// named before it makes calls that a test wants to find.
QList<FakeEngine::Call> FakeEngine::callsOn(const QString &threadName) const
{
    QList<Call> found;
    for (const Call &call : calls())
        if (call.threadName == threadName)
            found << call;
    return found;
}

// Turns each call into one line for comparing: "*" for an argument without a value, such as an out
// parameter, the size in brackets for bytes, plain text for the rest. Writing 4 bytes at address
// 16 with kind 1 gives "WriteMemory(16,[4],4,1)".
QStringList FakeEngine::describe(const QList<Call> &calls)
{
    QStringList lines;
    for (const Call &call : calls) {
        QStringList arguments;
        for (const QVariant &argument : call.arguments)
            if (argument.isNull())
                arguments << QStringLiteral("*");
            else if (argument.typeId() == QMetaType::QByteArray)
                arguments << QStringLiteral("[%1]").arg(argument.toByteArray().size());
            else
                arguments << argument.toString();
        lines << call.name + QLatin1Char('(') + arguments.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    return lines;
}

// Drops the records and the per-name counts, so an nth status counts from 1 again. Statuses,
// delays, progress, fillers and results stay set.
void FakeEngine::clearCalls()
{
    QMutexLocker lock(&mutex);
    recorded.clear();
    callCounts.clear();
}

// Common path of every engine method. It records the call at its start, so a call still in its
// delay is already visible to calls(), and completes the record with the end time before returning
// the scripted status.
int FakeEngine::enter(const char *name_, const QVariantList &arguments)
{
    const QString name = QString::fromLatin1(name_);
    int status = 0;
    int delay = 0;
    QList<int> percents;
    qsizetype index = 0;
    {
        // Covers only the bookkeeping. Everything needed later is copied out, so the lock is free
        // during the signals and the sleep; otherwise a handler calling back in, or a test calling
        // calls(), would be held up.
        QMutexLocker lock(&mutex);
        index = recorded.size();
        // The trailing 0 is the end time, so it stays 0 while the call is still running.
        recorded.append(Call{name, arguments, QThread::currentThread()->objectName(),
                             clock.elapsed(), 0});
        // A missing count starts at 0, so the first call of a name is number 1.
        const int nth = ++callCounts[name];
        // Looks up the status for exactly this call, then the one for the name, then falls back to
        // 0.
        status = nthStatuses.value(name).value(nth, statuses.value(name, 0));
        delay = delays.value(name);
        percents = progress.value(name);
    }
    for (int percent : percents)
        emit SignalUpdateProgress(percent);
    if (delay > 0)
        QThread::msleep(ulong(delay));
    QMutexLocker lock(&mutex);
    // clearCalls() may have emptied the list during the sleep, leaving the index past its end. An
    // index is kept rather than a reference because appends from other threads can move the
    // records.
    if (index < recorded.size())
        recorded[index].endedMs = clock.elapsed();
    return status;
}

// Enums and integers are widened to qlonglong before recording, here and below, so that describe()
// prints them as plain decimal numbers.
int FakeEngine::ConnectDevice(OPERATION_TYPE link)
{
    const int status = enter("ConnectDevice", {QVariant(qlonglong(link))});
    return status;
}

int FakeEngine::ConnectSelectedDevice(const TSelectedDevice *device, OPERATION_TYPE link)
{
    // The record is named by its probe name, which tells the tests' records apart.
    const int status = enter("ConnectSelectedDevice",
                             {device ? QVariant(QString::fromLatin1(device->deviceName)) : QVariant(),
                              QVariant(qlonglong(link))});
    return status;
}

int FakeEngine::DisconnectDevice()
{
    const int status = enter("DisconnectDevice", {});
    return status;
}

int FakeEngine::CloseBootloaderLink()
{
    const int status = enter("CloseBootloaderLink", {});
    return status;
}

int FakeEngine::ResetDevice()
{
    const int status = enter("ResetDevice", {});
    return status;
}

// An out parameter is recorded as an empty QVariant, which keeps the argument positions and prints
// as "*".
int FakeEngine::ReadDeviceStatusByte(uint8_t *value)
{
    const int status = enter("ReadDeviceStatusByte", {QVariant()});
    // Runs after enter(), so the output is filled once the delay has passed, and it is offered
    // whatever the status is: a failing call can still deliver data.
    fill("ReadDeviceStatusByte", value);
    return status;
}

int FakeEngine::ReadDeviceValue(uint8_t index, uint8_t *value)
{
    const int status = enter("ReadDeviceValue", {QVariant(qlonglong(index)), QVariant()});
    fill("ReadDeviceValue", value);
    return status;
}

int FakeEngine::ReadDeviceRecord(uint8_t index, TDeviceRecord *out)
{
    const int status = enter("ReadDeviceRecord", {QVariant(qlonglong(index)), QVariant()});
    fill("ReadDeviceRecord", out);
    return status;
}

int FakeEngine::WiFiServerStart()
{
    const int status = enter("WiFiServerStart", {});
    return status;
}

int FakeEngine::FindDevice()
{
    const int status = enter("FindDevice", {});
    return status;
}

int FakeEngine::GetPublicAddress(QString &address)
{
    const int status = enter("GetPublicAddress", {QVariant()});
    fill("GetPublicAddress", &address);
    return status;
}

int FakeEngine::ConfigureCommunication(COMMUNICATION_TYPE type, int option, QStringList values)
{
    const int status
            = enter("ConfigureCommunication",
                    {QVariant(qlonglong(type)), QVariant(qlonglong(option)), QVariant(values)});
    return status;
}

int FakeEngine::ScanDevices(QList<ProgDeviceListItem> &found, COMMUNICATION_TYPE type,
                            uint16_t productId)
{
    const int status = enter(
            "ScanDevices", {QVariant(), QVariant(qlonglong(type)), QVariant(qlonglong(productId))});
    fill("ScanDevices", &found);
    return status;
}

int FakeEngine::GetDeviceConfiguration(TConfiguration *out)
{
    const int status = enter("GetDeviceConfiguration", {QVariant()});
    fill("GetDeviceConfiguration", out);
    return status;
}

// Records the pointer's value and not the structure behind it, so a test can check which object
// was passed but not its contents. Null shows as 0 here, not as "*".
int FakeEngine::SetDeviceConfiguration(const TConfiguration *config)
{
    const int status = enter("SetDeviceConfiguration", {QVariant(quint64(quintptr(config)))});
    return status;
}

int FakeEngine::UpdatePairedStatus(DEVICE_LINK_STATE *state, TSelectedDevice *device)
{
    const int status = enter("UpdatePairedStatus", {QVariant(), QVariant()});
    fill("UpdatePairedStatus", state);
    fill("UpdatePairedStatus", device);
    return status;
}

int FakeEngine::StartDeviceMonitor()
{
    const int status = enter("StartDeviceMonitor", {});
    return status;
}

int FakeEngine::StopDeviceMonitor()
{
    const int status = enter("StopDeviceMonitor", {});
    return status;
}

// The status from enter() is dropped because there is no way to return it; a delay or progress set
// for this name still takes effect.
QString FakeEngine::GetMinimumRequiredFirmwareVersion()
{
    enter("GetMinimumRequiredFirmwareVersion", {});
    return stringResults.value("GetMinimumRequiredFirmwareVersion");
}

// Records the name only. The descriptor stays as prepareDescriptor() left it, so a test sets up
// the MCU itself.
int FakeEngine::CreateTarget(QString mcuName)
{
    const int status = enter("CreateTarget", {QVariant(mcuName)});
    return status;
}

int FakeEngine::ConnectToTarget(int mode)
{
    const int status = enter("ConnectToTarget", {QVariant(qlonglong(mode))});
    return status;
}

int FakeEngine::SetClock()
{
    const int status = enter("SetClock", {});
    return status;
}

int FakeEngine::DisconnectFromTarget()
{
    const int status = enter("DisconnectFromTarget", {});
    return status;
}

int FakeEngine::LockTargetInterface(bool lock)
{
    const int status = enter("LockTargetInterface", {QVariant(lock)});
    return status;
}

// Hands out the same shared object on each call, so options changed through one pointer are seen
// through the others.
QSharedPointer<TargetDescriptor> FakeEngine::GetTargetDescriptor()
{
    enter("GetTargetDescriptor", {});
    return descriptor;
}

// Only the feature list is kept; the device is recorded as "*".
int FakeEngine::SelectDevice(const TSelectedDevice &device, const QByteArray &featureList)
{
    Q_UNUSED(device);
    const int status = enter("SelectDevice", {QVariant(), QVariant(featureList)});
    return status;
}

// The password is recorded as text, which lets a test check exactly what the caller passed.
int FakeEngine::SetLinkPassword(QString password, int link)
{
    const int status = enter("SetLinkPassword", {QVariant(password), QVariant(qlonglong(link))});
    return status;
}

void FakeEngine::SelectCore(uint8_t core)
{
    enter("SelectCore", {QVariant(qlonglong(core))});
}

// The filler gets the buffer but not `length`, so it has to know how many bytes the caller asked
// for and write no more than that.
int FakeEngine::ReadMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind)
{
    const int status = enter("ReadMemory",
                             {QVariant(qlonglong(address)), QVariant(), QVariant(qlonglong(length)),
                              QVariant(qlonglong(kind))});
    fill("ReadMemory", buffer);
    return status;
}

// Keeps a copy of the written bytes as the second argument, so a test can compare the contents as
// well as the length.
int FakeEngine::WriteMemory(uint32_t address, const uint8_t *data, uint32_t length, uint8_t kind)
{
    const int status = enter("WriteMemory",
                             {QVariant(qlonglong(address)), QVariant(bytesOf(data, length)),
                              QVariant(qlonglong(length)), QVariant(qlonglong(kind))});
    return status;
}

int FakeEngine::ReadCoreRegister(uint32_t reg, uint32_t *value)
{
    const int status = enter("ReadCoreRegister", {QVariant(qlonglong(reg)), QVariant()});
    fill("ReadCoreRegister", value);
    return status;
}

int FakeEngine::ReadAllCoreRegisters(QList<uint32_t> &values)
{
    const int status = enter("ReadAllCoreRegisters", {QVariant()});
    fill("ReadAllCoreRegisters", &values);
    return status;
}

int FakeEngine::WriteCoreRegister(uint32_t reg, uint32_t value)
{
    const int status
            = enter("WriteCoreRegister", {QVariant(qlonglong(reg)), QVariant(qlonglong(value))});
    return status;
}

int FakeEngine::SetBreakpoint(uint32_t address, uint8_t a, uint8_t b, uint8_t type)
{
    const int status = enter("SetBreakpoint",
                             {QVariant(qlonglong(address)), QVariant(qlonglong(a)),
                              QVariant(qlonglong(b)), QVariant(qlonglong(type))});
    return status;
}

int FakeEngine::ClearBreakpoint(uint32_t address, uint8_t type)
{
    const int status
            = enter("ClearBreakpoint", {QVariant(qlonglong(address)), QVariant(qlonglong(type))});
    return status;
}

int FakeEngine::ClearAllBreakpoints()
{
    const int status = enter("ClearAllBreakpoints", {});
    return status;
}

int FakeEngine::ResetTarget(bool halt)
{
    const int status = enter("ResetTarget", {QVariant(halt)});
    return status;
}

int FakeEngine::HaltTarget()
{
    const int status = enter("HaltTarget", {});
    return status;
}

int FakeEngine::IsHalted(bool *halted)
{
    const int status = enter("IsHalted", {QVariant()});
    fill("IsHalted", halted);
    return status;
}

int FakeEngine::RunTarget()
{
    const int status = enter("RunTarget", {});
    return status;
}

int FakeEngine::StepTarget(uint8_t steps)
{
    const int status = enter("StepTarget", {QVariant(qlonglong(steps))});
    return status;
}

int FakeEngine::GetDebugId(uint16_t *id)
{
    const int status = enter("GetDebugId", {QVariant()});
    fill("GetDebugId", id);
    return status;
}

void FakeEngine::SetPeripheralFreeze(bool freeze)
{
    enter("SetPeripheralFreeze", {QVariant(freeze)});
}

// A filler takes a single pointer, so the byte count has a key of its own, "SwoGetData count". The
// call is still recorded once, and its status and delay go by "SwoGetData".
int FakeEngine::SwoGetData(uint8_t *buffer, uint16_t *count)
{
    const int status = enter("SwoGetData", {QVariant(), QVariant()});
    fill("SwoGetData", buffer);
    fill("SwoGetData count", count);
    return status;
}

int FakeEngine::SwoEnable(uint32_t baudRate)
{
    const int status = enter("SwoEnable", {QVariant(qlonglong(baudRate))});
    return status;
}

int FakeEngine::ReadChip(MemoryManager *image)
{
    const int status = enter("ReadChip", {QVariant()});
    fill("ReadChip", image);
    return status;
}

int FakeEngine::DetectTarget(bool *detected)
{
    const int status = enter("DetectTarget", {QVariant()});
    fill("DetectTarget", detected);
    return status;
}

// The comparison's outcome travels in `equal`, apart from the status, so a test can script a
// verify that runs without error yet finds a difference.
int FakeEngine::VerifyChip(MemoryManager *image, bool *equal, int verifyType)
{
    const int status
            = enter("VerifyChip", {QVariant(), QVariant(), QVariant(qlonglong(verifyType))});
    Q_UNUSED(image) // verifying reads the target; the image is left as it is
    fill("VerifyChip", equal);
    return status;
}

int FakeEngine::WriteChip(MemoryManager *image, uint8_t flag)
{
    const int status = enter("WriteChip", {QVariant(), QVariant(qlonglong(flag))});
    // The image is offered to the filler although this is a write, which lets a test look at the
    // data at the moment of the call.
    fill("WriteChip", image);
    return status;
}

int FakeEngine::EraseChipMass()
{
    const int status = enter("EraseChipMass", {});
    return status;
}

int FakeEngine::EraseChipBySector(MemoryManager *image)
{
    const int status = enter("EraseChipBySector", {QVariant()});
    fill("EraseChipBySector", image);
    return status;
}

int FakeEngine::CheckChipBlank(bool *blank, uint8_t mode)
{
    const int status = enter("CheckChipBlank", {QVariant(), QVariant(qlonglong(mode))});
    fill("CheckChipBlank", blank);
    return status;
}

// Records just whether a callback was given; it is neither stored nor called. Scripted progress
// goes out through SignalUpdateProgress instead.
int FakeEngine::SetUpdateCallback(void (*callback)(int percent))
{
    const int status = enter("SetUpdateCallback", {QVariant(callback != nullptr)});
    return status;
}

bool FakeEngine::CheckIfDeviceExists()
{
    enter("CheckIfDeviceExists", {});
    return boolResults.value("CheckIfDeviceExists");
}

bool FakeEngine::CheckIfConfigurationExists()
{
    enter("CheckIfConfigurationExists", {});
    return boolResults.value("CheckIfConfigurationExists");
}

int FakeEngine::GetSelectedDevice(TSelectedDevice *out, QByteArray *featureList)
{
    const int status = enter("GetSelectedDevice", {QVariant(), QVariant()});
    fill("GetSelectedDevice", out);
    fill("GetSelectedDevice", featureList);
    return status;
}

int FakeEngine::SelectScannedDevice(TSelectedDevice *device, QByteArray featureList)
{
    const int status = enter("SelectScannedDevice", {QVariant(), QVariant(featureList)});
    fill("SelectScannedDevice", device);
    return status;
}

// Has its own name, so a test can give the cached configuration and the one from
// GetDeviceConfiguration() different contents and tell the two calls apart.
int FakeEngine::GetCachedDeviceConfiguration(TConfiguration *out)
{
    const int status = enter("GetCachedDeviceConfiguration", {QVariant()});
    fill("GetCachedDeviceConfiguration", out);
    return status;
}

int FakeEngine::DeselectDevice()
{
    const int status = enter("DeselectDevice", {});
    return status;
}

int FakeEngine::BootloaderEnter()
{
    const int status = enter("BootloaderEnter", {});
    return status;
}

int FakeEngine::BootloaderErase(uint32_t startAddress, uint32_t sectorCount)
{
    const int status = enter("BootloaderErase",
                             {QVariant(qlonglong(startAddress)), QVariant(qlonglong(sectorCount))});
    return status;
}

// The data comes last here, after the size, so a test finds the bytes at another argument index
// than in WriteMemory().
int FakeEngine::BootloaderWrite(uint32_t address, uint32_t size, const uint8_t *data)
{
    const int status = enter("BootloaderWrite",
                             {QVariant(qlonglong(address)), QVariant(qlonglong(size)),
                              QVariant(bytesOf(data, size))});
    return status;
}

int FakeEngine::BootloaderVerify(uint32_t crc, uint32_t size)
{
    const int status
            = enter("BootloaderVerify", {QVariant(qlonglong(crc)), QVariant(qlonglong(size))});
    return status;
}

int FakeEngine::BootloaderGetInfo(QByteArray *info)
{
    const int status = enter("BootloaderGetInfo", {QVariant()});
    fill("BootloaderGetInfo", info);
    return status;
}

int FakeEngine::BootloaderExit()
{
    const int status = enter("BootloaderExit", {});
    return status;
}

int FakeEngine::PowerSwitch(uint8_t output, uint8_t on)
{
    const int status = enter("PowerSwitch", {QVariant(qlonglong(output)), QVariant(qlonglong(on))});
    return status;
}

// The float is widened, not rounded: 3.3f is recorded as about 3.29999995, so compare with
// double(3.3f) and not with 3.3. Values such as 1.5 are exact in both types.
int FakeEngine::PowerSetThreshold(uint8_t output, float value)
{
    const int status
            = enter("PowerSetThreshold", {QVariant(qlonglong(output)), QVariant(double(value))});
    return status;
}

int FakeEngine::PowerSetVoltage(uint8_t output, float volts)
{
    const int status
            = enter("PowerSetVoltage", {QVariant(qlonglong(output)), QVariant(double(volts))});
    return status;
}

int FakeEngine::PowerSetBatteryOptions(uint16_t options)
{
    const int status = enter("PowerSetBatteryOptions", {QVariant(qlonglong(options))});
    return status;
}

int FakeEngine::PowerGetReadings(uint8_t *buffer, uint32_t length)
{
    const int status = enter("PowerGetReadings", {QVariant(), QVariant(qlonglong(length))});
    fill("PowerGetReadings", buffer);
    return status;
}

int FakeEngine::PowerGetInfo(TPowerInfo *out)
{
    const int status = enter("PowerGetInfo", {QVariant()});
    fill("PowerGetInfo", out);
    return status;
}

int FakeEngine::PowerSaveConfiguration()
{
    const int status = enter("PowerSaveConfiguration", {});
    return status;
}

int FakeEngine::PowerGetVccReadings(TVccReading *out)
{
    const int status = enter("PowerGetVccReadings", {QVariant()});
    fill("PowerGetVccReadings", out);
    return status;
}

int FakeEngine::PowerGetEvents(uint8_t *out)
{
    const int status = enter("PowerGetEvents", {QVariant()});
    fill("PowerGetEvents", out);
    return status;
}

// The request is recorded by address only, so its bytes cannot be read back from the record; the
// reply comes from the filler.
int FakeEngine::PowerTransfer(const uint8_t *request, uint32_t requestLength, uint8_t *reply,
                              uint32_t replyLength)
{
    const int status
            = enter("PowerTransfer",
                    {QVariant(quint64(quintptr(request))), QVariant(qlonglong(requestLength)),
                     QVariant(), QVariant(qlonglong(replyLength))});
    fill("PowerTransfer", reply);
    return status;
}

int FakeEngine::PowerBootloaderActivate()
{
    const int status = enter("PowerBootloaderActivate", {});
    return status;
}

int FakeEngine::PowerBootloaderReset()
{
    const int status = enter("PowerBootloaderReset", {});
    return status;
}

int FakeEngine::PowerBootloaderErase(uint32_t sectorCount)
{
    const int status = enter("PowerBootloaderErase", {QVariant(qlonglong(sectorCount))});
    return status;
}

int FakeEngine::PowerBootloaderWrite(uint32_t address, uint32_t size, const uint8_t *data)
{
    const int status = enter("PowerBootloaderWrite",
                             {QVariant(qlonglong(address)), QVariant(qlonglong(size)),
                              QVariant(bytesOf(data, size))});
    return status;
}

int FakeEngine::PowerBootloaderVerify(uint32_t crc, uint32_t size, uint8_t *result)
{
    const int status = enter("PowerBootloaderVerify",
                             {QVariant(qlonglong(crc)), QVariant(qlonglong(size)), QVariant()});
    fill("PowerBootloaderVerify", result);
    return status;
}

int FakeEngine::PowerBootloaderGetInfo()
{
    const int status = enter("PowerBootloaderGetInfo", {});
    return status;
}

// One text serves all codes; the code itself can be checked in the record.
QString FakeEngine::GetStatusMsg(int code)
{
    enter("GetStatusMsg", {QVariant(qlonglong(code))});
    return stringResults.value("GetStatusMsg");
}

TargetArchitecture FakeEngine::GetArchitecture()
{
    enter("GetArchitecture", {});
    return architecture;
}

// Wraps the scripted text, so the result is a JSON string for any key, even when the text is a
// number.
QJsonValue FakeEngine::GetMcuInfoValue(QString key)
{
    enter("GetMcuInfoValue", {QVariant(key)});
    return QJsonValue(stringResults.value("GetMcuInfoValue"));
}

QString FakeEngine::GetMcuInfoValueString(QString key)
{
    enter("GetMcuInfoValueString", {QVariant(key)});
    return stringResults.value("GetMcuInfoValueString");
}
