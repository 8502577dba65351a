/*
 * Stands in for the probe engine in tests: a test scripts results by method name, the code under
 * test makes engine calls, and the test then reads back what was called. Apart from the
 * information getters at the end, an engine call goes through enter, which logs it, picks its
 * status and plays its progress and delay. Outputs then come from a filler set for that name or,
 * failing that, from a default or the Model. Script, log and Model share one mutex, so calls may
 * come from several threads; it is released while progress is emitted, while a delay runs and
 * before fill is called.
 */
#include "fakeengine.h"

#include "link/records/progdevicelistitem.h"
#include "link/records/tconfiguration.h"
#include "link/records/tselecteddevice.h"
#include "lastproblem.h"
#include "memorymanager.h"
#include "statustable.h"
#include "targetoptionsconnection.h"
#include "targetoptionsoperation.h"

#include <QMap>
#include <QThread>

#include <cstring>
#include <stdexcept>

namespace {

// Copies the bytes, so a logged argument keeps its value after the caller reuses its buffer. Null
// gives an empty array whatever the size, which describe prints as [0] and not as *.
QByteArray bytesOf(const void *data, uint32_t size)
{
    return data ? QByteArray(static_cast<const char *>(data), int(size)) : QByteArray();
}

// Stores integers of different widths and enum values as one type, so a test can compare logged
// arguments without knowing the parameter's type. A uint32_t such as 0x80000000 stays positive.
QVariant number(qlonglong value)
{
    return QVariant(value);
}

} // namespace

// What the engine holds of the target and the probe. Guarded by FakeEngine::mutex.
struct FakeEngine::Model
{
    QMap<QString, QJsonValue> mcuInfo;
    QStringList supportedMcus;
    QString currentMcu;
    // Registers not in the map read as 0.
    QMap<uint32_t, uint32_t> registers;
    // Looked at by ReadCoreRegister alone; ReadAllCoreRegisters and WriteCoreRegister ignore it.
    QSet<uint32_t> failingRegisters;
    int readAllCount = 25;
    bool halted = true;
    // Sparse: an address that was never set or written reads as patternByte. This is separate from
    // chip, so WriteMemory does not change what ReadChip gives, nor WriteChip what ReadMemory
    // gives.
    QHash<uint32_t, uint8_t> memory;
    // The programmed content as one block starting at chipAddress. Empty means blank.
    QByteArray chip;
    uint32_t chipAddress = 0;
    QList<ProgDeviceListItem> scanResult;
    // Raw bytes of a TConfiguration; may be shorter or longer than the struct.
    QByteArray configuration;
    int linkState = 0;
    TSelectedDevice selected{};
    QByteArray selectedFeatureList;
};

FakeEngine::FakeEngine(QObject *parent)
    : QObject(parent)
    , descriptor(new TargetDescriptor)
    , model(std::make_unique<Model>())
{
    registerHalvaneMetaTypes();
    // The times in the log are milliseconds counted from this point.
    clock.start();
}

// Defined here because the unique_ptr to Model needs the complete type in order to delete it.
FakeEngine::~FakeEngine() = default;

// --- Script ---

void FakeEngine::setStatus(const QString &name, int status, int nth)
{
    // With nth above 0 the status applies to that one call, counted from 1 since the start or the
    // last clearCalls; otherwise it is the standing status for the name. After
    // setStatus("StepTarget", 7, 2) the second step returns 7 and the others return the standing
    // status, or 0 if there is none.
    QMutexLocker lock(&mutex);
    if (nth > 0)
        nthStatuses[name].insert(nth, status);
    else
        statuses.insert(name, status);
}

// The text is used just for calls whose status is not 0; a successful call clears the last problem
// instead.
void FakeEngine::setProblem(const QString &name, const QString &text)
{
    QMutexLocker lock(&mutex);
    problems.insert(name, text);
}

void FakeEngine::setDelay(const QString &name, int milliseconds)
{
    QMutexLocker lock(&mutex);
    delays.insert(name, milliseconds);
}

void FakeEngine::setProgress(const QString &name, const QList<int> &percents)
{
    QMutexLocker lock(&mutex);
    progress.insert(name, percents);
}

void FakeEngine::setThrowing(const QString &name)
{
    QMutexLocker lock(&mutex);
    throwing.insert(name);
}

// The name is the method's name, or for a second output the method's name and a suffix, such as
// "SwoGetData count". The filler gets a bare pointer, so it must know the type and size behind it.
void FakeEngine::setFiller(const QString &name, std::function<void(void *)> filler)
{
    QMutexLocker lock(&mutex);
    fillers.insert(name, std::move(filler));
}

void FakeEngine::setBoolResult(const QString &name, bool value)
{
    QMutexLocker lock(&mutex);
    boolResults.insert(name, value);
}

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

// Null and undefined remove the key, so that looking it up gives a null value again.
void FakeEngine::setMcuInfoValue(const QString &key, const QJsonValue &value)
{
    QMutexLocker lock(&mutex);
    if (value.isNull() || value.isUndefined())
        model->mcuInfo.remove(key);
    else
        model->mcuInfo.insert(key, value);
}

// An empty list lifts the restriction: CreateTarget then accepts any name that is not empty.
void FakeEngine::setSupportedMcus(const QStringList &names)
{
    QMutexLocker lock(&mutex);
    model->supportedMcus = names;
}

void FakeEngine::setCoreRegister(uint32_t reg, uint32_t value)
{
    QMutexLocker lock(&mutex);
    model->registers.insert(reg, value);
}

// ReadAllCoreRegisters returns registers 0 to count - 1.
void FakeEngine::setReadAllCount(int count)
{
    QMutexLocker lock(&mutex);
    model->readAllCount = count;
}

void FakeEngine::setFailingRegister(uint32_t reg)
{
    QMutexLocker lock(&mutex);
    model->failingRegisters.insert(reg);
}

void FakeEngine::setHalted(bool halted)
{
    QMutexLocker lock(&mutex);
    model->halted = halted;
}

void FakeEngine::setMemory(uint32_t address, const QByteArray &bytes)
{
    QMutexLocker lock(&mutex);
    for (int i = 0; i < bytes.size(); ++i)
        model->memory.insert(address + uint32_t(i), uint8_t(bytes.at(i)));
}

// Gives unset memory a content that depends on its address, so a read from the wrong place shows
// up. The first term varies from byte to byte, the second from one 256-byte page to the next:
// 0x08000010 gives 0x70 ^ 0x00 = 0x70, and 0x08000110 gives 0x70 ^ 0x01 = 0x71. Tests can call it
// to work out the bytes they expect.
uint8_t FakeEngine::patternByte(uint32_t address)
{
    return uint8_t((address * 7u) ^ (address >> 8));
}

void FakeEngine::setChipContent(uint32_t address, const QByteArray &bytes)
{
    QMutexLocker lock(&mutex);
    model->chipAddress = address;
    model->chip = bytes;
}

void FakeEngine::setScanResult(const QList<ProgDeviceListItem> &probes)
{
    QMutexLocker lock(&mutex);
    model->scanResult = probes;
}

void FakeEngine::setDeviceConfiguration(const QByteArray &record)
{
    QMutexLocker lock(&mutex);
    model->configuration = record;
}

void FakeEngine::setLinkState(int state)
{
    QMutexLocker lock(&mutex);
    model->linkState = state;
}

// Hands out a shared pointer, so a caller's descriptor stays alive even if setTargetDescriptor
// replaces it meanwhile. The mutex covers the pointer, not the descriptor's content.
QSharedPointer<TargetDescriptor> FakeEngine::targetDescriptor() const
{
    QMutexLocker lock(&mutex);
    return descriptor;
}

void FakeEngine::setTargetDescriptor(QSharedPointer<TargetDescriptor> value)
{
    QMutexLocker lock(&mutex);
    descriptor = std::move(value);
}

void FakeEngine::prepareDescriptor(const QString &mcuName)
{
    if (const QSharedPointer<TargetDescriptor> target = targetDescriptor())
        target->updateDescriptor(mcuName);
}

// Sets the option in the first set that lists the value as allowed, operation options before
// connection options. Returns false if there is no descriptor or neither set allows the value, and
// also if the value read back after setting differs.
bool FakeEngine::setDescriptorOption(const QString &option, const QString &value)
{
    const QSharedPointer<TargetDescriptor> target = targetDescriptor();
    if (!target)
        return false;
    TargetOptions *sets[] = {target->getOperationOptions(), target->getConnectionOptions()};
    for (TargetOptions *set : sets) {
        if (set && set->getAllValuesForOption(option).contains(value)) {
            set->setValue(option, value);
            return set->getStringValue(option) == value;
        }
    }
    return false;
}

// --- Observation ---

QList<FakeEngine::Call> FakeEngine::calls() const
{
    QMutexLocker lock(&mutex);
    return recorded;
}

// Works on the copy that calls returns, so the mutex is not held during the loop and calls logged
// later are not seen. The other filters below do the same.
QStringList FakeEngine::callNames() const
{
    QStringList names;
    for (const Call &call : calls())
        names << call.name;
    return names;
}

QList<FakeEngine::Call> FakeEngine::callsNamed(const QString &name) const
{
    QList<Call> found;
    for (const Call &call : calls())
        if (call.name == name)
            found << call;
    return found;
}

// Matches the object name the calling thread had at the time of the call; threads with equal names
// are not told apart.
QList<FakeEngine::Call> FakeEngine::callsOn(const QString &threadName) const
{
    QList<Call> found;
    for (const Call &call : calls())
        if (call.threadName == threadName)
            found << call;
    return found;
}

QStringList FakeEngine::describedCalls() const
{
    return describe(calls());
}

// Resets the counters too, so an nth status set earlier counts from the next call again. Scripted
// results and the Model stay.
void FakeEngine::clearCalls()
{
    QMutexLocker lock(&mutex);
    recorded.clear();
    callCounts.clear();
}

// Turns a call into one line that is easy to compare, such as ReadMemory(4096,*,16,0) for a read
// of 16 bytes at 0x1000. Numbers are decimal, and byte arrays show only their size, so a test that
// cares about the bytes must look at the arguments themselves.
QStringList FakeEngine::describe(const QList<Call> &calls)
{
    QStringList lines;
    for (const Call &call : calls) {
        QStringList arguments;
        for (const QVariant &argument : call.arguments) {
            switch (argument.typeId()) {
            // An invalid QVariant marks an output parameter or a null pointer, where there is no
            // input value to show.
            case QMetaType::UnknownType:
                arguments << QStringLiteral("*");
                break;
            case QMetaType::QByteArray:
                arguments << QStringLiteral("[%1]").arg(argument.toByteArray().size());
                break;
            case QMetaType::QStringList:
                arguments << argument.toStringList().join(QLatin1Char(';'));
                break;
            // A float widened to double carries extra digits: 3.3f becomes 3.29999995.
            // QString::number rounds to six significant digits and prints 3.3.
            case QMetaType::Double:
                arguments << QString::number(argument.toDouble());
                break;
            default:
                arguments << argument.toString();
            }
        }
        lines << call.name + QLatin1Char('(') + arguments.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    return lines;
}

QByteArray FakeEngine::deviceConfiguration() const
{
    QMutexLocker lock(&mutex);
    return model->configuration;
}

TSelectedDevice FakeEngine::selectedDevice() const
{
    QMutexLocker lock(&mutex);
    return model->selected;
}

QByteArray FakeEngine::selectedFeatureList() const
{
    QMutexLocker lock(&mutex);
    return model->selectedFeatureList;
}

QByteArray FakeEngine::chipContent() const
{
    QMutexLocker lock(&mutex);
    return model->chip;
}

uint32_t FakeEngine::coreRegister(uint32_t reg) const
{
    QMutexLocker lock(&mutex);
    return model->registers.value(reg, 0);
}

QString FakeEngine::currentMcu() const
{
    QMutexLocker lock(&mutex);
    return model->currentMcu;
}

// The common path of the recorded calls. It logs the call before anything else, so other threads
// can see a call that is still running, with an end time of 0. It returns the scripted status and
// leaves outputs and Model changes to the caller.
int FakeEngine::enter(const char *name_, const QVariantList &arguments)
{
    const QString name = QString::fromLatin1(name_);
    int status = 0;
    int delay = 0;
    QList<int> percents;
    qsizetype index = 0;
    {
        // This lock ends with the block, before the signals and the sleep, so that a slot run
        // directly by the signal can use the fake and other threads are not held up by a delay.
        QMutexLocker lock(&mutex);
        index = recorded.size();
        recorded.append(
                Call{name, arguments, QThread::currentThread()->objectName(), clock.elapsed(), 0});
        // Counted per name and from 1, under the same lock as the log entry, so simultaneous calls
        // get different numbers.
        const int nth = ++callCounts[name];
        // The status for this very call wins over the standing one, and 0 is used if neither is
        // set.
        status = nthStatuses.value(name).value(nth, statuses.value(name, 0));
        // As the engine's operations do: each starts without a reason.
        if (status != 0 && problems.contains(name))
            LastProblem::set(problems.value(name));
        else
            LastProblem::clear();
        delay = delays.value(name);
        percents = progress.value(name);
        // The call stays in the log with its end time, but progress and delay are skipped.
        // Unwinding releases the mutex.
        if (throwing.contains(name)) {
            recorded[index].endedMs = clock.elapsed();
            throw std::runtime_error("scripted failure");
        }
    }
    // Emitted on the calling thread, before the delay, so the progress is reported while the call
    // is still running.
    for (int percent : std::as_const(percents))
        emit SignalUpdateProgress(percent);
    if (delay > 0)
        QThread::msleep(ulong(delay));
    QMutexLocker lock(&mutex);
    // clearCalls may have emptied the log during the signals or the delay, in which case the index
    // no longer exists.
    if (index < recorded.size())
        recorded[index].endedMs = clock.elapsed();
    return status;
}

// --- Probe link ---

int FakeEngine::ConnectDevice(OPERATION_TYPE link)
{
    return enter("ConnectDevice", {number(link)});
}

int FakeEngine::ConnectSelectedDevice(const TSelectedDevice *device, OPERATION_TYPE link)
{
    // The record is named by its probe name, which tells the tests' records apart.
    return enter("ConnectSelectedDevice",
                 {device ? QVariant(QString::fromLatin1(device->deviceName)) : QVariant(),
                  number(link)});
}

int FakeEngine::DisconnectDevice()
{
    return enter("DisconnectDevice", {});
}

int FakeEngine::CloseBootloaderLink()
{
    return enter("CloseBootloaderLink", {});
}

int FakeEngine::ResetDevice()
{
    return enter("ResetDevice", {});
}

// The default 0 is written whatever the status, so the output is defined even for a scripted
// failure. A filler is likewise run whatever the status.
int FakeEngine::ReadDeviceStatusByte(uint8_t *value)
{
    const int status = enter("ReadDeviceStatusByte", {QVariant()});
    if (!fill("ReadDeviceStatusByte", value) && value)
        *value = 0;
    return status;
}

int FakeEngine::ReadDeviceValue(uint8_t index, uint8_t *value)
{
    const int status = enter("ReadDeviceValue", {number(index), QVariant()});
    if (!fill("ReadDeviceValue", value) && value)
        *value = 0;
    return status;
}

int FakeEngine::ReadDeviceRecord(uint8_t index, TDeviceRecord *out)
{
    const int status = enter("ReadDeviceRecord", {number(index), QVariant()});
    fill("ReadDeviceRecord", out);
    return status;
}

int FakeEngine::WiFiServerStart()
{
    return enter("WiFiServerStart", {});
}

int FakeEngine::FindDevice()
{
    return enter("FindDevice", {});
}

int FakeEngine::GetPublicAddress(QString &address)
{
    const int status = enter("GetPublicAddress", {QVariant()});
    if (!fill("GetPublicAddress", &address))
        address.clear();
    return status;
}

int FakeEngine::ConfigureCommunication(COMMUNICATION_TYPE type, int option, QStringList values)
{
    return enter("ConfigureCommunication", {number(type), number(option), QVariant(values)});
}

// The scripted probes are returned whatever the status. The type and product id are logged but do
// not filter the list.
int FakeEngine::ScanDevices(QList<ProgDeviceListItem> &found, COMMUNICATION_TYPE type,
                            uint16_t productId)
{
    const int status = enter("ScanDevices", {QVariant(), number(type), number(productId)});
    if (!fill("ScanDevices", &found)) {
        QMutexLocker lock(&mutex);
        found = model->scanResult;
    }
    return status;
}

// Without a filler, the output is written only on success; a failed call leaves it as the caller
// had it.
int FakeEngine::GetDeviceConfiguration(TConfiguration *out)
{
    const int status = enter("GetDeviceConfiguration", {QVariant()});
    if (!fill("GetDeviceConfiguration", out) && status == 0 && out) {
        QMutexLocker lock(&mutex);
        // Zeroing first covers a record shorter than the struct: the bytes after it read as 0. A
        // longer record is cut at the size of the struct.
        std::memset(out, 0, sizeof *out);
        std::memcpy(out, model->configuration.constData(),
                    qMin(size_t(model->configuration.size()), sizeof *out));
    }
    return status;
}

// Stored only on success, so a later GetDeviceConfiguration returns the new record while a
// scripted failure keeps the old one.
int FakeEngine::SetDeviceConfiguration(const TConfiguration *config)
{
    const QByteArray record = bytesOf(config, sizeof *config);
    const int status = enter("SetDeviceConfiguration", {QVariant(record)});
    if (status == 0 && config) {
        QMutexLocker lock(&mutex);
        model->configuration = record;
    }
    return status;
}

// The two outputs have separate fillers. The state falls back to the one from setLinkState, while
// the device is left untouched without a filler.
int FakeEngine::UpdatePairedStatus(DEVICE_LINK_STATE *state, TSelectedDevice *device)
{
    const int status = enter("UpdatePairedStatus", {QVariant(), QVariant()});
    if (!fill("UpdatePairedStatus", state) && state) {
        QMutexLocker lock(&mutex);
        *state = DEVICE_LINK_STATE(model->linkState);
    }
    fill("UpdatePairedStatus device", device);
    return status;
}

int FakeEngine::StartDeviceMonitor()
{
    return enter("StartDeviceMonitor", {});
}

int FakeEngine::StopDeviceMonitor()
{
    return enter("StopDeviceMonitor", {});
}

// The status is not returned, so a scripted one shows only through the last problem. Without a
// scripted string the result is empty.
QString FakeEngine::GetMinimumRequiredFirmwareVersion()
{
    enter("GetMinimumRequiredFirmwareVersion", {});
    QMutexLocker lock(&mutex);
    return stringResults.value(QStringLiteral("GetMinimumRequiredFirmwareVersion"));
}

// --- Target ---

int FakeEngine::CreateTarget(QString mcuName)
{
    const int status = enter("CreateTarget", {QVariant(mcuName)});
    if (status != 0)
        return status;
    if (mcuName.isEmpty())
        return Status::CreateTargetFailed;
    QMutexLocker lock(&mutex);
    if (!model->supportedMcus.isEmpty() && !model->supportedMcus.contains(mcuName))
        return Status::TargetUnsupported;
    model->currentMcu = mcuName;
    return 0;
}

int FakeEngine::ConnectToTarget(int mode)
{
    return enter("ConnectToTarget", {number(mode)});
}

int FakeEngine::SetClock()
{
    return enter("SetClock", {});
}

int FakeEngine::DisconnectFromTarget()
{
    return enter("DisconnectFromTarget", {});
}

int FakeEngine::LockTargetInterface(bool lock)
{
    return enter("LockTargetInterface", {QVariant(lock)});
}

QSharedPointer<TargetDescriptor> FakeEngine::GetTargetDescriptor()
{
    enter("GetTargetDescriptor", {});
    return targetDescriptor();
}

// --- Selection ---

int FakeEngine::SelectDevice(const TSelectedDevice &device, const QByteArray &featureList)
{
    {
        QMutexLocker lock(&mutex);
        model->selected = device;
        model->selectedFeatureList = featureList;
    }
    return enter("SelectDevice", {QVariant(), QVariant(featureList)});
}

int FakeEngine::SetLinkPassword(QString password, int link)
{
    return enter("SetLinkPassword", {QVariant(password), number(link)});
}

// --- Debug ---

void FakeEngine::SelectCore(uint8_t core)
{
    enter("SelectCore", {number(core)});
}

// On success, without a filler, bytes from setMemory or WriteMemory are mixed with the pattern
// address by address. If only 0x1000 was set, a read of two bytes there gives the set byte and
// then patternByte(0x1001). The kind is only logged.
int FakeEngine::ReadMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind)
{
    const int status
            = enter("ReadMemory", {number(address), QVariant(), number(length), number(kind)});
    if (!fill("ReadMemory", buffer) && status == 0 && buffer) {
        QMutexLocker lock(&mutex);
        for (uint32_t i = 0; i < length; ++i) {
            const uint32_t at = address + i;
            const auto held = model->memory.constFind(at);
            buffer[i] = held != model->memory.constEnd() ? *held : patternByte(at);
        }
    }
    return status;
}

int FakeEngine::WriteMemory(uint32_t address, const uint8_t *data, uint32_t length, uint8_t kind)
{
    const int status = enter(
            "WriteMemory",
            {number(address), QVariant(bytesOf(data, length)), number(length), number(kind)});
    // A failed write changes nothing; there are no partial writes.
    if (status == 0 && data) {
        QMutexLocker lock(&mutex);
        for (uint32_t i = 0; i < length; ++i)
            model->memory.insert(address + i, data[i]);
    }
    return status;
}

int FakeEngine::ReadCoreRegister(uint32_t reg, uint32_t *value)
{
    int status = enter("ReadCoreRegister", {number(reg), QVariant()});
    // A filler or a scripted status is final: the list of failing registers is consulted only
    // after both.
    if (fill("ReadCoreRegister", value) || status != 0)
        return status;
    QMutexLocker lock(&mutex);
    if (model->failingRegisters.contains(reg))
        return Status::DebugReadRegisterFailed;
    if (value)
        *value = model->registers.value(reg, 0);
    return 0;
}

// The position in the list is the register number, and registers never set appear as 0. The list
// is replaced, not extended.
int FakeEngine::ReadAllCoreRegisters(QList<uint32_t> &values)
{
    const int status = enter("ReadAllCoreRegisters", {QVariant()});
    if (!fill("ReadAllCoreRegisters", &values) && status == 0) {
        QMutexLocker lock(&mutex);
        values.clear();
        for (int reg = 0; reg < model->readAllCount; ++reg)
            values << model->registers.value(uint32_t(reg), 0);
    }
    return status;
}

int FakeEngine::WriteCoreRegister(uint32_t reg, uint32_t value)
{
    const int status = enter("WriteCoreRegister", {number(reg), number(value)});
    if (status == 0) {
        QMutexLocker lock(&mutex);
        model->registers.insert(reg, value);
    }
    return status;
}

int FakeEngine::SetBreakpoint(uint32_t address, uint8_t a, uint8_t b, uint8_t type)
{
    return enter("SetBreakpoint", {number(address), number(a), number(b), number(type)});
}

int FakeEngine::ClearBreakpoint(uint32_t address, uint8_t type)
{
    return enter("ClearBreakpoint", {number(address), number(type)});
}

int FakeEngine::ClearAllBreakpoints()
{
    return enter("ClearAllBreakpoints", {});
}

int FakeEngine::ResetTarget(bool halt)
{
    return enter("ResetTarget", {QVariant(halt)});
}

int FakeEngine::HaltTarget()
{
    return enter("HaltTarget", {});
}

// Reports what setHalted last set, or true at the start. HaltTarget, RunTarget and StepTarget are
// only logged and do not change it.
int FakeEngine::IsHalted(bool *halted)
{
    const int status = enter("IsHalted", {QVariant()});
    if (!fill("IsHalted", halted) && halted) {
        QMutexLocker lock(&mutex);
        *halted = model->halted;
    }
    return status;
}

int FakeEngine::RunTarget()
{
    return enter("RunTarget", {});
}

int FakeEngine::StepTarget(uint8_t steps)
{
    return enter("StepTarget", {number(steps)});
}

int FakeEngine::GetDebugId(uint16_t *id)
{
    const int status = enter("GetDebugId", {QVariant()});
    if (!fill("GetDebugId", id) && id)
        *id = 0;
    return status;
}

void FakeEngine::SetPeripheralFreeze(bool freeze)
{
    enter("SetPeripheralFreeze", {QVariant(freeze)});
}

// Buffer and count are filled separately. A test that supplies data must also set "SwoGetData
// count", or the count comes out as 0.
int FakeEngine::SwoGetData(uint8_t *buffer, uint16_t *count)
{
    const int status = enter("SwoGetData", {QVariant(), QVariant()});
    fill("SwoGetData", buffer);
    if (!fill("SwoGetData count", count) && count)
        *count = 0;
    return status;
}

int FakeEngine::SwoEnable(uint32_t baudRate)
{
    return enter("SwoEnable", {number(baudRate)});
}

// --- Programming ---

int FakeEngine::ReadChip(MemoryManager *image)
{
    const int status = enter("ReadChip", {QVariant()});
    if (!fill("ReadChip", image) && status == 0 && image) {
        QMutexLocker lock(&mutex);
        // With a blank chip nothing is added, so the image keeps what it held before.
        if (!model->chip.isEmpty())
            image->addToMemory(&model->chip, model->chipAddress);
    }
    return status;
}

// A target is found unless a filler says otherwise, whatever the status.
int FakeEngine::DetectTarget(bool *detected)
{
    const int status = enter("DetectTarget", {QVariant()});
    if (!fill("DetectTarget", detected) && detected)
        *detected = true;
    return status;
}

int FakeEngine::VerifyChip(MemoryManager *image, bool *equal, int verifyType)
{
    const int status = enter("VerifyChip", {QVariant(), QVariant(), number(verifyType)});
    // Verifying reads the target; the image is left as it is.
    if (!fill("VerifyChip", equal) && equal) {
        // Compares the bytes alone; the chip's address and verifyType play no part. A null image
        // is never equal.
        QMutexLocker lock(&mutex);
        *equal = image && image->getEntireMemoryBuffer() == model->chip;
    }
    return status;
}

// On success, the image's buffer replaces the whole chip content; it is not merged with what was
// there. A filler for this name takes the place of that step, so the chip then stays as it was.
int FakeEngine::WriteChip(MemoryManager *image, uint8_t flag)
{
    const int status = enter("WriteChip", {QVariant(), number(flag)});
    if (!fill("WriteChip", image) && status == 0 && image) {
        const MemorySection *code = image->getSection(CODE);
        QMutexLocker lock(&mutex);
        model->chip = image->getEntireMemoryBuffer();
        // The block starts where the CODE section does, or at 0 for an image without one, and
        // ReadChip puts it back at that address.
        model->chipAddress = code ? code->getStartAddress() : 0;
    }
    return status;
}

int FakeEngine::EraseChipMass()
{
    const int status = enter("EraseChipMass", {});
    if (status == 0) {
        QMutexLocker lock(&mutex);
        // After this CheckChipBlank reports blank, and ReadChip adds nothing.
        model->chip.clear();
    }
    return status;
}

// Only logs the call and runs a filler; the chip content stays, unlike with EraseChipMass.
int FakeEngine::EraseChipBySector(MemoryManager *image)
{
    const int status = enter("EraseChipBySector", {QVariant()});
    fill("EraseChipBySector", image);
    return status;
}

int FakeEngine::CheckChipBlank(bool *blank, uint8_t mode)
{
    const int status = enter("CheckChipBlank", {QVariant(), number(mode)});
    if (!fill("CheckChipBlank", blank) && blank)
        *blank = chipContent().isEmpty();
    return status;
}

// Logs only whether a callback was given and does not keep it. Scripted progress is reported
// through SignalUpdateProgress instead.
int FakeEngine::SetUpdateCallback(void (*callback)(int percent))
{
    return enter("SetUpdateCallback", {QVariant(callback != nullptr)});
}

// False unless scripted with setBoolResult. The status is not returned.
bool FakeEngine::CheckIfDeviceExists()
{
    enter("CheckIfDeviceExists", {});
    QMutexLocker lock(&mutex);
    return boolResults.value(QStringLiteral("CheckIfDeviceExists"));
}

bool FakeEngine::CheckIfConfigurationExists()
{
    enter("CheckIfConfigurationExists", {});
    QMutexLocker lock(&mutex);
    return boolResults.value(QStringLiteral("CheckIfConfigurationExists"));
}

// Does not give back what SelectDevice stored: the device is left untouched and the feature list
// cleared unless fillers are set for them.
int FakeEngine::GetSelectedDevice(TSelectedDevice *out, QByteArray *featureList)
{
    const int status = enter("GetSelectedDevice", {QVariant(), QVariant()});
    fill("GetSelectedDevice", out);
    if (!fill("GetSelectedDevice featureList", featureList) && featureList)
        featureList->clear();
    return status;
}

int FakeEngine::SelectScannedDevice(TSelectedDevice *device, QByteArray featureList)
{
    // Stored before the filler runs, so selectedDevice returns the record as the caller passed it,
    // even if the filler then changes the caller's copy.
    if (device) {
        QMutexLocker lock(&mutex);
        model->selected = *device;
        model->selectedFeatureList = featureList;
    }
    const int status = enter("SelectScannedDevice", {QVariant(), QVariant(featureList)});
    fill("SelectScannedDevice", device);
    return status;
}

// Independent of the record GetDeviceConfiguration returns; without a filler the output is left
// untouched.
int FakeEngine::GetCachedDeviceConfiguration(TConfiguration *out)
{
    const int status = enter("GetCachedDeviceConfiguration", {QVariant()});
    fill("GetCachedDeviceConfiguration", out);
    return status;
}

int FakeEngine::DeselectDevice()
{
    return enter("DeselectDevice", {});
}

// --- Probe bootloader ---

int FakeEngine::BootloaderEnter()
{
    return enter("BootloaderEnter", {});
}

int FakeEngine::BootloaderErase(uint32_t startAddress, uint32_t sectorCount)
{
    return enter("BootloaderErase", {number(startAddress), number(sectorCount)});
}

// Copies size bytes from the data into the log, so the buffer must hold at least that many.
int FakeEngine::BootloaderWrite(uint32_t address, uint32_t size, const uint8_t *data)
{
    return enter("BootloaderWrite", {number(address), number(size), QVariant(bytesOf(data, size))});
}

int FakeEngine::BootloaderVerify(uint32_t crc, uint32_t size)
{
    return enter("BootloaderVerify", {number(crc), number(size)});
}

int FakeEngine::BootloaderGetInfo(QByteArray *info)
{
    const int status = enter("BootloaderGetInfo", {QVariant()});
    if (!fill("BootloaderGetInfo", info) && info)
        info->clear();
    return status;
}

int FakeEngine::BootloaderExit()
{
    return enter("BootloaderExit", {});
}

// --- Power module ---

int FakeEngine::PowerSwitch(uint8_t output, uint8_t on)
{
    return enter("PowerSwitch", {number(output), number(on)});
}

int FakeEngine::PowerSetThreshold(uint8_t output, float value)
{
    return enter("PowerSetThreshold", {number(output), QVariant(double(value))});
}

int FakeEngine::PowerSetVoltage(uint8_t output, float volts)
{
    return enter("PowerSetVoltage", {number(output), QVariant(double(volts))});
}

int FakeEngine::PowerSetBatteryOptions(uint16_t options)
{
    return enter("PowerSetBatteryOptions", {number(options)});
}

// The length is logged but not passed to the filler, which must stay within the caller's buffer by
// itself. Without a filler the buffer is left untouched.
int FakeEngine::PowerGetReadings(uint8_t *buffer, uint32_t length)
{
    const int status = enter("PowerGetReadings", {QVariant(), number(length)});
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
    return enter("PowerSaveConfiguration", {});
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

// The request is logged by content, while the reply comes from a filler alone; none is derived
// from the request.
int FakeEngine::PowerTransfer(const uint8_t *request, uint32_t requestLength, uint8_t *reply,
                              uint32_t replyLength)
{
    const int status = enter("PowerTransfer",
                             {QVariant(bytesOf(request, requestLength)), number(requestLength),
                              QVariant(), number(replyLength)});
    fill("PowerTransfer", reply);
    return status;
}

int FakeEngine::PowerBootloaderActivate()
{
    return enter("PowerBootloaderActivate", {});
}

int FakeEngine::PowerBootloaderReset()
{
    return enter("PowerBootloaderReset", {});
}

int FakeEngine::PowerBootloaderErase(uint32_t sectorCount)
{
    return enter("PowerBootloaderErase", {number(sectorCount)});
}

int FakeEngine::PowerBootloaderWrite(uint32_t address, uint32_t size, const uint8_t *data)
{
    return enter("PowerBootloaderWrite",
                 {number(address), number(size), QVariant(bytesOf(data, size))});
}

int FakeEngine::PowerBootloaderVerify(uint32_t crc, uint32_t size, uint8_t *result)
{
    const int status = enter("PowerBootloaderVerify", {number(crc), number(size), QVariant()});
    if (!fill("PowerBootloaderVerify", result) && result)
        *result = 0;
    return status;
}

int FakeEngine::PowerBootloaderGetInfo()
{
    return enter("PowerBootloaderGetInfo", {});
}

// --- Information (not recorded) ---

QString FakeEngine::GetStatusMsg(int code)
{
    QMutexLocker lock(&mutex);
    const auto scripted = stringResults.constFind(QStringLiteral("GetStatusMsg"));
    // One scripted text serves every code. The test is for presence, so an empty scripted string
    // counts as well.
    return scripted != stringResults.constEnd() ? *scripted : statusMessage(code);
}

TargetArchitecture FakeEngine::GetArchitecture()
{
    QMutexLocker lock(&mutex);
    return architecture;
}

QJsonValue FakeEngine::GetMcuInfoValue(QString key)
{
    QMutexLocker lock(&mutex);
    return model->mcuInfo.value(key, QJsonValue());
}

// A value that is not a string gives an empty string, just like a missing key: the number 64 is
// not turned into "64".
QString FakeEngine::GetMcuInfoValueString(QString key)
{
    QMutexLocker lock(&mutex);
    return model->mcuInfo.value(key).toString();
}
