/*
 * Plays a probe's adapter commands against a simulated AVR chip, whose UPDI, PDI, ISP, debugWIRE
 * and JTAG front ends share one chip object. handleCommand() brings the supply and the chip's time
 * up to date, follows a change of the connected port, and dispatches on the command byte.
 * Transfers run through playTransfer(), which hands each unit to a front end, logs it and builds
 * the reply; JTAG blocks have a loop of their own. One handler can sit on several ports, so the
 * context decides which front end answers. Commands, log readers and test settings all take the
 * same mutex.
 */
#include "simavradaptercommands.h"

#include "probesimcore.h"
#include "simadaptercontext.h"
#include "simcommandbytes.h"
#include "simgenericportcommands.h"
#include "simtransferunits.h"

namespace {
enum Command : quint8 {
    Connect = 0x02,
    Disconnect = 0x03,
    Transfer = 0x05,
    TransferBlock = 0x06,
    SwjClock = 0x11,
    Configure = 0x13,
};

// Requests of the extended transfer units on the UPDI and PDI ports.
enum Request : quint8 {
    // LineControl and Entry share the value 13; transfer() treats it as an entry into programming.
    Receive = 2,
    SendByte = 4,
    SendInstruction = 8,
    IspInstruction = 12,
    LineControl = 13,
    Entry = 13,
    IspInstructionWithAnswer = 14,
    Wait = 29,
};

constexpr quint32 kHighVoltageEntry = 1;
// A transfer that cannot be parsed is answered with this single byte; none of its units is played
// or logged.
constexpr char kInvalidCommand = char(0xFF);

int portOf(SimAvrPartDescription::Front front)
{
    switch (front) {
    case SimAvrPartDescription::Front::Pdi:
        return SimAvrAdapterCommands::kPdiPort;
    case SimAvrPartDescription::Front::Isp:
        return SimAvrAdapterCommands::kIspPort;
    default:
        return SimAvrAdapterCommands::kUpdiPort;
    }
}
} // namespace

// The five front ends are constructed from m_chip, so it must be declared ahead of them in the
// class.
SimAvrAdapterCommands::SimAvrAdapterCommands(const SimAvrPartDescription &part)
    : m_port(portOf(part.front))
    , m_chip(part)
    , m_updi(m_chip)
    , m_pdi(m_chip)
    , m_isp(m_chip)
    , m_debugWire(m_chip)
    , m_jtag(m_chip)
{ }

bool SimAvrAdapterCommands::serves(int port) const
{
    if (port == m_port)
        return true;
    // Only an ISP part answers on further ports, and on each of them only if the part has that
    // interface.
    if (m_port != kIspPort)
        return false;
    return (port == kDebugWirePort && m_chip.part().debugWire)
            || (port == kJtagPort && m_chip.part().jtag);
}

std::shared_ptr<SimAvrAdapterCommands>
SimAvrAdapterCommands::install(ProbeSimCore &probe, const SimAvrPartDescription &part)
{
    // The same handler object is installed on each port, so the front ends keep one chip state,
    // whichever port is used.
    auto handler = std::make_shared<SimAvrAdapterCommands>(part);
    probe.installAdapterHandler(handler->port(), handler);
    if (part.debugWire)
        probe.installAdapterHandler(kDebugWirePort, handler);
    if (part.jtag)
        probe.installAdapterHandler(kJtagPort, handler);
    return handler;
}

SimAvrInstructionDecoder &SimAvrAdapterCommands::decoder()
{
    return m_port == kPdiPort ? m_pdi.decoder() : m_updi.decoder();
}

bool SimAvrAdapterCommands::handleCommand(SimAdapterContext &context, const QByteArray &command,
                                          QByteArray &reply)
{
    const bool isp = m_port == kIspPort;
    // The first byte is read further down, so an empty command has to leave here.
    if (command.isEmpty())
        return false;
    QMutexLocker lock(&m_mutex);
    // The supply is set before the front ends look at it; in the other order they would react to
    // the voltage of the previous command.
    m_chip.setSupplyVolts(context.state().targetSupplyVolts);
    m_updi.followPower();
    m_pdi.followPower();
    m_isp.followPower();
    m_chip.core().advance();
    // A connect reaches the handlers of the port it opens only afterwards: the ISP part sees
    // its port open (and is held in reset) at the first command on it.
    const int port = context.connectedPort();
    // Leaving a port releases its front end before the new one is connected, and a repeated
    // command on the same port changes nothing.
    if (port != m_connectedPort) {
        if (m_connectedPort == kIspPort)
            m_isp.release();
        if (m_connectedPort == kDebugWirePort)
            m_debugWire.release();
        if (m_connectedPort == kJtagPort)
            m_jtag.release();
        if (port == kIspPort && isp)
            m_isp.connect();
        m_connectedPort = port;
    }
    // Tested only after the port change was followed, so that moving to a port this handler does
    // not serve still releases the old one.
    if (!serves(port))
        return false;
    switch (quint8(command.at(0))) {
    case Transfer:
        if (port == kJtagPort)
            reply = jtagTransfer(command);
        else
            reply = isp ? ispTransfer(command, port == kDebugWirePort) : transfer(command);
        return true;
    case TransferBlock:
        if (port != kJtagPort)
            return false;
        reply = jtagBlock(command);
        return true;
    case Configure:
        // The AVR JTAG configuration: 0x13, the instruction and data-register lengths, ..., and
        // at its end e and f, which select the OCD's 0xA mode.
        if (port == kJtagPort && command.size() >= 5)
            m_jtag.configure(quint8(command.at(2)), quint8(command.at(command.size() - 2)),
                             quint8(command.at(command.size() - 1)));
        // The settings are taken over, but false is returned: the handler has only listened in and
        // filled no reply. The clock and disconnect commands do the same.
        return false;
    case SwjClock:
        // One command byte and a four-byte clock value make five bytes; anything shorter is not
        // recorded.
        if (command.size() >= 5)
            m_clocks.append(SimCommandBytes::u32At(command, 1));
        return false;
    case Disconnect:
        m_pdi.leave();
        m_isp.release();
        m_debugWire.release();
        m_jtag.release();
        // With the port back at 0, the next command on the same port counts as a new connection,
        // and the ISP front end is connected again.
        m_connectedPort = 0;
        return false;
    default:
        return false;
    }
}

// The end of a link has the same effect as a disconnect command, whichever link it was.
void SimAvrAdapterCommands::linkClosed(int linkId)
{
    Q_UNUSED(linkId);
    QMutexLocker lock(&m_mutex);
    m_pdi.leave();
    m_isp.release();
    m_debugWire.release();
    m_jtag.release();
    m_connectedPort = 0;
}

QByteArray SimAvrAdapterCommands::playTransfer(const QByteArray &command, QList<QList<Unit>> &log,
                                               const UnitPlayer &play)
{
    int width = 0;
    QList<SimTransferUnits::Unit> units;
    if (!SimTransferUnits::parse(command, width, units))
        return QByteArray(1, kInvalidCommand);
    QList<Unit> logged;
    QByteArray data;
    int count = 0;
    for (const SimTransferUnits::Unit &unit : std::as_const(units)) {
        logged.append({unit.request, unit.argument, unit.value});
        const bool answers = unit.request & SimTransferUnits::kReturnsData;
        // Every unit is played, even one that returns nothing, since it may change the chip. Its
        // answer is appended only if the request asks for data.
        const quint32 answer = play(unit, answers);
        if (answers) {
            SimTransferUnits::appendWord(data, answer, width);
            ++count;
        }
    }
    log.append(logged);
    // Only transfers with answers count down. After cutTransfer(2, 1) the first passes whole and
    // the second returns one answer; the counter is then 0 and later ones pass whole. The units
    // were all played and logged before the reply is cut.
    if (count > 0 && m_cutIn > 0 && --m_cutIn == 0) {
        count = qMin(count, m_cutAnswers);
        data.truncate(count * width);
    }
    return SimTransferUnits::reply(count, data);
}

QByteArray SimAvrAdapterCommands::jtagTransfer(const QByteArray &command)
{
    return playTransfer(
            command, m_jtagTransfers, [this](const SimTransferUnits::Unit &unit, bool captured) {
                // Requests 8, 12 and 14 shift the instruction first; 8 nothing else.
                if (unit.request & SimTransferUnits::kIsCommand)
                    m_jtag.instruction(unit.argument);
                // The instruction is shifted ahead of the data because it selects the data
                // register that the shift goes through.
                return unit.request == SendInstruction ? 0u
                                                       : m_jtag.shiftData(unit.value, captured);
            });
}

QByteArray SimAvrAdapterCommands::jtagBlock(const QByteArray &command)
{
    int width = 0;
    QList<QList<SimGenericPortCommands::Unit>> cycles;
    if (!SimGenericPortCommands::parseTransferBlock(command, width, cycles))
        return QByteArray(1, kInvalidCommand);
    QList<Unit> logged;
    QByteArray data;
    int count = 0;
    // Block units shift data only, so they go through the register chosen by an earlier
    // instruction. A cut set by cutTransfer() does not apply here.
    for (const auto &cycle : std::as_const(cycles)) {
        for (const SimGenericPortCommands::Unit &unit : cycle) {
            logged.append({unit.request, unit.argument, unit.value});
            const bool captured = unit.request & SimTransferUnits::kReturnsData;
            const quint32 capture = m_jtag.shiftData(unit.value, captured);
            if (captured) {
                SimGenericPortCommands::appendWord(data, capture, width);
                ++count;
            }
        }
    }
    m_jtagTransfers.append(logged);
    return SimGenericPortCommands::countedReply(TransferBlock, count, data);
}

QByteArray SimAvrAdapterCommands::ispTransfer(const QByteArray &command, bool debugWire)
{
    if (debugWire) {
        return playTransfer(command, m_debugWireTransfers,
                            [this](const SimTransferUnits::Unit &unit, bool) {
                                return quint32(m_debugWire.unit(unit.request, unit.value));
                            });
    }
    return playTransfer(command, m_transfers, [this](const SimTransferUnits::Unit &unit, bool) {
        const bool instruction
                = unit.request == IspInstruction || unit.request == IspInstructionWithAnswer;
        // Other requests on the ISP port are logged like the rest but do not reach the chip, and
        // answer 0.
        return instruction ? m_isp.instruction(unit.argument, unit.value) : 0u;
    });
}

QByteArray SimAvrAdapterCommands::transfer(const QByteArray &command)
{
    return playTransfer(command, m_transfers, [this](const SimTransferUnits::Unit &unit, bool) {
        switch (unit.request) {
        case SendInstruction:
            // An instruction comes from the unit's argument, a plain byte from the low eight bits
            // of its value. Both feed the same decoder, in the order of the units.
            decoder().receive(unit.argument);
            return 0u;
        case SendByte:
            decoder().receive(quint8(unit.value));
            return 0u;
        case Entry:
            m_entries.append(unit.value);
            // The value is recorded for either port, but only UPDI looks at it: 1 asks for the
            // high-voltage entry.
            if (m_port == kPdiPort)
                m_pdi.enter();
            else
                m_updi.enter(unit.value == kHighVoltageEntry);
            return 0u;
        case Receive:
            return quint32(decoder().send());
        default:
            return 0u;
        }
    });
}

QList<QList<SimAvrAdapterCommands::Unit>> SimAvrAdapterCommands::transfers() const
{
    QMutexLocker lock(&m_mutex);
    return m_transfers;
}

QList<QList<SimAvrAdapterCommands::Unit>> SimAvrAdapterCommands::debugWireTransfers() const
{
    QMutexLocker lock(&m_mutex);
    return m_debugWireTransfers;
}

QList<QList<SimAvrAdapterCommands::Unit>> SimAvrAdapterCommands::jtagTransfers() const
{
    QMutexLocker lock(&m_mutex);
    return m_jtagTransfers;
}

// Empties the three transfer logs; the recorded clocks and entries stay.
void SimAvrAdapterCommands::clearTransfers()
{
    QMutexLocker lock(&m_mutex);
    m_transfers.clear();
    m_debugWireTransfers.clear();
    m_jtagTransfers.clear();
}

QList<quint32> SimAvrAdapterCommands::clocks() const
{
    QMutexLocker lock(&m_mutex);
    return m_clocks;
}

QList<quint32> SimAvrAdapterCommands::entries() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries;
}

// Arms the cut for the k-th answering transfer from now on; a k of 0 or less turns it off. If a
// transfer has fewer answers than the limit, it keeps them all.
void SimAvrAdapterCommands::cutTransfer(int k, int answers)
{
    QMutexLocker lock(&m_mutex);
    m_cutIn = k;
    m_cutAnswers = answers;
}
