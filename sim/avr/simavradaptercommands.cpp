#include "simavradaptercommands.h"

#include "probesimcore.h"
#include "simadaptercontext.h"
#include "simcommandbytes.h"
#include "simtransferunits.h"

namespace {
enum Command : quint8 {
    Disconnect = 0x03,
    Transfer = 0x05,
    SwjClock = 0x11,
};

// Requests of the extended transfer units on the UPDI and PDI ports.
enum Request : quint8 {
    Receive = 2,
    SendByte = 4,
    SendInstruction = 8,
    Entry = 13,
    Wait = 29,
};

constexpr quint32 kHighVoltageEntry = 1;
constexpr char kInvalidCommand = char(0xFF);
} // namespace

SimAvrAdapterCommands::SimAvrAdapterCommands(const SimAvrPartDescription &part)
    : m_port(part.front == SimAvrPartDescription::Front::Pdi ? kPdiPort : kUpdiPort)
    , m_chip(part)
    , m_updi(m_chip)
    , m_pdi(m_chip)
{ }

std::shared_ptr<SimAvrAdapterCommands>
SimAvrAdapterCommands::install(ProbeSimCore &probe, const SimAvrPartDescription &part)
{
    auto handler = std::make_shared<SimAvrAdapterCommands>(part);
    probe.installAdapterHandler(handler->port(), handler);
    return handler;
}

SimAvrInstructionDecoder &SimAvrAdapterCommands::decoder()
{
    return m_port == kPdiPort ? m_pdi.decoder() : m_updi.decoder();
}

bool SimAvrAdapterCommands::handleCommand(SimAdapterContext &context, const QByteArray &command,
                                          QByteArray &reply)
{
    if (command.isEmpty() || context.connectedPort() != m_port)
        return false;
    QMutexLocker lock(&m_mutex);
    m_chip.setSupplyVolts(context.state().targetSupplyVolts);
    m_updi.followPower();
    m_pdi.followPower();
    switch (quint8(command.at(0))) {
    case Transfer:
        reply = transfer(command);
        return true;
    case SwjClock:
        if (command.size() >= 5)
            m_clocks.append(SimCommandBytes::u32At(command, 1));
        return false;
    case Disconnect:
        m_pdi.leave();
        return false;
    default:
        return false;
    }
}

void SimAvrAdapterCommands::linkClosed(int linkId)
{
    Q_UNUSED(linkId);
    QMutexLocker lock(&m_mutex);
    m_pdi.leave();
}

QByteArray SimAvrAdapterCommands::transfer(const QByteArray &command)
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
        switch (unit.request) {
        case SendInstruction:
            decoder().receive(unit.argument);
            break;
        case SendByte:
            decoder().receive(quint8(unit.value));
            break;
        case Entry:
            m_entries.append(unit.value);
            if (m_port == kPdiPort)
                m_pdi.enter();
            else
                m_updi.enter(unit.value == kHighVoltageEntry);
            break;
        case Receive:
            SimTransferUnits::appendWord(data, decoder().send(), width);
            ++count;
            break;
        default:
            if (unit.request & SimTransferUnits::kReturnsData) {
                SimTransferUnits::appendWord(data, 0, width);
                ++count;
            }
            break;
        }
    }
    m_transfers.append(logged);
    if (count > 0 && m_cutIn > 0 && --m_cutIn == 0) {
        count = qMin(count, m_cutAnswers);
        data.truncate(count * width);
    }
    return SimTransferUnits::reply(count, data);
}

QList<QList<SimAvrAdapterCommands::Unit>> SimAvrAdapterCommands::transfers() const
{
    QMutexLocker lock(&m_mutex);
    return m_transfers;
}

void SimAvrAdapterCommands::clearTransfers()
{
    QMutexLocker lock(&m_mutex);
    m_transfers.clear();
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

void SimAvrAdapterCommands::cutTransfer(int k, int answers)
{
    QMutexLocker lock(&m_mutex);
    m_cutIn = k;
    m_cutAnswers = answers;
}
