/*
 * Stands in for the engine by keeping scripted state in memory and answering operations from it. A
 * test first fills that state through the setters; an operation then logs its name and arguments
 * through record(), looks up the status scripted for that name and, for the stateful ones, reads
 * or changes the stored registers, memory, chip bytes or configuration. Reads and writes share the
 * same containers, so what the server writes comes back on its next read and through the
 * observers. One non-recursive mutex covers all this: call() takes it itself, while record()
 * expects it to be held, and mixing the two up either deadlocks or races.
 */
#include "fakehalvane.h"

#include "link/records/tconfiguration.h"
#include "memorymanager.h"
#include "statustable.h"

#include <QThread>

#include <cstring>
#include <stdexcept>

#include <QMutexLocker>

namespace {

// Gives lower-case digits without padding, so 255 is logged as 0xff and 0x08000000 as 0x8000000.
// Tests that match log text have to spell addresses this way.
QString hex(uint32_t value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

// Puts no space after the comma: an address of 0x100, a length of 4 and a kind of 0 become
// "0x100,4,0".
QString joined(std::initializer_list<QString> arguments)
{
    return QStringList(arguments).join(QLatin1Char(','));
}

// The qint64 parameter holds the whole uint32_t range without a sign change, prints a uint8_t as a
// number rather than a character, and turns a bool into 0 or 1.
QString number(qint64 value)
{
    return QString::number(value);
}

} // namespace

FakeHalvane::FakeHalvane(QObject *parent)
    : QObject(parent)
{ }

// The name has to match the text the operation passes to record() exactly, case included. A name
// that matches nothing is stored without any complaint and has no effect. A later call for the
// same name replaces the status, and 0 restores success.
void FakeHalvane::setResult(const QString &operation, int status)
{
    QMutexLocker lock(&m_mutex);
    m_results.insert(operation, status);
}

void FakeHalvane::setArchitecture(TargetArchitecture architecture)
{
    QMutexLocker lock(&m_mutex);
    m_architecture = architecture;
}

// An undefined value removes the key just as a null one does.
void FakeHalvane::setMcuInfoValue(const QString &key, const QJsonValue &value)
{
    QMutexLocker lock(&m_mutex);
    if (value.isNull() || value.isUndefined())
        m_mcuInfo.remove(key);
    else
        m_mcuInfo.insert(key, value);
}

void FakeHalvane::setSupportedMcus(const QStringList &names)
{
    QMutexLocker lock(&m_mutex);
    m_supportedMcus = names;
}

// Fills the same map WriteCoreRegister writes, so a later write by the server replaces the value
// given here.
void FakeHalvane::setCoreRegister(uint32_t reg, uint32_t value)
{
    QMutexLocker lock(&m_mutex);
    m_registers.insert(reg, value);
}

void FakeHalvane::setReadAllCount(int count)
{
    QMutexLocker lock(&m_mutex);
    m_readAllCount = count;
}

// Registers accumulate here, and no setter takes one out again. The set is consulted by
// ReadCoreRegister alone; ReadAllCoreRegisters still answers the stored word for such a register.
void FakeHalvane::setFailingRegister(uint32_t reg)
{
    QMutexLocker lock(&m_mutex);
    m_failingRegisters.insert(reg);
}

void FakeHalvane::setHalted(bool halted)
{
    QMutexLocker lock(&m_mutex);
    m_halted = halted;
}

// Stores one map entry per byte, so separate calls may leave gaps, and overlapping ones replace
// just the bytes they cover. The address is 32-bit arithmetic and wraps to 0 past 0xffffffff.
void FakeHalvane::setMemory(uint32_t address, const QByteArray &bytes)
{
    QMutexLocker lock(&m_mutex);
    for (int i = 0; i < bytes.size(); ++i)
        m_memory.insert(address + uint32_t(i), uint8_t(bytes.at(i)));
}

// Derives a byte from the address alone, so a test can compute what an unset location should read
// as. For 0x20000104 the product ends in 0x1c and the shifted address in 0x01, which gives 0x1d.
// Only the low 16 address bits reach the result, so the pattern repeats every 64 KiB and cannot
// reveal an error of exactly that distance.
uint8_t FakeHalvane::patternByte(uint32_t address)
{
    return uint8_t((address * 7u) ^ (address >> 8));
}

void FakeHalvane::setTargetDescriptor(QSharedPointer<TargetDescriptor> descriptor)
{
    QMutexLocker lock(&m_mutex);
    m_descriptor = std::move(descriptor);
}

void FakeHalvane::setWriteProgress(const QList<int> &percents)
{
    QMutexLocker lock(&m_mutex);
    m_writeProgress = percents;
}

// Takes effect for the operations that pass through act(): ReadChip, WriteChip and EraseChipMass.
// Names accumulate and stay in force for the life of the object.
void FakeHalvane::setThrowing(const QString &operation)
{
    QMutexLocker lock(&m_mutex);
    m_throwing.insert(operation);
}

// Like setThrowing, this is honoured where act() is called: ReadChip, WriteChip and EraseChipMass.
// A value of 0 or less means no wait.
void FakeHalvane::setDelay(const QString &operation, int milliseconds)
{
    QMutexLocker lock(&m_mutex);
    m_delays.insert(operation, milliseconds);
}

void FakeHalvane::setScanResult(const QList<ProgDeviceListItem> &probes)
{
    QMutexLocker lock(&m_mutex);
    m_scanResult = probes;
}

void FakeHalvane::setDeviceConfiguration(const QByteArray &record)
{
    QMutexLocker lock(&m_mutex);
    m_configuration = record;
}

void FakeHalvane::setLinkState(int state)
{
    QMutexLocker lock(&m_mutex);
    m_linkState = state;
}

QByteArray FakeHalvane::deviceConfiguration() const
{
    QMutexLocker lock(&m_mutex);
    return m_configuration;
}

QByteArray FakeHalvane::selectedFeatureList() const
{
    QMutexLocker lock(&m_mutex);
    return m_selectedFeatureList;
}

// Returns a copy, or a default-constructed record while nothing has been selected.
TSelectedDevice FakeHalvane::selectedDevice() const
{
    QMutexLocker lock(&m_mutex);
    return m_selected ? *m_selected : TSelectedDevice();
}

void FakeHalvane::setChipContent(uint32_t address, const QByteArray &bytes)
{
    QMutexLocker lock(&m_mutex);
    m_chipAddress = address;
    m_chip = bytes;
}

QByteArray FakeHalvane::chipContent() const
{
    QMutexLocker lock(&m_mutex);
    return m_chip;
}

// Runs the scripted exception or delay ahead of an operation. It takes the mutex itself, so
// callers must not hold it yet.
void FakeHalvane::act(const QString &operation)
{
    int delay = 0;
    {
        QMutexLocker lock(&m_mutex);
        // The attempt is logged before the throw, for example as "ReadChip(throws)", because the
        // operation's own record() is then not reached. Unwinding releases the lock, so the fake
        // stays usable after the exception.
        if (m_throwing.contains(operation)) {
            record(operation, QStringLiteral("throws"));
            throw std::runtime_error("scripted failure");
        }
        delay = m_delays.value(operation);
    }
    // Sleeps after the lock's scope has ended, so the test can go on scripting and reading the log
    // while the operation is pending.
    if (delay > 0)
        QThread::msleep(ulong(delay));
}

QStringList FakeHalvane::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

QStringList FakeHalvane::callsStartingWith(const QString &prefix) const
{
    QMutexLocker lock(&m_mutex);
    QStringList found;
    for (const QString &entry : m_calls) {
        if (entry.startsWith(prefix))
            found << entry;
    }
    return found;
}

void FakeHalvane::clearCalls()
{
    QMutexLocker lock(&m_mutex);
    m_calls.clear();
}

// Reads the stored word without logging and without regard to scripted failures, so a test can
// check a register without disturbing the call log.
uint32_t FakeHalvane::coreRegister(uint32_t reg) const
{
    QMutexLocker lock(&m_mutex);
    return m_registers.value(reg, 0);
}

QString FakeHalvane::currentMcu() const
{
    QMutexLocker lock(&m_mutex);
    return m_currentMcu;
}

// Logs before looking up the status, so a call that is scripted to fail still appears in the log.
// An operation without a scripted status answers 0.
int FakeHalvane::record(const QString &operation, const QString &arguments)
{
    m_calls << operation + QLatin1Char('(') + arguments + QLatin1Char(')');
    return m_results.value(operation, 0);
}

// Takes the lock for one log entry and status lookup. A method that already holds m_mutex must use
// record() instead, since locking again on the same thread would deadlock. Methods that touch
// other state together with the status lock once and use record(), which keeps both in one step.
int FakeHalvane::call(const QString &operation, const QString &arguments)
{
    QMutexLocker lock(&m_mutex);
    return record(operation, arguments);
}

// --- Probe link ---

int FakeHalvane::ConnectDevice(OPERATION_TYPE link)
{
    return call(QStringLiteral("ConnectDevice"), number(link));
}

int FakeHalvane::ConnectSelectedDevice(const TSelectedDevice *, OPERATION_TYPE link)
{
    return call(QStringLiteral("ConnectSelectedDevice"), number(link));
}

int FakeHalvane::DisconnectDevice()
{
    return call(QStringLiteral("DisconnectDevice"));
}
int FakeHalvane::CloseBootloaderLink()
{
    return call(QStringLiteral("CloseBootloaderLink"));
}
int FakeHalvane::ResetDevice()
{
    return call(QStringLiteral("ResetDevice"));
}

// The output is set to 0 whatever status is scripted, so the caller reads a defined value even on
// failure.
int FakeHalvane::ReadDeviceStatusByte(uint8_t *value)
{
    *value = 0;
    return call(QStringLiteral("ReadDeviceStatusByte"));
}

int FakeHalvane::ReadDeviceValue(uint8_t index, uint8_t *value)
{
    *value = 0;
    return call(QStringLiteral("ReadDeviceValue"), number(index));
}

// Only the index is logged; the caller's record is left as it was, even when the status is 0.
int FakeHalvane::ReadDeviceRecord(uint8_t index, TDeviceRecord *)
{
    return call(QStringLiteral("ReadDeviceRecord"), number(index));
}

int FakeHalvane::WiFiServerStart()
{
    return call(QStringLiteral("WiFiServerStart"));
}
int FakeHalvane::FindDevice()
{
    return call(QStringLiteral("FindDevice"));
}

int FakeHalvane::GetPublicAddress(QString &address)
{
    address.clear();
    return call(QStringLiteral("GetPublicAddress"));
}

int FakeHalvane::ConfigureCommunication(COMMUNICATION_TYPE type, int option, QStringList values)
{
    // The option values are joined with semicolons so that they stay distinct from the commas
    // between arguments: type 1, option 2 and values a and b are logged as "1,2,a;b".
    return call(QStringLiteral("ConfigureCommunication"),
                joined({number(type), number(option), values.join(QLatin1Char(';'))}));
}

int FakeHalvane::ScanDevices(QList<ProgDeviceListItem> &found, COMMUNICATION_TYPE type,
                             uint16_t productId)
{
    {
        // The inner scope releases the lock before call() takes it again. The list is handed over
        // whole whatever the status, and the type and product id are logged but do not filter it.
        QMutexLocker lock(&m_mutex);
        found = m_scanResult;
    }
    return call(QStringLiteral("ScanDevices"), joined({number(type), number(productId)}));
}

// Fills the output on success only; on a scripted failure the caller's record keeps its former
// content.
int FakeHalvane::GetDeviceConfiguration(TConfiguration *out)
{
    QMutexLocker lock(&m_mutex);
    const int status = record(QStringLiteral("GetDeviceConfiguration"));
    if (status == 0) {
        // Clearing first means that a scripted record shorter than the structure reads as zero in
        // the remaining bytes. The qMin below cuts a longer one off, so the copy cannot run past
        // the structure.
        std::memset(out, 0, sizeof *out);
        std::memcpy(out, m_configuration.constData(),
                    qMin(size_t(m_configuration.size()), sizeof *out));
    }
    return status;
}

// Keeps the structure's raw bytes, all sizeof *config of them, so the next GetDeviceConfiguration
// returns the same content. A scripted failure leaves the stored record unchanged.
int FakeHalvane::SetDeviceConfiguration(const TConfiguration *config)
{
    QMutexLocker lock(&m_mutex);
    const int status = record(QStringLiteral("SetDeviceConfiguration"));
    if (status == 0)
        m_configuration = QByteArray(reinterpret_cast<const char *>(config), sizeof *config);
    return status;
}

int FakeHalvane::UpdatePairedStatus(DEVICE_LINK_STATE *state, TSelectedDevice *)
{
    // State and log entry are handled under one lock, and the state is reported even when the
    // status is an error.
    QMutexLocker lock(&m_mutex);
    *state = DEVICE_LINK_STATE(m_linkState);
    return record(QStringLiteral("UpdatePairedStatus"));
}

int FakeHalvane::StartDeviceMonitor()
{
    return call(QStringLiteral("StartDeviceMonitor"));
}
int FakeHalvane::StopDeviceMonitor()
{
    return call(QStringLiteral("StopDeviceMonitor"));
}

QString FakeHalvane::GetMinimumRequiredFirmwareVersion()
{
    // Called for the log entry alone: the method returns text, so a status scripted for this name
    // has no effect.
    call(QStringLiteral("GetMinimumRequiredFirmwareVersion"));
    return QStringLiteral("1.6.7");
}

// --- Target ---

int FakeHalvane::CreateTarget(QString mcuName)
{
    // A scripted status takes precedence over the name checks. m_currentMcu changes only once they
    // have all passed, so after a failed call currentMcu() still gives the last name that was
    // accepted.
    QMutexLocker lock(&m_mutex);
    const int scripted = record(QStringLiteral("CreateTarget"), mcuName);
    if (scripted != 0)
        return scripted;
    if (mcuName.isEmpty())
        return Status::CreateTargetFailed;
    if (!m_supportedMcus.isEmpty() && !m_supportedMcus.contains(mcuName))
        return Status::TargetUnsupported;
    m_currentMcu = mcuName;
    return 0;
}

int FakeHalvane::ConnectToTarget(int mode)
{
    return call(QStringLiteral("ConnectToTarget"), number(mode));
}

int FakeHalvane::SetClock()
{
    return call(QStringLiteral("SetClock"));
}
int FakeHalvane::DisconnectFromTarget()
{
    return call(QStringLiteral("DisconnectFromTarget"));
}

int FakeHalvane::LockTargetInterface(bool lock)
{
    return call(QStringLiteral("LockTargetInterface"), number(lock));
}

QSharedPointer<TargetDescriptor> FakeHalvane::GetTargetDescriptor()
{
    QMutexLocker lock(&m_mutex);
    // The status is dropped here. To make this operation come up empty, a test leaves the
    // descriptor null.
    record(QStringLiteral("GetTargetDescriptor"));
    return m_descriptor;
}

// --- Selection ---

int FakeHalvane::SelectDevice(const TSelectedDevice &device, const QByteArray &featureList)
{
    QMutexLocker lock(&m_mutex);
    // The selection is stored before the status is looked up, so the observers show what was
    // passed even when the call is scripted to fail.
    m_selected = std::make_unique<TSelectedDevice>(device);
    m_selectedFeatureList = featureList;
    return record(QStringLiteral("SelectDevice"));
}

int FakeHalvane::SetLinkPassword(QString, int link)
{
    // The password itself is never logged.
    return call(QStringLiteral("SetLinkPassword"), number(link));
}

// --- Debug ---

void FakeHalvane::SelectCore(uint8_t core)
{
    QMutexLocker lock(&m_mutex);
    m_core = core;
    record(QStringLiteral("SelectCore"), number(core));
}

// Logs address, length and kind, then fills the buffer byte by byte. On a scripted failure the
// buffer is untouched. The kind is logged but does not affect which bytes are read.
int FakeHalvane::ReadMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind)
{
    QMutexLocker lock(&m_mutex);
    const int status = record(QStringLiteral("ReadMemory"),
                              joined({hex(address), number(length), number(kind)}));
    if (status != 0)
        return status;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t at = address + i;
        // Tests for presence rather than for a non-zero value, so a byte explicitly stored as 0
        // reads as 0 and not as the pattern.
        buffer[i] = m_memory.contains(at) ? m_memory.value(at) : patternByte(at);
    }
    return 0;
}

// Stores the bytes where ReadMemory looks first, so written locations stop answering the pattern.
// Nothing is stored when the status is an error.
int FakeHalvane::WriteMemory(uint32_t address, const uint8_t *data, uint32_t length, uint8_t kind)
{
    QMutexLocker lock(&m_mutex);
    const int status = record(QStringLiteral("WriteMemory"),
                              joined({hex(address), number(length), number(kind)}));
    if (status != 0)
        return status;
    for (uint32_t i = 0; i < length; ++i)
        m_memory.insert(address + i, data[i]);
    return 0;
}

// Can fail in two ways: a status scripted for the operation fails each read, while
// setFailingRegister fails single registers and lets the others through. Either way the read is
// logged and *value stays as it was.
int FakeHalvane::ReadCoreRegister(uint32_t reg, uint32_t *value)
{
    QMutexLocker lock(&m_mutex);
    const int status = record(QStringLiteral("ReadCoreRegister"), number(reg));
    if (status != 0)
        return status;
    if (m_failingRegisters.contains(reg))
        return Status::DebugReadRegisterFailed;
    *value = m_registers.value(reg, 0);
    return 0;
}

// Replaces the caller's list with the words of registers 0 up to the count, so a count of 3 gives
// registers 0, 1 and 2, and a count of 0 gives an empty list. On a scripted error the list is not
// even cleared.
int FakeHalvane::ReadAllCoreRegisters(QList<uint32_t> &values)
{
    QMutexLocker lock(&m_mutex);
    const int status = record(QStringLiteral("ReadAllCoreRegisters"));
    if (status != 0)
        return status;
    values.clear();
    for (int reg = 0; reg < m_readAllCount; ++reg)
        values << m_registers.value(uint32_t(reg), 0);
    return 0;
}

// A failed write is logged but leaves the register's stored word unchanged.
int FakeHalvane::WriteCoreRegister(uint32_t reg, uint32_t value)
{
    QMutexLocker lock(&m_mutex);
    const int status
            = record(QStringLiteral("WriteCoreRegister"), joined({number(reg), hex(value)}));
    if (status == 0)
        m_registers.insert(reg, value);
    return status;
}

int FakeHalvane::SetBreakpoint(uint32_t address, uint8_t a, uint8_t b, uint8_t type)
{
    return call(QStringLiteral("SetBreakpoint"),
                joined({hex(address), number(a), number(b), number(type)}));
}

int FakeHalvane::ClearBreakpoint(uint32_t address, uint8_t type)
{
    return call(QStringLiteral("ClearBreakpoint"), joined({hex(address), number(type)}));
}

int FakeHalvane::ClearAllBreakpoints()
{
    return call(QStringLiteral("ClearAllBreakpoints"));
}

int FakeHalvane::ResetTarget(bool halt)
{
    return call(QStringLiteral("ResetTarget"), number(halt));
}

// Leaves m_halted alone, as do RunTarget, StepTarget and ResetTarget. A test that wants IsHalted
// to follow such a call has to use setHalted itself.
int FakeHalvane::HaltTarget()
{
    return call(QStringLiteral("HaltTarget"));
}

// The halt state is written even when an error status is answered.
int FakeHalvane::IsHalted(bool *halted)
{
    QMutexLocker lock(&m_mutex);
    *halted = m_halted;
    return record(QStringLiteral("IsHalted"));
}

int FakeHalvane::RunTarget()
{
    return call(QStringLiteral("RunTarget"));
}

int FakeHalvane::StepTarget(uint8_t steps)
{
    return call(QStringLiteral("StepTarget"), number(steps));
}

int FakeHalvane::GetDebugId(uint16_t *id)
{
    *id = 0;
    return call(QStringLiteral("GetDebugId"));
}

void FakeHalvane::SetPeripheralFreeze(bool freeze)
{
    call(QStringLiteral("SetPeripheralFreeze"), number(freeze));
}

// Reports zero bytes and leaves the buffer untouched, so a caller that polls finds no data
// whatever the status.
int FakeHalvane::SwoGetData(uint8_t *, uint16_t *count)
{
    *count = 0;
    return call(QStringLiteral("SwoGetData"));
}

int FakeHalvane::SwoEnable(uint32_t baudRate)
{
    return call(QStringLiteral("SwoEnable"), number(baudRate));
}

// --- Programming ---

int FakeHalvane::ReadChip(MemoryManager *image)
{
    // Has to come before the lock below, because act() locks the same mutex. A scripted exception
    // leaves from here, before the image is changed.
    act(QStringLiteral("ReadChip"));
    QMutexLocker lock(&m_mutex);
    const int status = record(QStringLiteral("ReadChip"));
    // An empty chip adds nothing to the image, yet the call still answers success.
    if (status == 0 && !m_chip.isEmpty())
        image->addToMemory(&m_chip, m_chipAddress);
    return status;
}

int FakeHalvane::DetectTarget(bool *detected)
{
    *detected = true;
    return call(QStringLiteral("DetectTarget"));
}

// The call() has released the mutex by the time the locker takes it. The comparison covers the
// flat bytes and not their start address, a null image counts as different, and the result is
// written even when the status is an error.
int FakeHalvane::VerifyChip(MemoryManager *image, bool *equal, int verifyType)
{
    const int status = call(QStringLiteral("VerifyChip"), number(verifyType));
    QMutexLocker lock(&m_mutex);
    *equal = image && image->getEntireMemoryBuffer() == m_chip;
    return status;
}

// Runs in a fixed order: the scripted exception or delay, the progress signals, then the log entry
// and the new chip content. Progress is therefore reported even for a write that ends in an error
// status, and the log shows the write only after the last percentage.
int FakeHalvane::WriteChip(MemoryManager *image, uint8_t flag)
{
    act(QStringLiteral("WriteChip"));
    QList<int> progress;
    {
        // Copies the list so that the signals go out with the mutex free. A directly connected
        // slot that calls back into the fake, for example calls(), would otherwise deadlock.
        QMutexLocker lock(&m_mutex);
        progress = m_writeProgress;
    }
    for (int percent : std::as_const(progress))
        emit SignalUpdateProgress(percent);
    QMutexLocker lock(&m_mutex);
    const int status = record(QStringLiteral("WriteChip"), number(flag));
    if (status == 0) {
        // Replaces the whole chip content with the flat image instead of merging it. The address
        // comes from the image's CODE section, or is 0 when there is none, and ReadChip later adds
        // the bytes back at that address.
        m_chip = image->getEntireMemoryBuffer();
        const MemorySection *code = image->getSection(CODE);
        m_chipAddress = code ? code->getStartAddress() : 0;
    }
    return status;
}

// After success the chip is empty, so CheckChipBlank reports blank and ReadChip adds nothing. A
// scripted error keeps the content.
int FakeHalvane::EraseChipMass()
{
    act(QStringLiteral("EraseChipMass"));
    QMutexLocker lock(&m_mutex);
    const int status = record(QStringLiteral("EraseChipMass"));
    if (status == 0)
        m_chip.clear();
    return status;
}
// Logs the call and leaves the stored chip bytes in place, unlike EraseChipMass.
int FakeHalvane::EraseChipBySector(MemoryManager *)
{
    return call(QStringLiteral("EraseChipBySector"));
}

// chipContent() and call() each lock on their own, one after the other, so this method must not
// hold the mutex itself. Blank means that no bytes are stored; stored 0xff bytes do not count as
// blank.
int FakeHalvane::CheckChipBlank(bool *blank, uint8_t mode)
{
    *blank = chipContent().isEmpty();
    return call(QStringLiteral("CheckChipBlank"), number(mode));
}

// The callback is not kept, so progress reaches listeners through SignalUpdateProgress alone.
int FakeHalvane::SetUpdateCallback(void (*)(int))
{
    return call(QStringLiteral("SetUpdateCallback"));
}

// Turns the status into a yes or no: true unless the test scripts a non-zero status.
// CheckIfConfigurationExists works the same way.
bool FakeHalvane::CheckIfDeviceExists()
{
    return call(QStringLiteral("CheckIfDeviceExists")) == 0;
}

bool FakeHalvane::CheckIfConfigurationExists()
{
    return call(QStringLiteral("CheckIfConfigurationExists")) == 0;
}

// Does not report the stored selection: the feature list, if given, is emptied and the device
// record is left untouched.
int FakeHalvane::GetSelectedDevice(TSelectedDevice *, QByteArray *featureList)
{
    if (featureList)
        featureList->clear();
    return call(QStringLiteral("GetSelectedDevice"));
}

// A null device is still logged but keeps the earlier selection. Otherwise record and feature list
// are replaced together, before the status is known.
int FakeHalvane::SelectScannedDevice(TSelectedDevice *device, QByteArray featureList)
{
    QMutexLocker lock(&m_mutex);
    if (device) {
        m_selected = std::make_unique<TSelectedDevice>(*device);
        m_selectedFeatureList = featureList;
    }
    return record(QStringLiteral("SelectScannedDevice"));
}

int FakeHalvane::GetCachedDeviceConfiguration(TConfiguration *)
{
    return call(QStringLiteral("GetCachedDeviceConfiguration"));
}

int FakeHalvane::DeselectDevice()
{
    return call(QStringLiteral("DeselectDevice"));
}

// --- Probe bootloader ---

int FakeHalvane::BootloaderEnter()
{
    return call(QStringLiteral("BootloaderEnter"));
}

int FakeHalvane::BootloaderErase(uint32_t startAddress, uint32_t sectorCount)
{
    return call(QStringLiteral("BootloaderErase"),
                joined({hex(startAddress), number(sectorCount)}));
}

// The data pointer is not read, so the log shows where and how much was written but not the
// content.
int FakeHalvane::BootloaderWrite(uint32_t address, uint32_t size, const uint8_t *)
{
    return call(QStringLiteral("BootloaderWrite"), joined({hex(address), number(size)}));
}

int FakeHalvane::BootloaderVerify(uint32_t crc, uint32_t size)
{
    return call(QStringLiteral("BootloaderVerify"), joined({hex(crc), number(size)}));
}

// Empties the caller's array whatever the status; info must not be null.
int FakeHalvane::BootloaderGetInfo(QByteArray *info)
{
    info->clear();
    return call(QStringLiteral("BootloaderGetInfo"));
}

int FakeHalvane::BootloaderExit()
{
    return call(QStringLiteral("BootloaderExit"));
}

// --- Power module ---

int FakeHalvane::PowerSwitch(uint8_t output, uint8_t on)
{
    return call(QStringLiteral("PowerSwitch"), joined({number(output), number(on)}));
}

// The value is printed with QString's default six significant digits, which hides the float's
// rounding: 3.3f is logged as 3.3.
int FakeHalvane::PowerSetThreshold(uint8_t output, float value)
{
    return call(QStringLiteral("PowerSetThreshold"),
                joined({number(output), QString::number(double(value))}));
}

int FakeHalvane::PowerSetVoltage(uint8_t output, float volts)
{
    return call(QStringLiteral("PowerSetVoltage"),
                joined({number(output), QString::number(double(volts))}));
}

int FakeHalvane::PowerSetBatteryOptions(uint16_t options)
{
    return call(QStringLiteral("PowerSetBatteryOptions"), number(options));
}

// The buffer is not filled, so a caller sees whatever it held before, even with status 0.
int FakeHalvane::PowerGetReadings(uint8_t *, uint32_t length)
{
    return call(QStringLiteral("PowerGetReadings"), number(length));
}

int FakeHalvane::PowerGetInfo(TPowerInfo *)
{
    return call(QStringLiteral("PowerGetInfo"));
}
int FakeHalvane::PowerSaveConfiguration()
{
    return call(QStringLiteral("PowerSaveConfiguration"));
}
int FakeHalvane::PowerGetVccReadings(TVccReading *)
{
    return call(QStringLiteral("PowerGetVccReadings"));
}
int FakeHalvane::PowerGetEvents(uint8_t *)
{
    return call(QStringLiteral("PowerGetEvents"));
}

// Logs the two lengths alone; the request bytes are not read and the reply buffer is not written.
int FakeHalvane::PowerTransfer(const uint8_t *, uint32_t requestLength, uint8_t *,
                               uint32_t replyLength)
{
    return call(QStringLiteral("PowerTransfer"),
                joined({number(requestLength), number(replyLength)}));
}

int FakeHalvane::PowerBootloaderActivate()
{
    return call(QStringLiteral("PowerBootloaderActivate"));
}
int FakeHalvane::PowerBootloaderReset()
{
    return call(QStringLiteral("PowerBootloaderReset"));
}

int FakeHalvane::PowerBootloaderErase(uint32_t sectorCount)
{
    return call(QStringLiteral("PowerBootloaderErase"), number(sectorCount));
}

int FakeHalvane::PowerBootloaderWrite(uint32_t address, uint32_t size, const uint8_t *)
{
    return call(QStringLiteral("PowerBootloaderWrite"), joined({hex(address), number(size)}));
}

// The result byte is 0 regardless of the scripted status, so setResult changes the returned status
// but not this byte.
int FakeHalvane::PowerBootloaderVerify(uint32_t crc, uint32_t size, uint8_t *result)
{
    *result = 0;
    return call(QStringLiteral("PowerBootloaderVerify"), joined({hex(crc), number(size)}));
}

int FakeHalvane::PowerBootloaderGetInfo()
{
    return call(QStringLiteral("PowerBootloaderGetInfo"));
}

// --- Information ---

QString FakeHalvane::GetStatusMsg(int code)
{
    // Uses no scripted state, so it needs no lock.
    return statusMessage(code);
}

TargetArchitecture FakeHalvane::GetArchitecture()
{
    QMutexLocker lock(&m_mutex);
    return m_architecture;
}

// A key that was not set, or was removed, answers a null value.
QJsonValue FakeHalvane::GetMcuInfoValue(QString key)
{
    QMutexLocker lock(&m_mutex);
    return m_mcuInfo.value(key, QJsonValue());
}

// Converts only JSON strings: a value stored as the number 128 comes back as an empty string, the
// same as a missing key.
QString FakeHalvane::GetMcuInfoValueString(QString key)
{
    QMutexLocker lock(&m_mutex);
    return m_mcuInfo.value(key).toString();
}
