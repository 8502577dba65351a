#include "avr/targetaccessavr.h"

#include "avr/avrbackendfactory.h"
#include "avr/debug/debuginterfaceavr.h"
#include "avr/debug/debuginterfacejtag.h"
#include "link/transport/communication.h"
#include "link/protocol/qforgedap.h"
#include "base/firstfailure.h"
#include "base/logging.h"
#include "base/memorybuffer.h"
#include "base/memorydescriptor.h"
#include "avr/prog/programminginterfaceavr.h"
#include "base/progressupdater.h"
#include "base/statustable.h"
#include "base/targetoptionsconnectionavr.h"

#include <QtEndian>

#include <algorithm>

namespace {
constexpr int kProgressSteps = 8;
constexpr int kDebugConnectMode = 2;
constexpr int kSignatureTries = 3;
constexpr uint8_t kHardwareBreakpoint = 0;
constexpr uint8_t kSoftwareBreakpoint = 5;
constexpr int kDebugWireInterface = 4;
constexpr int kJtagInterface = 5;
} // namespace

TargetAccessAVR::TargetAccessAVR(const QString &mcuName, QObject *parent)
    : TargetAccess(parent)
    , m_mcuName(mcuName)
    , m_progress(new ProgressUpdater(kProgressSteps))
    , m_parameters(AvrMcuParameters::fromMcuInfo())
{
    m_progress->setParent(this);
    connect(m_progress, &ProgressUpdater::signalUpdateProgress, this, &TargetAccess::signalProgress,
            Qt::DirectConnection);
    int status = 0;
    m_debug.reset(AvrBackEndFactory::createDebugInterface(m_parameters.interfaceType, &m_parameters,
                                                          &status));
    m_chip = std::make_unique<AvrChipOperations>(nullptr, m_progress, m_parameters.interfaceType);
    m_chip->setProgressSignal([this](int percent) { emit signalProgress(percent); });
}

TargetAccessAVR::~TargetAccessAVR()
{
    restoreSoftwareBreakpoints();
    // The back end holds the protocol object and the parameters: it goes first.
    m_chip->setProgrammingInterface(nullptr);
    delete m_programming;
    m_programming = nullptr;
}

void TargetAccessAVR::restoreSoftwareBreakpoints()
{
    if (!m_debugSession || !m_debug || m_debug->placedSoftwareBreakpoints().isEmpty()
        || !m_communication || !m_communication->isOpen())
        return;
    try {
        m_debug->disconnectDebug();
    } catch (...) {
        // What is still placed is named below.
    }
    const QList<uint32_t> left = m_debug->placedSoftwareBreakpoints();
    if (left.isEmpty())
        return;
    QStringList addresses;
    for (uint32_t address : left)
        addresses << QStringLiteral("0x%1").arg(address, 0, 16);
    qCWarning(coredllCategory).noquote() << "Software breakpoints left in program memory at"
                                         << addresses.join(QStringLiteral(", "));
}

int TargetAccessAVR::setCommunication(Communication *communication)
{
    m_communication = communication;
    applyProtocolChange();
    if (m_protocol)
        m_protocol->setCommunication(communication);
    return Status::Success;
}

void TargetAccessAVR::setConnectionOptions(TargetOptionsConnection *options)
{
    if (m_options)
        disconnect(m_options, nullptr, this, nullptr);
    // Options of another family carry no AVR protocol: no back end is built, and every
    // programming operation fails with 1.
    m_options = qobject_cast<TargetOptionsConnectionAvr *>(options);
    if (!m_options) {
        m_chip->setProgrammingInterface(nullptr);
        delete m_programming;
        m_programming = nullptr;
        return;
    }
    // The options live on their owner's thread and may change while a procedure runs: the
    // change is only noted here.
    connect(
            m_options, &TargetOptions::signalOptionChanged, this,
            [this](const QString &name, const QString &) { recordOptionChange(name); },
            Qt::DirectConnection);
    // The engine hands the options over with its device mutex held: build at once.
    m_pendingProtocol = kNoProtocolChange;
    rebuild(m_options->getIntValue(TargetOptionsConnection::PROTOCOL));
}

void TargetAccessAVR::setMemorySelection(TargetMemorySelection *selection)
{
    m_memorySelection = selection;
    m_chip->setMemorySelection(selection);
}

void TargetAccessAVR::recordOptionChange(const QString &name)
{
    if (name != QLatin1String("Protocol") || !m_options)
        return;
    m_pendingProtocol = m_options->getIntValue(TargetOptionsConnection::PROTOCOL);
}

void TargetAccessAVR::applyProtocolChange()
{
    const int protocol = m_pendingProtocol.exchange(kNoProtocolChange);
    if (protocol != kNoProtocolChange && m_options)
        rebuild(protocol);
}

void TargetAccessAVR::rebuild(int protocol)
{
    m_chip->setProgrammingInterface(nullptr);
    delete m_programming;
    m_programming = nullptr;

    m_port = protocol;
    m_protocol = std::make_unique<Qforgedap>(uint32_t(protocol));
    m_protocol->setCommunication(m_communication);
    if (m_debug)
        m_debug->setProtocol(m_protocol.get());

    int status = 0;
    m_programming = AvrBackEndFactory::createProgrammingInterface(
            m_parameters.interfaceType, protocol, this, &m_parameters, &status);
    if (!m_programming) {
        qCDebug(coredllCategory) << "No programming back end for interface type"
                                 << m_parameters.interfaceType << "and protocol" << protocol;
        return;
    }
    m_programming->setProtocol(m_protocol.get());
    m_programming->setProgressUpdater(m_progress);
    m_programming->createDescriptor();
    m_chip->setProgrammingInterface(m_programming);
}

int TargetAccessAVR::connectTarget(int connectMode, QVersionNumber firmwareVersion)
{
    applyProtocolChange();
    m_debugMode = connectMode == kDebugConnectMode;
    // Every connect starts without a debug session: one that was refused (a debug fuse not
    // programmed, say) is none, and the operations after the next connect, a reset among them,
    // take the programming interface's way.
    m_debugSession = false;
    if (!m_options || !m_programming)
        return Status::Failed;
    const int programmingType = m_options->getIntValue(TargetOptionsConnection::PROGRAMMING_TYPE);
    m_protocol->setFirmwareVersion(firmwareVersion);
    if (!m_debugMode)
        return m_programming->enterProgrammingMode(m_port, programmingType);
    if (!m_debug)
        return Status::NotImplemented;
    if (debugInProgrammingMode()) {
        // A refused entry (a supply outside the part's range among them) leaves the part alone.
        const int entered = m_programming->enterProgrammingMode(m_port, programmingType);
        if (entered != Status::Success)
            return entered;
    }
    const int status = m_debug->connectDebug();
    m_debugSession = status == Status::Success;
    return status;
}

int TargetAccessAVR::setClock()
{
    if (m_options && m_programming)
        m_programming->setClock(uint32_t(m_options->getIntValue(TargetOptionsConnection::SPEED)));
    // The JTAG debug back end sends its own clock when it connects.
    if (auto *jtag = dynamic_cast<DebugInterfaceJtag *>(m_debug.get()); jtag && m_options)
        jtag->setClock(uint32_t(m_options->getIntValue(TargetOptionsConnection::SPEED)));
    return Status::Success;
}

int TargetAccessAVR::disconnectTarget()
{
    if (!m_programming)
        return Status::Failed;
    if (m_debugMode) {
        if (!m_debug)
            return Status::NotImplemented;
        m_debugSession = false;
        const int status = m_debug->disconnectDebug();
        if (m_parameters.interfaceType == kJtagInterface)
            return status;
        return firstFailure(status, m_programming->exitProgrammingMode());
    }
    int powerCycle = Status::Success;
    if (m_chip->debugFuseChanged()) {
        powerCycle = m_programming->powerCycleTarget();
        m_chip->clearDebugFuseChanged();
    }
    // Programming mode is left even when the power cycle failed: the part is not held and the
    // probe port is closed. The power cycle's status (65 among them) is still what the caller
    // sees.
    const int exit = m_programming->exitProgrammingMode();
    return powerCycle != Status::Success ? powerCycle : exit;
}

int TargetAccessAVR::lockTargetInterface(bool lock)
{
    applyProtocolChange();
    if (!m_protocol)
        return Status::Failed;
    return m_protocol->command19(lock ? 1 : 0);
}

void TargetAccessAVR::selectCore(uint8_t) { }

int TargetAccessAVR::debugStatus(const std::function<int(DebugInterfaceAvr &)> &call)
{
    return m_debug ? call(*m_debug) : int(Status::NotImplemented);
}

// The reader sees the program's own words where software breakpoints lie.
int TargetAccessAVR::readMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind)
{
    if (kind == DebugMemoryProgram && programInWholePages())
        return debugStatus([&](DebugInterfaceAvr &) {
            return readProgramMemory(address, buffer, length, true);
        });
    return debugStatus([&](DebugInterfaceAvr &d) {
        const int status = d.readMemory(address, buffer, length, kind);
        if (status == Status::Success)
            d.showSavedWords(address, buffer, length, kind);
        return status;
    });
}

int TargetAccessAVR::writeMemory(uint32_t address, const uint8_t *data, uint32_t length,
                                 uint8_t kind)
{
    if (kind == DebugMemoryProgram && programInWholePages())
        return debugStatus([&](DebugInterfaceAvr &) {
            return writeProgramMemory(address, data, length);
        });
    return debugStatus(
            [&](DebugInterfaceAvr &d) { return d.writeMemory(address, data, length, kind); });
}

// UPDI and PDI parts are debugged from programming mode.
bool TargetAccessAVR::debugInProgrammingMode() const
{
    return m_parameters.interfaceType >= 1 && m_parameters.interfaceType <= 3;
}

bool TargetAccessAVR::programInWholePages() const
{
    return m_parameters.interfaceType == kDebugWireInterface
            || m_parameters.interfaceType == kJtagInterface;
}

uint32_t TargetAccessAVR::backEndProgramAddress(uint32_t byteAddress) const
{
    return m_parameters.interfaceType == kDebugWireInterface ? byteAddress / 2 : byteAddress;
}

// The back end reads whole words from a word's address: an odd start or end takes the word's
// other byte along, which is dropped here. `programWords`: the words software breakpoints
// replaced are shown in place of their BREAKs (a page merged for a write keeps the BREAKs).
int TargetAccessAVR::readProgramMemory(uint32_t address, uint8_t *buffer, uint32_t length,
                                       bool programWords)
{
    if (length == 0)
        return Status::Success;
    const uint32_t start = address & ~1u;
    const uint32_t span = (address - start + length + 1) & ~1u;
    QByteArray words(int(span), char(0xFF));
    const int status = m_debug->readMemory(backEndProgramAddress(start),
                                           reinterpret_cast<uint8_t *>(words.data()), span,
                                           DebugMemoryProgram);
    if (status == Status::Success && programWords)
        m_debug->showSavedWords(backEndProgramAddress(start),
                                reinterpret_cast<uint8_t *>(words.data()), span,
                                DebugMemoryProgram);
    if (status == Status::Success)
        std::copy_n(words.constData() + (address - start), length, buffer);
    return status;
}

// The back end erases and writes one whole page at a time: each page the range touches is read,
// merged with the new bytes and written back, so the rest of the page keeps its content.
int TargetAccessAVR::writeProgramMemory(uint32_t address, const uint8_t *data, uint32_t length)
{
    const uint32_t pageSize = m_parameters.flashPageSize;
    if (pageSize < 2 || pageSize % 2 != 0) {
        qCWarning(coredllCategory).noquote()
                << QStringLiteral("Flash writes under the debugger need a whole number of words "
                                  "per page; the MCU information gives %1 bytes")
                           .arg(pageSize);
        return Status::Failed;
    }
    uint32_t done = 0;
    while (done < length) {
        const uint32_t at = address + done;
        const uint32_t start = at - at % pageSize;
        const uint32_t offset = at - start;
        const uint32_t count = std::min(pageSize - offset, length - done);
        QByteArray page(int(pageSize), char(0xFF));
        int status = Status::Success;
        if (count < pageSize)
            status = readProgramMemory(start, reinterpret_cast<uint8_t *>(page.data()), pageSize,
                                       false);
        if (status == Status::Success) {
            std::copy_n(data + done, count, page.data() + offset);
            status = m_debug->writeMemory(backEndProgramAddress(start),
                                          reinterpret_cast<const uint8_t *>(page.constData()),
                                          pageSize, DebugMemoryProgram);
        }
        if (status != Status::Success) {
            qCWarning(coredllCategory).noquote()
                    << QStringLiteral("Writing the flash page at 0x%1 under the debugger failed "
                                      "(%2)")
                               .arg(start, 0, 16)
                               .arg(status);
            return status;
        }
        done += count;
    }
    return Status::Success;
}

int TargetAccessAVR::readCoreRegister(uint32_t reg, uint32_t *value)
{
    return debugStatus([&](DebugInterfaceAvr &d) { return d.readCoreRegister(reg, value); });
}

int TargetAccessAVR::readAllCoreRegisters(QList<uint32_t> &values)
{
    return debugStatus([&](DebugInterfaceAvr &d) { return d.readAllCoreRegisters(values); });
}

int TargetAccessAVR::writeCoreRegister(uint32_t reg, uint32_t value)
{
    return debugStatus([&](DebugInterfaceAvr &d) { return d.writeCoreRegister(reg, value); });
}

int TargetAccessAVR::setBreakpoint(uint32_t address, uint8_t, uint8_t, uint8_t type)
{
    if (type == kHardwareBreakpoint)
        return debugStatus([&](DebugInterfaceAvr &d) { return d.setHardwareBreakpoint(address); });
    if (type == kSoftwareBreakpoint)
        return debugStatus([&](DebugInterfaceAvr &d) { return d.setSoftwareBreakpoint(address); });
    return Status::Failed;
}

int TargetAccessAVR::clearBreakpoint(uint32_t address, uint8_t type)
{
    if (type == kHardwareBreakpoint)
        return debugStatus(
                [&](DebugInterfaceAvr &d) { return d.clearHardwareBreakpoint(address); });
    if (type == kSoftwareBreakpoint)
        return debugStatus(
                [&](DebugInterfaceAvr &d) { return d.clearSoftwareBreakpoint(address); });
    return Status::Failed;
}

int TargetAccessAVR::clearAllBreakpoints()
{
    return debugStatus([](DebugInterfaceAvr &d) { return d.clearAllBreakpoints(); });
}

int TargetAccessAVR::resetTarget(bool halt)
{
    // Under the debugger the debug unit resets the part, so that it keeps the core: stopped at
    // its reset address, or let run when no halt is asked for.
    if (m_debugSession && m_debug) {
        const int status = m_debug->resetStopped();
        return status != Status::Success || halt ? status : m_debug->run();
    }
    return m_programming ? m_programming->resetTarget() : int(Status::Failed);
}

int TargetAccessAVR::unlockTarget()
{
    return Status::Failed;
}

int TargetAccessAVR::halt()
{
    return debugStatus([](DebugInterfaceAvr &d) { return d.halt(); });
}

int TargetAccessAVR::isHalted(bool *halted)
{
    return debugStatus([&](DebugInterfaceAvr &d) { return d.isHalted(halted); });
}

int TargetAccessAVR::run()
{
    return debugStatus([](DebugInterfaceAvr &d) { return d.run(); });
}

int TargetAccessAVR::step(uint8_t)
{
    return debugStatus([](DebugInterfaceAvr &d) { return d.step(); });
}

int TargetAccessAVR::getDebugId(uint16_t *id)
{
    if (!m_debug)
        return Status::NotImplemented;
    if (id)
        *id = m_debug->getDebugId();
    return Status::Success;
}

void TargetAccessAVR::setPeripheralFreeze(bool) { }

int TargetAccessAVR::getSwoData(uint8_t *, uint16_t *)
{
    return Status::Failed;
}

int TargetAccessAVR::enableSwo(uint32_t)
{
    return Status::Failed;
}

int TargetAccessAVR::readChip(MemoryManager *image)
{
    return m_chip->readChip(image);
}

// A debugWIRE or JTAG part under the debugger is not in programming mode and does not answer the
// programming interface's signature read.
bool TargetAccessAVR::identifiedByDebugConnection() const
{
    return m_debugSession && !debugInProgrammingMode();
}

int TargetAccessAVR::detectTarget(bool *recognized)
{
    if (!m_programming || !m_programming->getDescriptor() || !recognized)
        return Status::Failed;
    const MemorySection *section = m_programming->getDescriptor()->getSector(DEVICE_ID);
    if (!section)
        return Status::Failed;
    MemoryBuffer buffer(*section);
    int status = Status::Failed;
    for (int attempt = 0; attempt < kSignatureTries; ++attempt) {
        status = m_programming->readSignature(&buffer);
        if (status != Status::Success)
            continue;
        // A three-byte signature reads with 0 in the top byte; whatever came short is
        // zero-extended rather than read past.
        const QByteArray bytes = buffer.getData().left(4).leftJustified(4, '\0');
        const uint32_t value = qFromLittleEndian<quint32>(bytes.constData());
        *recognized = value == m_parameters.expectedSignature;
        qCDebug(coredllCategory).noquote() << QStringLiteral("ID: %1 expected: %2")
                                                      .arg(value, 0, 16)
                                                      .arg(m_parameters.expectedSignature, 0, 16);
        if (*recognized)
            break;
    }
    return status;
}

int TargetAccessAVR::verifyChip(MemoryManager *image, bool *equal, int)
{
    return m_chip->verifyChip(image, equal);
}

int TargetAccessAVR::writeChip(MemoryManager *image, uint8_t flag)
{
    const int status = m_chip->writeChip(image, flag);
    rememberWritePatch(m_chip->writePatch());
    return status;
}

int TargetAccessAVR::eraseChipMass()
{
    return m_programming ? m_programming->eraseChip() : int(Status::Failed);
}

int TargetAccessAVR::eraseChipBySector(MemoryManager *)
{
    return Status::Failed;
}

int TargetAccessAVR::checkChipBlank(bool *blank, uint8_t)
{
    return m_chip->checkChipBlank(blank);
}
