#include "adapters/adapterbrisktapgdb.h"

#include "control/brisktaptargetoperations.h"
#include "target/coreregisters.h"
#include "target/createcoreregisters.h"
#include "adapters/enginehandle.h"
#include "halvaneinterface.h"
#include "lastproblem.h"
#include "statustable.h"
#include "link/records/tselecteddevice.h"
#include "rsp/commandresponsegdb.h"
#include "rsp/hexconversions.h"
#include "server/stderrline.h"
#include "target/memoryaccess.h"
#include "memorymanager.h"
#include "statustable.h"
#include "targetdescriptor.h"
#include "targetoptionsconnection.h"

namespace {

const QByteArray kOk = QByteArrayLiteral("OK");
const QByteArray kError = QByteArrayLiteral("E01");
// An interrupt's stop is gdb's SIGINT, whether it halted the target or found it halted.
const QByteArray kInterrupted = QByteArrayLiteral("T02");
const QByteArray kStopped = QByteArrayLiteral("S05");
// The target runs; its stop reply comes later, from the executor's halt poll.
const QByteArray kNoAck = QByteArrayLiteral("NoAck");

// Breakpoint types of the engine.
constexpr uint8_t kHardwareBreakpoint = 0;
constexpr uint8_t kSoftwareBreakpoint = 5;
// The bytes a software breakpoint's instruction takes in memory on every family that writes
// one (an AVR BREAK, a Thumb BKPT, the PIC debug executives' breakpoint word).
constexpr uint32_t kSoftwareBreakpointBytes = 2;
// Debug memory kind of plain target memory (and of addresses outside every region).
constexpr uint8_t kDataMemory = 0;
// The connect mode that asks for a debug connection.
constexpr int kDebugConnectMode = 2;
// "Programming Interface Type" of the AVR parts debugged over debugWIRE and over JTAG: their
// debug unit answers only once the part's debug fuse is programmed, which a fresh part's is not.
constexpr char kDebugWireInterface[] = "4";
constexpr char kJtagInterface[] = "5";
constexpr char kDebugFuseWay[]
        = "a debugWIRE or JTAG AVR part is debugged only with its debug fuse programmed: program "
          "the part on the control port with a \"programming\" request with \"debugEnable\": "
          "true, then connect gdb again";

// The status, its text, and the engine's reason when the failed call gave one: it is asked right
// after the call, on the thread that made it.
QString statusText(HalvaneInterface *engine, int status)
{
    return LastProblem::appendedTo(
            QStringLiteral("%1: %2").arg(status).arg(engine->GetStatusMsg(status)));
}

// A request's range as the server's lines name it.
QString rangeText(uint32_t address, uint32_t length)
{
    return QStringLiteral("0x%1, %2 bytes").arg(address, 8, 16, QLatin1Char('0')).arg(length);
}

AdapterBrisktapGdb::ProbeLookup &probeLookup()
{
    static AdapterBrisktapGdb::ProbeLookup lookup;
    return lookup;
}

} // namespace

std::shared_ptr<AdapterInterfaceGdb> AdapterBrisktapGdb::createSession(const QString &mcuName,
                                                                       const QString &settingsPath,
                                                                       const QString &packsPath)
{
    HalvaneInterface *engine = EngineHandle::acquire(settingsPath, packsPath);
    if (!engine)
        return {};
    TSelectedDevice selected;
    if (probeLookup() && engine->GetSelectedDevice(&selected, nullptr) != 0)
        probeLookup()(engine);
    const int status = engine->CreateTarget(mcuName);
    if (status != 0) {
        printStderrLine(QStringLiteral("GDB session for %1: the target cannot be created (%2)")
                          .arg(mcuName, statusText(engine, status)));
        return {};
    }
    return std::make_shared<AdapterBrisktapGdb>(engine, mcuName);
}

void AdapterBrisktapGdb::setProbeLookup(ProbeLookup lookup)
{
    probeLookup() = std::move(lookup);
}

AdapterBrisktapGdb::AdapterBrisktapGdb(HalvaneInterface *engine, const QString &mcuName,
                                       QObject *parent)
    : AdapterInterfaceGdb(parent)
    , m_engine(engine)
    , m_mcuName(mcuName)
{
    m_targetOperations = std::make_unique<BrisktapTargetOperations>(engine, mcuName);
    m_targetOperations->resetImage(mcuName);
    // The image is written as for debugging, and the reset after programming leaves the target
    // halted, as gdb expects after a load.
    m_targetOperations->setDebugEnable(true);
    m_memoryAccess = std::make_shared<MemoryAccess>(engine);
    m_registers = brisktap::createCoreRegisters(engine);

    // An ARM part that cannot be connected under reset is reset by the core itself.
    if (engine->GetArchitecture() == ARM
        && engine->GetMcuInfoValueString(QStringLiteral("Under reset")) == QLatin1String("0")) {
        const QSharedPointer<TargetDescriptor> descriptor = engine->GetTargetDescriptor();
        if (descriptor && descriptor->getConnectionOptions())
            descriptor->getConnectionOptions()->setValue(QStringLiteral("Reset Type"),
                                                         QStringLiteral("System reset"));
    }
    openDebugConnection();
}

AdapterBrisktapGdb::~AdapterBrisktapGdb()
{
    if (m_targetConnected)
        m_engine->DisconnectFromTarget();
    m_engine->LockTargetInterface(false);
    m_engine->DisconnectDevice();
    m_targetOperations.reset();
    m_registers.reset();
    m_memoryAccess.reset();
}

void AdapterBrisktapGdb::openDebugConnection()
{
    int status = m_engine->ConnectDevice(OPERATION_DEBUG_LINK);
    if (status != 0) {
        reportConnectStep("connecting to the probe's debug link", status);
        return;
    }
    status = m_engine->LockTargetInterface(true);
    if (status != 0) {
        reportConnectStep("claiming the probe's target interface", status);
        return;
    }
    status = m_engine->ConnectToTarget(kDebugConnectMode);
    m_targetConnected = status == 0;
    if (status != 0)
        reportConnectStep("connecting to the target", status,
                          needsDebugFuse() ? QLatin1String(kDebugFuseWay) : QLatin1String());
}

void AdapterBrisktapGdb::checkProbeAfterFailure()
{
    if (!m_sessionFault.isEmpty())
        return;
    uint8_t statusByte = 0;
    const int read = m_engine->ReadDeviceStatusByte(&statusByte);
    if (read == Status::Success)
        return;
    // A link that closed fails the read at once, with the read's own code: the link's failure
    // is what it says.
    const int status = Status::isProbeLost(read) ? read : int(Status::DeviceCommunicationFailed);
    m_probeLost = true;
    m_sessionFault = QStringLiteral("GDB session for %1: the probe stopped answering (%2); check "
                                    "that it is on and reachable, then connect gdb again")
                             .arg(m_mcuName, statusText(m_engine, status));
    printStderrLine(m_sessionFault
                    + QStringLiteral("; gdb's target requests are refused with this text"));
}

void AdapterBrisktapGdb::reportConnectStep(const char *step, int status, QLatin1String way)
{
    m_sessionFault = QStringLiteral("GDB session for %1: %2 failed (%3)")
                             .arg(m_mcuName, QLatin1String(step), statusText(m_engine, status));
    if (status == Status::NoSelectedDevice)
        m_sessionFault += QStringLiteral("; no probe is selected: name one with Probe/Address or "
                                         "Probe/Serial in the server's configuration, or select "
                                         "one over the control port");
    if (!way.isEmpty())
        m_sessionFault += QStringLiteral("; ") + way;
    printStderrLine(m_sessionFault
              + QStringLiteral("; gdb's target requests are refused with this text"));
}

bool AdapterBrisktapGdb::needsDebugFuse() const
{
    if (m_engine->GetArchitecture() != AVR)
        return false;
    const QString type = m_engine->GetMcuInfoValueString(
                                         QStringLiteral("Programming Interface Type"))
                                 .trimmed();
    return type == QLatin1String(kDebugWireInterface) || type == QLatin1String(kJtagInterface);
}

QByteArray AdapterBrisktapGdb::reply(int status) const
{
    return status == 0 ? kOk : kError;
}

QByteArray AdapterBrisktapGdb::refuseFlash(const QString &request, const QString &reason) const
{
    printStderrLine(
            QStringLiteral("GDB session for %1: %2 failed: %3").arg(m_mcuName, request, reason));
    return kError;
}

QString AdapterBrisktapGdb::failure(const char *step, int status) const
{
    return QStringLiteral("%1 failed (%2)").arg(QLatin1String(step), statusText(m_engine, status));
}

void AdapterBrisktapGdb::forgetMemory()
{
    m_memoryAccess->clearCache();
}

QByteArray AdapterBrisktapGdb::eraseChip()
{
    const int status = m_engine->EraseChipMass();
    forgetMemory();
    return status == 0 ? kOk : QByteArrayLiteral("ERROR");
}

QByteArray AdapterBrisktapGdb::resumed(const char *step, int status)
{
    // gdb shows the text and ends its wait for the stop.
    if (status != 0)
        return CommandResponseGdb::errorText(failure(step, status));
    forgetMemory();
    m_registers->invalidate();
    return kNoAck;
}

QByteArray AdapterBrisktapGdb::resume()
{
    return resumed("starting the target", m_engine->RunTarget());
}

QByteArray AdapterBrisktapGdb::step()
{
    return resumed("stepping the target", m_engine->StepTarget(1));
}

QByteArray AdapterBrisktapGdb::halt()
{
    bool halted = false;
    const int state = m_engine->IsHalted(&halted);
    if (state != 0)
        return CommandResponseGdb::errorText(failure("reading whether the target runs", state));
    if (halted)
        return kInterrupted;
    const int status = m_engine->HaltTarget();
    if (status != 0)
        return CommandResponseGdb::errorText(failure("halting the target", status));
    return kInterrupted;
}

QByteArray AdapterBrisktapGdb::stopStatus(bool reportHalt)
{
    bool halted = false;
    if (m_engine->IsHalted(&halted) != 0)
        return kError;
    return reportHalt && halted ? kStopped : kOk;
}

QByteArray AdapterBrisktapGdb::reset(bool haltAfterReset)
{
    const int status = m_engine->ResetTarget(haltAfterReset);
    forgetMemory();
    m_registers->invalidate();
    return reply(status);
}

QByteArray AdapterBrisktapGdb::readMemory(uint32_t address, uint32_t length)
{
    MemoryAccess::ReadResult result = m_memoryAccess->readMemory(address, length);
    if (!result.ok)
        return result.error;
    showProgramUnderBreakpoints(address, result.data);
    return result.data.toHex();
}

void AdapterBrisktapGdb::showProgramUnderBreakpoints(uint32_t address, QByteArray &bytes) const
{
    const uint64_t end = uint64_t(address) + uint64_t(bytes.size());
    for (auto it = m_breakpointShadows.cbegin(); it != m_breakpointShadows.cend(); ++it) {
        for (int i = 0; i < it.value().size(); ++i) {
            const uint64_t at = uint64_t(it.key()) + uint64_t(i);
            if (at >= address && at < end)
                bytes[int(at - address)] = it.value().at(i);
        }
    }
}

AdapterBrisktapGdb::FlashRange AdapterBrisktapGdb::flashRange(uint32_t imageAddress,
                                                              uint32_t length) const
{
    const MemoryManager *image = m_targetOperations->image();
    const MemorySection *code = image ? image->getSection(CODE) : nullptr;
    if (!code || length == 0)
        return FlashRange::Outside;
    // The image counts addresses in its own units, which may hold more than one byte.
    const uint32_t bytesPerAddress = qMax<uint32_t>(1, code->getBytesPerAddress());
    const uint32_t units = (length + bytesPerAddress - 1) / bytesPerAddress;
    if (m_targetOperations->isAddressInFlash(imageAddress, units))
        return FlashRange::Inside;
    const uint64_t last = uint64_t(imageAddress) + units - 1;
    const uint64_t start = code->getStartAddress();
    const uint64_t end = start + code->getSize() / bytesPerAddress;
    return last < start || imageAddress >= end ? FlashRange::Outside : FlashRange::Across;
}

AdapterBrisktapGdb::FlashRange AdapterBrisktapGdb::imageRange(uint32_t address, uint32_t length,
                                                              uint32_t *imageAddress) const
{
    const BrisktapMemoryRegions &regions = m_memoryAccess->regions();
    if (regions.imageAddress(address, length, imageAddress))
        return regions.writesFlashWhileDebugging() ? FlashRange::Outside
                                                   : flashRange(*imageAddress, length);
    // Another region's range is never flash; a range outside every region is taken at its own
    // address.
    *imageAddress = address;
    return regions.regionOf(address, length) ? FlashRange::Outside : flashRange(address, length);
}

QByteArray AdapterBrisktapGdb::writeMemory(uint32_t address, uint32_t length,
                                           const QByteArray &data)
{
    if (length == 0)
        return kOk;
    const QString request = QStringLiteral("memory write at %1").arg(rangeText(address, length));
    uint32_t imageAddress = 0;
    switch (imageRange(address, length, &imageAddress)) {
    case FlashRange::Across:
        return refuseFlash(request, QStringLiteral("the range runs past the part's flash"));
    case FlashRange::Inside: {
        const QByteArray added
                = addFlashBytes(request, address, imageAddress, data.left(int(length)));
        return added == kOk ? programFlashImage(request) : added;
    }
    case FlashRange::Outside:
        break;
    }
    // Data memory (or what else the region holds) is written where the engine sees it, and
    // never through the flash image.
    const TargetAddress target = m_memoryAccess->regions().targetAddress(address, length);
    const uint8_t kind
            = target.kind == MemoryRegionType::None ? kDataMemory : uint8_t(target.kind);
    const int status = m_engine->WriteMemory(
            target.address, reinterpret_cast<const uint8_t *>(data.constData()), length, kind);
    forgetMemory();
    if (status != 0 && target.kind == MemoryRegionType::Flash)
        return refuseFlash(request, failure("writing the part's flash", status));
    // gdb shows the text: the engine's reason says why bytes were not written (a core
    // register's data address that the debug unit does not write as memory).
    if (status != 0)
        return CommandResponseGdb::errorText(failure("writing the target's memory", status));
    return kOk;
}

int AdapterBrisktapGdb::openFlashImage()
{
    m_targetOperations->resetImage(m_mcuName);
    MemoryManager *image = m_targetOperations->image();
    if (!image)
        return Status::ReadFailed;
    const int status = m_engine->ReadChip(image);
    m_flashImageOpen = status == 0;
    m_flashImageBytes = 0;
    return status;
}

bool AdapterBrisktapGdb::addToFlashImage(uint32_t imageAddress, const QByteArray &bytes)
{
    const MemorySection *code
            = m_targetOperations->image() ? m_targetOperations->image()->getSection(CODE) : nullptr;
    if (!code || !m_targetOperations->addToImage(imageAddress, bytes))
        return false;
    const uint64_t end = uint64_t(imageAddress - code->getStartAddress()) * flashBytesPerAddress()
            + uint64_t(bytes.size());
    m_flashImageBytes = qMax(m_flashImageBytes, end);
    return true;
}

void AdapterBrisktapGdb::extendFlashImageToWhatWasReached()
{
    MemoryManager *image = m_targetOperations->image();
    MemoryBuffer *program = image ? image->getBuffer(CODE) : nullptr;
    const MemorySection *code = image ? image->getSection(CODE) : nullptr;
    if (!program || !code)
        return;
    const uint64_t reached = qMin<uint64_t>(m_flashImageBytes, code->getSize());
    image->appendEmptyWords(program->getData(), int(reached), CODE);
}

QByteArray AdapterBrisktapGdb::programFlashImage(const QString &request)
{
    m_flashImageOpen = false;
    extendFlashImageToWhatWasReached();
    const int programmed = m_targetOperations->programTarget(true);
    const int halted = programmed == 0 ? haltAfterProgramming() : 0;
    forgetMemory();
    m_registers->invalidate();
    if (programmed != 0)
        return refuseFlash(request, failure("programming the flash image", programmed));
    if (halted != 0)
        return refuseFlash(request, failure("halting the part after programming", halted));
    return kOk;
}

int AdapterBrisktapGdb::haltAfterProgramming()
{
    bool halted = false;
    if (m_engine->IsHalted(&halted) == 0 && halted)
        return 0;
    // Some families program through a road that ends the debug connection (a PIC32's
    // programming executive leaves the core running outside debug mode): the connection is
    // opened again, which halts the core.
    m_engine->DisconnectFromTarget();
    return m_engine->ConnectToTarget(kDebugConnectMode);
}

QByteArray AdapterBrisktapGdb::flashErase(uint32_t address, uint32_t length)
{
    const QString request = QStringLiteral("vFlashErase at %1").arg(rangeText(address, length));
    uint32_t imageAddress = 0;
    if (!m_memoryAccess->regions().imageAddress(address, length, &imageAddress)
        || flashRange(imageAddress, length) != FlashRange::Inside)
        return refuseFlash(request, QStringLiteral("the range is not inside the part's flash"));
    QByteArray erased;
    m_targetOperations->image()->appendEmptyWords(erased, int(length), CODE);
    return addFlashBytes(request, address, imageAddress, erased);
}

QByteArray AdapterBrisktapGdb::flashWrite(uint32_t address, const QByteArray &data)
{
    const uint32_t length = uint32_t(data.size());
    const QString request = QStringLiteral("vFlashWrite at %1").arg(rangeText(address, length));
    uint32_t imageAddress = 0;
    if (!m_memoryAccess->regions().imageAddress(address, length, &imageAddress)
        || flashRange(imageAddress, length) != FlashRange::Inside)
        return refuseFlash(request, QStringLiteral("the range is not inside the part's flash"));
    return addFlashBytes(request, address, imageAddress, data);
}

uint32_t AdapterBrisktapGdb::flashBytesPerAddress() const
{
    const MemoryManager *image = m_targetOperations->image();
    const MemorySection *code = image ? image->getSection(CODE) : nullptr;
    return code ? qMax<uint32_t>(1, code->getBytesPerAddress()) : 1;
}

QByteArray AdapterBrisktapGdb::addFlashBytes(const QString &request, uint32_t address,
                                             uint32_t imageAddress, const QByteArray &bytes)
{
    if (m_memoryAccess->regions().writesFlashWhileDebugging()) {
        // Gathered by byte position, as one address may hold more than one byte.
        const TargetAddress target
                = m_memoryAccess->regions().targetAddress(address, uint32_t(bytes.size()));
        m_flashWrites.insert(target.address * flashBytesPerAddress(), bytes);
        return kOk;
    }
    if (!m_flashImageOpen) {
        const int status = openFlashImage();
        if (status != 0)
            return refuseFlash(request, failure("reading the part's flash into the image", status));
    }
    if (!addToFlashImage(imageAddress, bytes)) {
        m_flashImageOpen = false;
        return refuseFlash(request, QStringLiteral("the bytes do not fit the flash image"));
    }
    return kOk;
}

QByteArray AdapterBrisktapGdb::flashDone()
{
    if (!m_flashWrites.blocks().isEmpty()) {
        const uint32_t bytesPerAddress = flashBytesPerAddress();
        int status = 0;
        QString failed;
        for (const MemoryCache::Block &block : m_flashWrites.blocks()) {
            status = m_engine->WriteMemory(
                    block.address / bytesPerAddress,
                    reinterpret_cast<const uint8_t *>(block.data.constData()),
                    uint32_t(block.data.size()), uint8_t(MemoryRegionType::Flash));
            if (status != 0) {
                failed = QStringLiteral("writing the part's flash at engine address %1")
                                 .arg(rangeText(block.address / bytesPerAddress,
                                                uint32_t(block.data.size())));
                break;
            }
        }
        m_flashWrites.clear();
        forgetMemory();
        if (status != 0)
            return refuseFlash(QStringLiteral("vFlashDone"),
                               QStringLiteral("%1 failed (%2)")
                                       .arg(failed, statusText(m_engine, status)));
        return kOk;
    }
    if (!m_flashImageOpen)
        return kOk; // nothing gathered, nothing to program
    return programFlashImage(QStringLiteral("vFlashDone"));
}

QByteArray AdapterBrisktapGdb::memoryMap()
{
    return m_memoryAccess->memoryMapDocument();
}

QByteArray AdapterBrisktapGdb::writeRegister(const QByteArray &number, const QByteArray &value)
{
    bool ok = false;
    const uint32_t gdbNumber = hexToUInt(number, &ok);
    if (!ok || gdbNumber > 0xFF)
        return kError;
    const QByteArray written = m_registers->writeReply(int(gdbNumber), value);
    // Core registers of the PIC and AVR families have data addresses (a PIC24's W0 at 0, an
    // AVR's SREG in its I/O space), and their debug units keep the halted program's registers
    // in data memory: a register write, even a failed one, may change memory read before.
    forgetMemory();
    return written;
}

QByteArray AdapterBrisktapGdb::readAllRegisters()
{
    return m_registers->readAllReply();
}

QByteArray AdapterBrisktapGdb::writeRegisters(const QByteArray &data)
{
    const QByteArray written = m_registers->writeAllReply(data);
    // As for one register.
    forgetMemory();
    return written;
}

QByteArray AdapterBrisktapGdb::readRegister(uint8_t number)
{
    return m_registers->readReply(number);
}

QString AdapterBrisktapGdb::targetDescription()
{
    return m_registers->targetFeatures();
}

uint32_t AdapterBrisktapGdb::codeAddress(uint32_t address) const
{
    return m_memoryAccess->regions().codeAddress(address);
}

QByteArray AdapterBrisktapGdb::setSoftwareBreakpoint(uint32_t address)
{
    // The program's bytes are read before the breakpoint instruction may replace them (reads
    // already show those under the breakpoints set before).
    const MemoryAccess::ReadResult program
            = m_memoryAccess->readMemory(address, kSoftwareBreakpointBytes);
    QByteArray shadow = program.data;
    if (program.ok)
        showProgramUnderBreakpoints(address, shadow);
    const uint32_t target = m_memoryAccess->regions().softwareBreakpointAddress(address);
    const int status = m_engine->SetBreakpoint(target, 0, 0, kSoftwareBreakpoint);
    forgetMemory();
    if (status == 0 && program.ok)
        m_breakpointShadows.insert(address, shadow);
    return reply(status);
}

QByteArray AdapterBrisktapGdb::clearSoftwareBreakpoint(uint32_t address)
{
    const uint32_t target = m_memoryAccess->regions().softwareBreakpointAddress(address);
    const int status = m_engine->ClearBreakpoint(target, kSoftwareBreakpoint);
    // The program's bytes are back in memory, where reads kept before may hold the breakpoint
    // instruction.
    forgetMemory();
    if (status == 0)
        m_breakpointShadows.remove(address);
    return reply(status);
}

QByteArray AdapterBrisktapGdb::setHardwareBreakpoint(uint32_t address)
{
    if (!m_memoryAccess->regions().holdsHardwareBreakpoint(address))
        return kError;
    return reply(m_engine->SetBreakpoint(codeAddress(address), 0, 0, kHardwareBreakpoint));
}

QByteArray AdapterBrisktapGdb::clearHardwareBreakpoint(uint32_t address)
{
    return reply(m_engine->ClearBreakpoint(codeAddress(address), kHardwareBreakpoint));
}

QString AdapterBrisktapGdb::monitorCommand(const QString &command)
{
    if (command == QLatin1String("halt")) {
        // Takes effect at the next target connection; the target is not halted now.
        const QSharedPointer<TargetDescriptor> descriptor = m_engine->GetTargetDescriptor();
        if (descriptor && descriptor->getConnectionOptions())
            descriptor->getConnectionOptions()->setValue(QStringLiteral("Halt on Connect"),
                                                         QStringLiteral("Enabled"));
        return QString::fromLatin1(kOk);
    }
    if (command == QLatin1String("reset"))
        return monitorReset();
    return QString::fromLatin1(kError);
}

QString AdapterBrisktapGdb::monitorReset()
{
    // Every family's debug connection resets the part itself and leaves it halted at its reset
    // address; a reset it could not make is said as such.
    const int status = m_engine->ResetTarget(true);
    forgetMemory();
    m_registers->invalidate();
    if (status == 0)
        return QString::fromLatin1(kOk);
    return QString::fromLatin1(QStringLiteral("The target was not reset (%1).\n")
                                       .arg(statusText(m_engine, status))
                                       .toUtf8()
                                       .toHex());
}

void AdapterBrisktapGdb::selectCore(uint8_t core)
{
    m_registers->invalidate();
    m_engine->SelectCore(core);
}
