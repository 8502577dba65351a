#include "rsp/commandexecutegdb.h"

#include "adapters/adapterfactorygdb.h"
#include "rsp/commandparsergdb.h"
#include "rsp/commandresponsegdb.h"
#include "rsp/gdbclientwire.h"
#include "rsp/hexconversions.h"
#include "server/peerwatch.h"
#include "server/serverconfiguration.h"
#include "server/stderrline.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QSocketNotifier>
#include <QThread>

#include <unistd.h>

#include <exception>

namespace {

const QByteArray kOk = QByteArrayLiteral("OK");
const QByteArray kError = QByteArrayLiteral("E01");
const QByteArray kUnknownAnnex = QByteArrayLiteral("E00");
const QByteArray kStopped = QByteArrayLiteral("S05");
// The stop reply of a target without a process: gdb's "target remote" then ends at once ("The
// target is not running"), where any stop reply would have it debug a target never reached.
const QByteArray kNoProcess = QByteArrayLiteral("W00");
const QByteArray kNoReply = QByteArray(CommandResponseGdb::kNoReply);
// gdb keeps the registers it has read until it sees the target stop, and a monitor command that
// resets the core is no stop to gdb: it goes on showing the registers of before and, at its next
// continue, steps over a breakpoint it takes to be under the pc. Nothing in the protocol makes gdb
// read them again, so its user is told how.
const QByteArray kRegistersReadBefore = QByteArrayLiteral(
        "After \"monitor reset\" gdb still holds the registers it read before: run "
        "\"maintenance flush register-cache\" (or \"flushregs\") before anything else, so that "
        "it reads them anew.\n");

// Hex number fields of a payload, split at `separator`; false unless there are exactly `count`
// fields and each is a hex number.
bool hexFields(const QByteArray &text, char separator, int count, QList<uint32_t> *values)
{
    const QList<QByteArray> fields = text.split(separator);
    if (fields.size() != count)
        return false;
    values->clear();
    for (const QByteArray &field : fields) {
        bool ok = false;
        values->append(hexToUInt(field, &ok));
        if (!ok)
            return false;
    }
    return true;
}

// "address,length" (the address as hexToAddress takes it); false when it is not of that form.
bool addressAndLength(const QByteArray &text, uint32_t *address, uint32_t *length)
{
    const QList<QByteArray> fields = text.split(',');
    bool addressOk = false;
    bool lengthOk = false;
    if (fields.size() != 2)
        return false;
    *address = hexToAddress(fields.at(0), &addressOk);
    *length = hexToUInt(fields.at(1), &lengthOk);
    return addressOk && lengthOk;
}

// The part of a qXfer document the client asked for: "m" and the chunk while more follows,
// "l" and the rest at the end.
QByteArray xferChunk(const QByteArray &document, uint32_t offset, uint32_t length)
{
    const qint64 size = document.size();
    if (offset >= size)
        return QByteArrayLiteral("l");
    const qint64 end = qint64(offset) + length;
    return (end < size ? 'm' : 'l') + document.mid(offset, length);
}

// "annex:offset,length" of a qXfer read; false when it is not of that form.
bool xferRequest(const QByteArray &payload, QByteArray *annex, uint32_t *offset, uint32_t *length)
{
    const int colon = payload.indexOf(':');
    QList<uint32_t> numbers;
    if (colon < 0 || !hexFields(payload.mid(colon + 1), ',', 2, &numbers))
        return false;
    *annex = payload.left(colon);
    *offset = numbers.at(0);
    *length = numbers.at(1);
    return true;
}

QByteArray errorText(const QString &text)
{
    return CommandResponseGdb::errorText(text);
}

// The error text of a breakpoint request: gdb shows what follows the first full stop after
// "E.", so the text goes behind an error number.
QByteArray breakpointErrorText(const QString &text)
{
    return "E.01." + errorText(text).mid(2);
}

// Whether a reply reports a failure ("E01", "E02", "E.<text>", "ERROR" of an erase); data
// replies are lower-case hex or documents.
bool isFailure(const QByteArray &reply)
{
    return reply.startsWith('E');
}

} // namespace

CommandExecuteGdb::CommandExecuteGdb(const QString &settingsPath, int coreIndex, QObject *parent)
    : QObject(parent)
    , m_settingsPath(settingsPath)
    , m_coreIndex(coreIndex)
{
    buildCommandTable();
}

CommandExecuteGdb::~CommandExecuteGdb()
{
    stopReadingClient();
    // A session that cannot reach its target has nothing of this client's to clear there.
    if (m_adapter && m_adapter->sessionFault().isEmpty()) {
        QMutexLocker lock(&gdbMutex());
        m_adapter->selectCore(static_cast<uint8_t>(m_coreIndex));
        clearClientBreakpoints();
    }
}

QMutex &CommandExecuteGdb::gdbMutex()
{
    static QMutex mutex;
    return mutex;
}

void CommandExecuteGdb::buildCommandTable()
{
    m_commands = {
            {CommandsGDB::UnsupportedCommand, &CommandExecuteGdb::wrongMessage},
            {CommandsGDB::Interrupt, &CommandExecuteGdb::interrupt},
            {CommandsGDB::Continue, &CommandExecuteGdb::resume},
            {CommandsGDB::Step, &CommandExecuteGdb::step},
            {CommandsGDB::StopReason, &CommandExecuteGdb::stopReason},
            {CommandsGDB::ReadRegisters, &CommandExecuteGdb::readRegisters},
            {CommandsGDB::WriteRegisters, &CommandExecuteGdb::writeRegisters},
            {CommandsGDB::ReadRegister, &CommandExecuteGdb::readRegister},
            {CommandsGDB::WriteRegister, &CommandExecuteGdb::writeRegister},
            {CommandsGDB::ReadMemory, &CommandExecuteGdb::readMemory},
            {CommandsGDB::WriteMemoryHex, &CommandExecuteGdb::writeMemoryHex},
            {CommandsGDB::WriteMemoryBinary, &CommandExecuteGdb::writeMemoryBinary},
            {CommandsGDB::InsertSoftwareBreakpoint, &CommandExecuteGdb::insertSoftwareBreakpoint},
            {CommandsGDB::RemoveSoftwareBreakpoint, &CommandExecuteGdb::removeSoftwareBreakpoint},
            {CommandsGDB::InsertHardwareBreakpoint, &CommandExecuteGdb::insertHardwareBreakpoint},
            {CommandsGDB::RemoveHardwareBreakpoint, &CommandExecuteGdb::removeHardwareBreakpoint},
            {CommandsGDB::QuerySupported, &CommandExecuteGdb::supported},
            {CommandsGDB::StartNoAckMode, &CommandExecuteGdb::startNoAckMode},
            {CommandsGDB::ReadFeatures, &CommandExecuteGdb::readFeatures},
            {CommandsGDB::ReadMemoryMap, &CommandExecuteGdb::readMemoryMap},
            {CommandsGDB::MonitorCommand, &CommandExecuteGdb::monitorCommand},
            {CommandsGDB::EraseChip, &CommandExecuteGdb::eraseChip},
            {CommandsGDB::Detach, &CommandExecuteGdb::detach},
            {CommandsGDB::FlashErase, &CommandExecuteGdb::flashErase},
            {CommandsGDB::FlashWrite, &CommandExecuteGdb::flashWrite},
            {CommandsGDB::FlashDone, &CommandExecuteGdb::flashDone},
            {CommandsGDB::ThreadAlive, &CommandExecuteGdb::ok},
            {CommandsGDB::QuerySymbol, &CommandExecuteGdb::ok},
            {CommandsGDB::QueryTraceVariableFirst, &CommandExecuteGdb::ok},
            {CommandsGDB::QueryTraceVariableNext, &CommandExecuteGdb::ok},
    };
}

void CommandExecuteGdb::slotInitialize()
{
    m_pollTimer = new QTimer(this);
    m_pollTimer->setSingleShot(true);
    connect(m_pollTimer, &QTimer::timeout, this, &CommandExecuteGdb::slotCheckIsHalted);
    const ServerConfiguration &configuration = ServerConfiguration::instance();
    m_adapter = AdapterFactoryGdb::createSession(configuration.mcuName(), m_settingsPath,
                                                 configuration.packsPath());
}

void CommandExecuteGdb::slotExecuteCommand(CommandsGDB command, const QByteArray &payload)
{
    executeCommand(command, payload, true);
}

void CommandExecuteGdb::slotStartReadingClient()
{
    if (!m_wire)
        return;
    if (!m_clientNotifier) {
        m_clientDescriptor = m_wire->duplicateDescriptor();
        if (m_clientDescriptor < 0)
            return;
        m_clientNotifier = new QSocketNotifier(m_clientDescriptor, QSocketNotifier::Read, this);
        connect(m_clientNotifier, &QSocketNotifier::activated, this,
                &CommandExecuteGdb::readClient);
    }
    m_clientNotifier->setEnabled(true);
    readClient();
}

void CommandExecuteGdb::readClient()
{
    // One read a call: the notifier calls again while the client has sent more, and the other
    // ports' requests queued for this thread meanwhile take their turn.
    const GdbClientWire::Batch batch = m_wire->takeRequests();
    // Only a request cut between reads concerns the processor's time limit on requests.
    if (batch.wasInRequest || batch.inRequest)
        emit signalClientProgress(batch.inRequest, int(batch.requests.size()));
    if (batch.stopped) {
        // The client closed (the processor's socket sees it as it reads), or its replies
        // wait: the processor reads again, within its bounds.
        if (m_clientNotifier)
            m_clientNotifier->setEnabled(false);
        emit signalClientReadingReturned();
        return;
    }
    if (batch.requests.isEmpty())
        return; // nothing more yet: the notifier tells
    // Requests read together are acknowledged together, before any of their replies; a packet
    // whose checksum failed is asked for again and not carried out.
    const bool acknowledging = ackMode();
    QByteArray acknowledgements;
    QList<GdbRequest> requests;
    for (const GdbRequest &received : batch.requests) {
        const std::optional<GdbRequest> request = CommandParserGdb::toServe(received, acknowledging);
        if (!request) {
            acknowledgements += '-';
            continue;
        }
        if (request->first == CommandsGDB::Acknowledge)
            continue;
        acknowledgements += '+';
        requests.append(*request);
    }
    if (acknowledging)
        m_wire->writeAcknowledgements(acknowledgements);
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const GdbRequest &request = requests.at(i);
        // A client that does not read its replies as fast gets the rest from the processor,
        // within its bounds.
        if (m_wire->repliesWaiting()) {
            m_wire->giveReadingBack(requests.mid(i));
            if (m_clientNotifier)
                m_clientNotifier->setEnabled(false);
            emit signalClientReadingReturned();
            return;
        }
        // Only the request under way when the client closes may still complete.
        if (PeerWatch::hasHungUp(m_clientDescriptor))
            clientLeft();
        m_wire->beginRequest();
        executeCommand(request.first, request.second, false);
        m_wire->endRequest();
    }
}

void CommandExecuteGdb::stopReadingClient()
{
    delete m_clientNotifier;
    m_clientNotifier = nullptr;
    if (m_clientDescriptor >= 0)
        ::close(m_clientDescriptor);
    m_clientDescriptor = -1;
}

void CommandExecuteGdb::executeCommand(CommandsGDB command, const QByteArray &payload,
                                       bool reportDone)
{
    if (m_clientGone.load()) {
        stopPoll();
        if (reportDone)
            emit signalCommandDone();
        return;
    }
    QByteArray reply;
    if (!m_adapter) {
        // As an error text, which gdb shows on its console ("Remote failure reply: E.…").
        reply = "E.Can't create GDB session for "
                + ServerConfiguration::instance().mcuName().toUtf8();
    } else {
        QMutexLocker lock(&gdbMutex());
        m_adapter->selectCore(static_cast<uint8_t>(m_coreIndex));
        reply = replyTo(command, payload);
    }
    sendResponse(reply);
    if (reportDone)
        emit signalCommandDone();
}

void CommandExecuteGdb::sendResponse(const QByteArray &reply)
{
    if (!m_wire) {
        emit signalSendResponse(reply);
        return;
    }
    if (reply.startsWith(kNoReply))
        return; // answered later, by the stop reply
    if (!m_wire->writeReply(CommandResponseGdb::frame(reply)))
        emit signalRepliesWaiting();
}

QByteArray CommandExecuteGdb::execute(CommandsGDB command, const QByteArray &payload)
{
    const Handler handler = m_commands.value(command, nullptr);
    if (!handler)
        return {}; // not supported: the empty reply
    try {
        return (this->*handler)(payload);
    } catch (const std::exception &) {
        return kError;
    }
}

QByteArray CommandExecuteGdb::replyTo(CommandsGDB command, const QByteArray &payload)
{
    const QString fault = m_adapter->sessionFault();
    if (!fault.isEmpty())
        return unreachedTargetReply(command, payload, fault);
    const QByteArray reply = execute(command, payload);
    const QString lost = faultAfterFailure(reply);
    if (lost.isEmpty())
        return reply;
    // The probe went away under this request: it is answered as every later one will be. An
    // interrupt stands for the stop reply of the continue or step it ended.
    return command == CommandsGDB::Interrupt ? errorText(lost)
                                             : unreachedTargetReply(command, payload, lost);
}

QString CommandExecuteGdb::faultAfterFailure(const QByteArray &reply)
{
    if (!isFailure(reply))
        return {};
    // Once gone, the probe is not asked again.
    if (m_adapter->sessionFault().isEmpty())
        m_adapter->checkProbeAfterFailure();
    return m_adapter->sessionFault();
}

QByteArray CommandExecuteGdb::unreachedTargetReply(CommandsGDB command, const QByteArray &payload,
                                                  const QString &fault)
{
    switch (command) {
    case CommandsGDB::QuerySupported:
        // The first request of gdb's connect, and the only one before the stop reason whose
        // error text gdb shows (as a warning; it then goes on without the features).
        return errorText(fault);
    case CommandsGDB::StopReason:
        return kNoProcess;
    case CommandsGDB::ReadRegisters:
    case CommandsGDB::ReadRegister:
        // A probe lost in the session: gdb shows the text ("Could not read registers; remote
        // failure reply '…'", "Could not fetch register …"). A failed connect has said why at
        // gdb's connect already.
        if (m_adapter->probeLost())
            return errorText(fault);
        [[fallthrough]];
    case CommandsGDB::ReadMemory: {
        // gdb decodes a memory read's reply as hex unless it is exactly "E" and two digits:
        // the reason goes to stderr only.
        const QString request
                = gdbPacketTable().key(command) + QString::fromLatin1(payload.left(40));
        printStderrLine(QStringLiteral("GDB request \"%1\" answered %2: %3")
                          .arg(request, QString::fromLatin1(kError), fault));
        return kError;
    }
    case CommandsGDB::InsertSoftwareBreakpoint:
    case CommandsGDB::RemoveSoftwareBreakpoint:
    case CommandsGDB::InsertHardwareBreakpoint:
    case CommandsGDB::RemoveHardwareBreakpoint:
        // "Cannot insert hardware breakpoint 1:Remote failure reply: …" before a continue.
        return breakpointErrorText(fault);
    case CommandsGDB::Continue:
    case CommandsGDB::Step:
    case CommandsGDB::WriteRegisters:
    case CommandsGDB::WriteRegister:
    case CommandsGDB::WriteMemoryHex:
    case CommandsGDB::WriteMemoryBinary:
    case CommandsGDB::EraseChip:
    case CommandsGDB::FlashErase:
    case CommandsGDB::FlashWrite:
    case CommandsGDB::FlashDone:
        // gdb shows the text of these errors ("Remote failure reply: E.…" for a continue or a
        // step, which then ends its wait).
        return errorText(fault);
    case CommandsGDB::Detach:
        return kOk; // nothing was halted, nothing set, nothing to resume
    case CommandsGDB::MonitorCommand: {
        QByteArray text;
        if (hexToBytes(payload, &text) && text == "reset")
            return (fault + QLatin1Char('\n')).toUtf8().toHex(); // console text for gdb
        return execute(command, payload);
    }
    default:
        // Requests that need no target (features, memory map, no-ack mode, monitor help, ...)
        // and those not supported are answered as always.
        return execute(command, payload);
    }
}

void CommandExecuteGdb::slotCheckIsHalted()
{
    if (!m_adapter || m_clientGone.load()) {
        stopPoll();
        return;
    }
    const QByteArray status = checkStopped();
    if (!status.startsWith(kOk)) {
        sendResponse(status);
        return;
    }
    // Still running: the next check after a longer pause, up to the longest of its kind.
    m_pollTimer->start(qMin(2 * m_pollTimer->interval(), m_longestPollMs));
}

QByteArray CommandExecuteGdb::checkStopped()
{
    QMutexLocker lock(&gdbMutex());
    m_adapter->selectCore(static_cast<uint8_t>(m_coreIndex));
    const QByteArray status = m_adapter->stopStatus(m_reportHalt);
    // A probe lost while the target ran: the stop reply gdb waits for says so.
    const QString lost = faultAfterFailure(status);
    return lost.isEmpty() ? status : errorText(lost);
}

bool CommandExecuteGdb::pollRunning() const
{
    return m_pollTimer && m_pollTimer->isActive();
}

void CommandExecuteGdb::stopPoll()
{
    if (m_pollTimer)
        m_pollTimer->stop();
}

QByteArray CommandExecuteGdb::wrongMessage(const QByteArray &)
{
    return QByteArrayLiteral("Wrong message");
}

QByteArray CommandExecuteGdb::interrupt(const QByteArray &)
{
    // Only a continue or step waits for a stop reply; any other interrupt (one racing the poll's
    // own stop reply) would be a second reply.
    if (!pollRunning())
        return kNoReply;
    stopPoll();
    return m_adapter->halt();
}

QByteArray CommandExecuteGdb::startRun(const QByteArray &reply, int longestPollMs)
{
    // A target that did not start gets its one reply now and no poll.
    if (!reply.startsWith(kNoReply) || !m_pollTimer)
        return reply;
    // A step, or a continue to a breakpoint close by, has often stopped already: checked at
    // once, it is answered now, before any request queued behind it.
    const QByteArray status = m_adapter->stopStatus(m_reportHalt);
    if (!status.startsWith(kOk))
        return status;
    m_longestPollMs = longestPollMs;
    m_pollTimer->start(kFirstPollMs);
    return reply;
}

QByteArray CommandExecuteGdb::resume(const QByteArray &)
{
    if (pollRunning())
        return kError;
    return startRun(m_adapter->resume(), kContinuePollMs);
}

QByteArray CommandExecuteGdb::step(const QByteArray &)
{
    if (pollRunning())
        return kError;
    const QByteArray reply = m_adapter->step();
    if (reply.startsWith(kNoReply)) {
        const QByteArray stop = awaitStepStop();
        if (!stop.isEmpty())
            return stop;
        if (m_clientGone.load())
            return kError; // nobody waits for the stop any more
        return haltUnendedStep(
                QStringLiteral("the step did not end: the core did not stop within %1 ms of "
                               "one instruction (the instruction at the pc may be erased or "
                               "illegal, or the core does not halt)")
                        .arg(kStepEndWaitMs));
    }
    // A probe that went is said as such by the caller.
    if (!isFailure(reply) || !faultAfterFailure(reply).isEmpty())
        return reply;
    // gdb takes an error reply for a stop: a core the failed step left running is halted.
    if (!m_adapter->stopStatus(m_reportHalt).startsWith(kOk))
        return reply;
    return haltUnendedStep(reply.startsWith("E.") ? QString::fromUtf8(reply.mid(2))
                                                   : QStringLiteral("the step failed"));
}

QByteArray CommandExecuteGdb::awaitStepStop()
{
    QElapsedTimer waited;
    waited.start();
    int pauseMs = kFirstPollMs;
    for (;;) {
        // The last look comes after the whole wait.
        const bool last = waited.elapsed() >= kStepEndWaitMs;
        const QByteArray status = m_adapter->stopStatus(m_reportHalt);
        if (!status.startsWith(kOk))
            return status;
        if (last || m_clientGone.load())
            return {};
        QThread::msleep(static_cast<unsigned long>(pauseMs));
        pauseMs = qMin(2 * pauseMs, kStepPollMs);
    }
}

QByteArray CommandExecuteGdb::haltUnendedStep(const QString &why)
{
    const QByteArray halted = m_adapter->halt();
    QString text = why;
    if (!isFailure(halted))
        text += QStringLiteral("; the core was halted");
    else
        text += QStringLiteral("; halting the core failed too: ")
                + QString::fromUtf8(halted.mid(halted.startsWith("E.") ? 2 : 0));
    printStderrLine(QStringLiteral("GDB step on core %1: %2").arg(m_coreIndex).arg(text));
    return errorText(text);
}

QByteArray CommandExecuteGdb::stopReason(const QByteArray &)
{
    // The client waits for a stop reply, whatever the state: a running target is halted first,
    // and a state that cannot be read still answers "stopped" (the register read that follows
    // then fails on its own).
    stopPoll();
    if (m_adapter->stopStatus(m_reportHalt).startsWith(kOk))
        m_adapter->halt();
    return kStopped;
}

QByteArray CommandExecuteGdb::readRegisters(const QByteArray &)
{
    return m_adapter->readAllRegisters();
}

QByteArray CommandExecuteGdb::writeRegisters(const QByteArray &payload)
{
    // The register map checks each register's digits: a register unavailable in g comes back
    // as "x" digits.
    if (payload.isEmpty())
        return kError;
    return m_adapter->writeRegisters(payload);
}

QByteArray CommandExecuteGdb::readRegister(const QByteArray &payload)
{
    bool ok = false;
    const uint32_t number = hexToUInt(payload, &ok);
    if (!ok)
        return kError;
    return m_adapter->readRegister(static_cast<uint8_t>(number & 0xFF));
}

QByteArray CommandExecuteGdb::writeRegister(const QByteArray &payload)
{
    const int equals = payload.indexOf('=');
    if (equals < 0)
        return kError;
    const QByteArray number = payload.left(equals);
    const QByteArray value = payload.mid(equals + 1);
    bool ok = false;
    QByteArray bytes;
    hexToUInt(number, &ok);
    if (!ok || value.isEmpty() || !hexToBytes(value, &bytes))
        return kError;
    return m_adapter->writeRegister(number, value);
}

QByteArray CommandExecuteGdb::readMemory(const QByteArray &payload)
{
    uint32_t address = 0;
    uint32_t wanted = 0;
    if (!addressAndLength(payload, &address, &wanted))
        return kError;
    const uint32_t length = qMin(wanted, kMaxReadBytes);
    if (length == 0)
        return {};
    return m_adapter->readMemory(address, length);
}

QByteArray CommandExecuteGdb::writeMemoryHex(const QByteArray &payload)
{
    return writeMemory(payload, true);
}

QByteArray CommandExecuteGdb::writeMemoryBinary(const QByteArray &payload)
{
    return writeMemory(payload, false);
}

QByteArray CommandExecuteGdb::writeMemory(const QByteArray &payload, bool hexData)
{
    const int colon = payload.indexOf(':');
    uint32_t address = 0;
    uint32_t length = 0;
    if (colon < 0 || !addressAndLength(payload.left(colon), &address, &length))
        return kError;
    QByteArray data = payload.mid(colon + 1);
    if (hexData && !hexToBytes(data, &data))
        return kError;
    // The length says how many bytes the data holds; a request where they differ is not what
    // its sender meant to write, whichever of the two is wrong.
    if (uint32_t(data.size()) != length)
        return kError;
    if (length == 0)
        return kOk;
    return m_adapter->writeMemory(address, length, data);
}

QByteArray CommandExecuteGdb::changeBreakpoint(const QByteArray &payload, bool insert,
                                               bool software)
{
    // "address,kind"; the kind (the breakpoint's size) plays no part here.
    bool ok = false;
    const uint32_t address = hexToAddress(payload.split(',').constFirst(), &ok);
    if (!ok)
        return kError;
    QSet<uint32_t> &mine = software ? m_softwareBreakpoints : m_hardwareBreakpoints;
    QByteArray reply;
    if (software)
        reply = insert ? m_adapter->setSoftwareBreakpoint(address)
                       : m_adapter->clearSoftwareBreakpoint(address);
    else
        reply = insert ? m_adapter->setHardwareBreakpoint(address)
                       : m_adapter->clearHardwareBreakpoint(address);
    if (reply == kOk) {
        if (insert)
            mine.insert(address);
        else
            mine.remove(address);
    }
    return reply;
}

QByteArray CommandExecuteGdb::insertSoftwareBreakpoint(const QByteArray &payload)
{
    return changeBreakpoint(payload, true, true);
}

QByteArray CommandExecuteGdb::removeSoftwareBreakpoint(const QByteArray &payload)
{
    return changeBreakpoint(payload, false, true);
}

QByteArray CommandExecuteGdb::insertHardwareBreakpoint(const QByteArray &payload)
{
    return changeBreakpoint(payload, true, false);
}

QByteArray CommandExecuteGdb::removeHardwareBreakpoint(const QByteArray &payload)
{
    return changeBreakpoint(payload, false, false);
}

void CommandExecuteGdb::clearClientBreakpoints()
{
    for (uint32_t address : std::as_const(m_softwareBreakpoints))
        m_adapter->clearSoftwareBreakpoint(address);
    for (uint32_t address : std::as_const(m_hardwareBreakpoints))
        m_adapter->clearHardwareBreakpoint(address);
    m_softwareBreakpoints.clear();
    m_hardwareBreakpoints.clear();
}

QByteArray CommandExecuteGdb::supported(const QByteArray &)
{
    return QByteArray(kSupportedFeatures);
}

QByteArray CommandExecuteGdb::startNoAckMode(const QByteArray &)
{
    m_ackMode = false;
    return kOk;
}

QByteArray CommandExecuteGdb::readFeatures(const QByteArray &payload)
{
    QByteArray annex;
    uint32_t offset = 0;
    uint32_t length = 0;
    if (!xferRequest(payload, &annex, &offset, &length))
        return kError;
    if (annex != "target.xml")
        return kUnknownAnnex;
    return xferChunk(targetDocument(m_adapter->targetDescription()), offset, length);
}

QByteArray CommandExecuteGdb::targetDocument(const QString &features)
{
    return QByteArrayLiteral("<?xml version=\"1.0\"?><!DOCTYPE target SYSTEM "
                             "\"gdb-target.dtd\"><target version=\"1.0\">")
            + features.toLatin1() + QByteArrayLiteral("</target>");
}

QByteArray CommandExecuteGdb::readMemoryMap(const QByteArray &payload)
{
    // ":annex:offset,length"; the memory map has no annex.
    QByteArray annex;
    uint32_t offset = 0;
    uint32_t length = 0;
    if (!payload.startsWith(':') || !xferRequest(payload.mid(1), &annex, &offset, &length))
        return kError;
    const QByteArray document = m_adapter->memoryMap();
    if (document.isEmpty())
        return kError;
    return xferChunk(document, offset, length);
}

QByteArray CommandExecuteGdb::monitorCommand(const QByteArray &payload)
{
    QByteArray text;
    if (!hexToBytes(payload, &text))
        return kError;
    if (text != "help" && text != "halt" && text != "reset") {
        return QStringLiteral("Unknown monitor command \"%1\"; \"monitor help\" lists the "
                              "commands.\n")
                .arg(QString::fromUtf8(text))
                .toUtf8()
                .toHex();
    }
    // Console output for gdb: the text hex-encoded as the final reply.
    if (text == "help") {
        return (QByteArrayLiteral("Monitor commands:\n"
                                  "  halt   halt the target when gdb next connects\n"
                                  "  reset  reset the target and halt it\n"
                                  "  help   this list\n")
                + kRegistersReadBefore)
                .toHex();
    }
    const QByteArray reply = m_adapter->monitorCommand(QString::fromUtf8(text)).toUtf8();
    if (text == "reset" && reply == kOk)
        return ("The target was reset and halted.\n" + kRegistersReadBefore).toHex();
    return reply;
}

QByteArray CommandExecuteGdb::eraseChip(const QByteArray &)
{
    return m_adapter->eraseChip();
}

QByteArray CommandExecuteGdb::detach(const QByteArray &)
{
    stopPoll();
    clearClientBreakpoints();
    return m_adapter->resume().startsWith(kNoReply) ? kOk : kError;
}

QByteArray CommandExecuteGdb::flashErase(const QByteArray &payload)
{
    uint32_t address = 0;
    uint32_t length = 0;
    if (!payload.startsWith(':') || !addressAndLength(payload.mid(1), &address, &length))
        return kError;
    return m_adapter->flashErase(address, length);
}

QByteArray CommandExecuteGdb::flashWrite(const QByteArray &payload)
{
    const int colon = payload.indexOf(':', 1);
    bool ok = false;
    const uint32_t address = hexToAddress(payload.mid(1, colon - 1), &ok);
    if (!payload.startsWith(':') || colon < 0 || !ok)
        return kError;
    return m_adapter->flashWrite(address, payload.mid(colon + 1));
}

QByteArray CommandExecuteGdb::flashDone(const QByteArray &payload)
{
    if (!payload.isEmpty())
        return kError;
    return m_adapter->flashDone();
}

QByteArray CommandExecuteGdb::ok(const QByteArray &)
{
    return kOk;
}
