/*
 * Simulates the target side of an ICSP link: adapter commands, power switching and voltage changes
 * drive one mode state machine, and the current mode decides who receives each unit. handleCommand
 * plays transfers through runUnit, which passes a unit to the debug executive, the key receiver,
 * the programming executive or the part's model. Reset-line commands go through resetLine and
 * power changes through update, and both use enter, leave and setMode to change mode. The public
 * calls that touch live state take the mutex and the private helpers expect it to be held, so a
 * helper must not call a locking public method.
 */
#include "simpicicspport.h"

#include "simpicmailboxexecutive.h"

#include "simpic18coremodel.h"
#include "simpic24coremodel.h"
#include "simpic8commandmodel.h"
#include "simpictransferplayer.h"

#include "probesimcore.h"
#include "simgenericportcommands.h"

#include <QtEndian>

#include <cstring>

namespace {

enum Command : quint8 {
    ResetLine = 0x0A,
    kPins = 0x10,
    Transfer = 0x05,
    TransferBlock = 0x06,
    Configure = 0x13,
};

// The requests of the ICSP port.
enum Request : quint8 {
    ReadItem = 2,
    WriteItem = 4,
    ExecutiveWait = 5,
    Command = 8,
    CommandRead = 10,
    CommandData = 12,
    Hold = 13,
    Wait = 29,
};

// Status byte configure returns, in place of zero, for a command that is too short.
constexpr char kInvalidCommand = char(0xFF);

// The keys of the family: the program-mode key and the one the Vdd-first 4 and 5 entries send.
// A permissive part takes either.
constexpr quint32 kFamilyKeys[] = {0x4D434850, 0x4D434851};

// Fixed two decimals, so 3.3 is logged as 3.30.
QString volts(float value)
{
    return QString::number(double(value), 'f', 2);
}

QString modeName(SimPicIcspPort::Mode mode)
{
    switch (mode) {
    case SimPicIcspPort::Mode::Off:
        return QStringLiteral("off");
    case SimPicIcspPort::Mode::Run:
        return QStringLiteral("run");
    case SimPicIcspPort::Mode::Reset:
        return QStringLiteral("reset");
    case SimPicIcspPort::Mode::Program:
        return QStringLiteral("program");
    case SimPicIcspPort::Mode::Executive:
        return QStringLiteral("executive");
    }
    return {};
}

// Names exactly one rule. Any other value, such as zero, gives an empty string, and setMode then
// logs the mode without a reason in parentheses.
QString ruleName(quint32 rule)
{
    switch (rule) {
    case SimPicPartConfig::HighVoltage:
        return QStringLiteral("high-voltage");
    case SimPicPartConfig::KeyWhileHeld:
        return QStringLiteral("key-while-held");
    case SimPicPartConfig::ReleaseAfterPowerUp:
        return QStringLiteral("release-after-power-up");
    case SimPicPartConfig::KeyThenRelease:
        return QStringLiteral("key-then-release");
    default:
        return QString();
    }
}

} // namespace

SimPicIcspPort::SimPicIcspPort(const SimPicPartConfig &config, std::unique_ptr<SimIcspModel> model)
    : m_config(config)
    , m_model(std::move(model))
    , m_rules(config.entryRules)
    , m_supplyVolts(config.supplyVolts)
{
    // Built from m_model and not from the parameter, which is empty after the move. Either of the
    // two magics is enough to create the executive.
    if (m_config.model == QLatin1String("pic24-core")
        && (!m_config.executiveMagic.isEmpty() || !m_config.executiveMagicF.isEmpty()))
        m_executive = std::make_unique<SimPic24Executive>(m_config, m_model->memory());
    // Any other non-empty configuration gets the plain byte executive. An empty one leaves the
    // pointer null, which switches off the debug-executive paths in the rest of the class.
    if (config.debugExecutive.value(QLatin1String("model")).toString()
        == QLatin1String("mailboxExec"))
        m_debugExecutive = std::make_unique<SimPicMailboxExecutive>(config.debugExecutive);
    else if (!config.debugExecutive.isEmpty())
        m_debugExecutive = std::make_unique<SimPicByteExecutive>(config.debugExecutive);
}

std::shared_ptr<SimPicIcspPort> SimPicIcspPort::install(ProbeSimCore &probe,
                                                        const SimPicPartConfig &config,
                                                        std::unique_ptr<SimIcspModel> model)
{
    auto port = std::make_shared<SimPicIcspPort>(config, std::move(model));
    // One object serves as both command handler and power listener, so commands and supply changes
    // act on the same state.
    probe.installAdapterHandler(kPort, port);
    probe.setPowerListener(port);
    return port;
}

std::shared_ptr<SimPicIcspPort> SimPicIcspPort::install(ProbeSimCore &probe,
                                                        const SimPicPartConfig &config)
{
    // A name other than the two core models, an empty one included, selects the command model.
    std::unique_ptr<SimIcspModel> model;
    if (config.model == QLatin1String("pic18-core"))
        model = std::make_unique<SimPic18CoreModel>(config);
    else if (config.model == QLatin1String("pic24-core"))
        model = std::make_unique<SimPic24CoreModel>(config);
    else
        model = std::make_unique<SimPic8CommandModel>(config);
    return install(probe, config, std::move(model));
}

bool SimPicIcspPort::handleCommand(SimAdapterContext &context, const QByteArray &command,
                                   QByteArray &reply)
{
    if (command.isEmpty() || context.connectedPort() != kPort)
        return false;
    QMutexLocker lock(&m_mutex);
    const bool executiveRuns = m_debugExecutive && m_mode == Mode::Run;
    // A command that reaches a running part first advances the debug executive by one tick, before
    // its own effect. The pins command is answered only here; in another mode it ends in the
    // default branch and is reported as not handled.
    if (executiveRuns) {
        m_debugExecutive->tick(m_model->memory());
        if (quint8(command.at(0)) == kPins) {
            reply = m_debugExecutive->pins(command);
            return true;
        }
    }
    switch (quint8(command.at(0))) {
    case Transfer:
    case TransferBlock:
        reply = dataCommand(command);
        return true;
    case Configure:
        reply = configure(context, command);
        return true;
    case ResetLine:
        reply = resetLine(context, command);
        return true;
    default:
        return false;
    }
}

// Transfer units are framed by the shift engine's lengths, block items by the block's width. The
// reply faults apply once the units have run.
QByteArray SimPicIcspPort::dataCommand(const QByteArray &command)
{
    SimPicTransferPlayer player;
    // When playing fails, the reply goes out as it is and a pending cut stays armed for a later
    // command.
    if (!player.play(command, [this](const Unit &unit, int width) { return runUnit(unit, width); }))
        return player.reply();
    if (quint8(command.at(0)) == Transfer) {
        // A negative cut means none is pending. The count test keeps the cut waiting through
        // transfers that return no data.
        if (m_transferCut >= 0 && player.count() > 0) {
            player.cutData(m_transferCut);
            m_transferCut = -1;
            log(QStringLiteral("fault: transfer reply cut short"));
        }
    } else if (m_readsBeforeCut >= player.count()) {
        // The cut falls in a later block.
        m_readsBeforeCut -= player.count();
    } else if (m_readsBeforeCut >= 0) {
        // The counter runs in read items across blocks, and the cut is made in bytes. With 5 items
        // to go and blocks of 4, the first block leaves 1, and the second keeps 1 item of data. A
        // block without read items has count 0 and leaves the counter alone.
        player.cutData(m_readsBeforeCut * player.width());
        m_readsBeforeCut = -1;
        log(QStringLiteral("fault: read reply cut short"));
    }
    return player.reply();
}

QByteArray SimPicIcspPort::configure(SimAdapterContext &context, const QByteArray &command)
{
    const QVersionNumber &firmware = context.firmwareVersion();
    // The length of the fixed part depends on the firmware version. It is checked before any field
    // is read, and a short command leaves the earlier lengths in force.
    const int fixedLength = SimGenericPortCommands::configurationFixedLength(firmware);
    if (command.size() < fixedLength) {
        QByteArray reply(1, char(Configure));
        reply.append(kInvalidCommand);
        return reply;
    }
    m_instructionLength = quint8(command.at(1));
    m_dataLength = quint8(command.at(2));
    QStringList values{QString::number(m_instructionLength), QString::number(m_dataLength)};
    // Above 1.3.0 the fixed part ends in two 16-bit little-endian fields, found by counting back
    // from its end. They are logged but take no part in the framing checks.
    if (firmware > QVersionNumber(1, 3, 0)) {
        values << QString::number(qFromLittleEndian<quint16>(command.constData() + fixedLength - 4))
               << QString::number(
                          qFromLittleEndian<quint16>(command.constData() + fixedLength - 2));
    }
    for (const char extra : command.mid(fixedLength))
        values << QString::number(quint8(extra));
    log(QStringLiteral("configure %1").arg(values.join(QLatin1Char(' '))));
    context.state().configurations.append(command);
    return QByteArray::fromHex("1300");
}

QByteArray SimPicIcspPort::resetLine(SimAdapterContext &context, const QByteArray &command)
{
    // A command without a level byte counts as a release. The level is stored even without power,
    // because update reads it when the supply comes up.
    const quint8 level = command.size() > 1 ? quint8(command.at(1)) : 0;
    context.state().resetLevel = level;
    m_reset = level ? 1 : 0;
    log(QStringLiteral("reset %1").arg(m_reset));
    if (isPowered()) {
        if (m_reset) {
            // A high-voltage session survives the reset line, which only pulses the model. A
            // session entered by a release ends when reset is held again. One entered by
            // key-while-held passes through all three tests unchanged, because held reset is the
            // state it depends on.
            if (m_mode == Mode::Program && m_enteredBy == SimPicPartConfig::HighVoltage)
                m_model->resetPulse(m_events);
            else if (isActive() && m_enteredBy != SimPicPartConfig::KeyWhileHeld)
                leave(QStringLiteral("reset held"));
            else if (!isActive())
                setMode(Mode::Reset);
        } else {
            // This comes before the entry tests because it makes the part inactive, so they run on
            // the same release. The key is still armed here: a part that also allows
            // key-then-release enters again at once.
            if (m_mode == Mode::Program && m_enteredBy == SimPicPartConfig::KeyWhileHeld)
                leave(QStringLiteral("reset released"));
            if (!isActive()) {
                // m_armedKey keeps its last value, so it means something only together with
                // m_keyArmed. The executive key is tried first, then the ordinary key entry, then
                // the power-up in reset.
                const bool executiveKey = m_config.executiveKeys.contains(m_armedKey);
                if (m_keyArmed && executiveKey && allows(SimPicPartConfig::KeyThenRelease)) {
                    // The executive key starts the executive only when there is one to run.
                    if (m_executive && m_executive->isAccepted()) {
                        // This path does not go through enter, so it has to record the rule and
                        // clear the power-up flag itself. Without the rule, holding reset later
                        // could not be told apart from other entries.
                        m_enteredBy = SimPicPartConfig::KeyThenRelease;
                        m_poweredUpInReset = false;
                        m_executive->restart();
                        setMode(Mode::Executive, QStringLiteral("executive key"));
                    } else {
                        log(QStringLiteral("error no accepted executive image to run"));
                        setMode(Mode::Run);
                    }
                } else if (m_keyArmed && allows(SimPicPartConfig::KeyThenRelease))
                    enter(SimPicPartConfig::KeyThenRelease);
                else if (m_poweredUpInReset && allows(SimPicPartConfig::ReleaseAfterPowerUp))
                    enter(SimPicPartConfig::ReleaseAfterPowerUp);
                else
                    setMode(Mode::Run);
            }
            // Any release under power uses up the power-up in reset. The flag is set again only
            // when power returns with reset held.
            m_poweredUpInReset = false;
        }
    }
    // A key opens a release entry only until the next reset-line command.
    m_keyArmed = false;
    return QByteArray::fromHex("0a0000");
}

// The order of the tests is the routing: waits, the debug executive of a running part, keys by
// their framing, and only then the mode. A part with a debug executive therefore does not take
// keys while it runs. Units that are dropped return 0.
quint32 SimPicIcspPort::runUnit(const Unit &unit, int width)
{
    if (unit.request == Hold || unit.request == Wait) {
        log(QStringLiteral("wait %1 us").arg(unit.value));
        return 0;
    }
    // While the part runs, its debug executive takes the units (block items come with width 0).
    if (m_debugExecutive && m_mode == Mode::Run)
        return m_debugExecutive->unit(unit.request, unit.argument, unit.value, width == 0,
                                 m_model->memory());
    // Under (0, 32) a unit with another request, or without a value, is dropped without a log
    // line. Power and reset are checked in receiveKey.
    if (m_instructionLength == 0 && m_dataLength == 32) {
        if ((unit.request == WriteItem || unit.request == CommandData) && unit.hasValue)
            receiveKey(unit.value);
        return 0;
    }
    if (m_mode == Mode::Executive)
        return executiveUnit(unit, width);
    // These requests have a meaning only for the programming executive. A key sent as request 4
    // has already been taken above.
    if (unit.request == ReadItem || unit.request == WriteItem || unit.request == ExecutiveWait) {
        log(QStringLiteral("error request %1 outside the executive").arg(unit.request));
        return 0;
    }
    // A part of 4-bit commands takes (4, 16) as its own framing, not as extra clocks.
    const bool extraClocks = (m_instructionLength == 1 && m_dataLength == 0)
            || (m_instructionLength == 4 && m_config.commandBits != 4
                && (m_dataLength == 16 || m_dataLength == 24));
    // Tested before the mode, so extra clocks raise no error before entry. With commandBits 6, (4,
    // 16) stops here; with commandBits 4 it goes on to the model.
    if (extraClocks)
        return 0;
    if (unit.request != Command && unit.request != CommandRead && unit.request != CommandData) {
        log(QStringLiteral("error unsupported request %1").arg(unit.request));
        return 0;
    }
    if (m_mode != Mode::Program) {
        log(QStringLiteral("error command 0x%1 outside program mode").arg(unit.argument, 0, 16));
        return 0;
    }
    if (!framingFits(unit, width))
        return 0;
    // The optional keeps a command without data distinct from one that carries the value 0.
    return m_model->command(unit.argument,
                            unit.hasValue ? std::optional<quint32>(unit.value) : std::nullopt,
                            width, m_events);
}

quint32 SimPicIcspPort::executiveUnit(const Unit &unit, int width)
{
    // Checked before the switch, so that neither a frame word nor a reply read reaches the
    // executive under the wrong lengths.
    if (m_instructionLength != 16 || m_dataLength != 16) {
        log(QStringLiteral("error framing: request %1 to the executive under configuration "
                           "(%2, %3)")
                    .arg(unit.request)
                    .arg(m_instructionLength)
                    .arg(m_dataLength));
        return 0;
    }
    switch (unit.request) {
    case WriteItem:
        if (unit.hasValue)
            m_executive->frameWord(quint16(unit.value), width, m_events);
        return 0;
    case ExecutiveWait:
        log(QStringLiteral("executive wait %1").arg(unit.value));
        return 0;
    case ReadItem:
        return m_executive->replyWord();
    default:
        log(QStringLiteral("error request %1 while the executive runs").arg(unit.request));
        return 0;
    }
}

// Compares the unit's width in bytes with the configured length in bits. A 2-byte request 12 needs
// a data length of 16, while 4 bytes under a length of 24 pass only on a PIC24. Width 0 and
// requests other than 12 skip the data check, but the command width must fit in each case.
bool SimPicIcspPort::framingFits(const Unit &unit, int width)
{
    // A PIC24 takes its instructions under (9, 24) as well right after entry.
    const bool commandFits = m_instructionLength == m_config.commandBits
            || (m_config.model == QLatin1String("pic24-core") && m_instructionLength == 9);
    // A PIC24 instruction of 24 bits rides in a 4-byte value.
    const bool instructionFits = m_config.model == QLatin1String("pic24-core") && width == 4
            && m_dataLength == 24;
    const bool dataFits = width == 0 || unit.request != CommandData || width * 8 == m_dataLength
            || instructionFits;
    if (commandFits && dataFits)
        return true;
    log(QStringLiteral("error framing: request %1 of %2 bytes under configuration (%3, %4)")
                .arg(unit.request)
                .arg(width)
                .arg(m_instructionLength)
                .arg(m_dataLength));
    return false;
}

void SimPicIcspPort::receiveKey(quint32 key)
{
    // Recorded before any check, so the list also holds refused keys and keys sent to an unpowered
    // part.
    m_keys.append(key);
    log(QStringLiteral("key %1").arg(key, 8, 16, QLatin1Char('0')));
    bool known = m_config.keys.contains(key) || m_config.executiveKeys.contains(key);
    // The test is for equality: a rule set that merely shares bits with Permissive takes only the
    // configured keys.
    if (m_rules == SimPicPartConfig::Permissive) {
        for (const quint32 familyKey : kFamilyKeys)
            known = known || key == familyKey;
    }
    if (!known) {
        log(QStringLiteral("error key refused"));
        return;
    }
    // A known key outside a powered reset has no effect beyond its log line. It is not kept for a
    // later reset.
    if (!isPowered() || !m_reset)
        return;
    m_keyArmed = true;
    m_armedKey = key;
    // A part that is already active stays under the rule that brought it there.
    if (!isActive() && allows(SimPicPartConfig::KeyWhileHeld))
        enter(SimPicPartConfig::KeyWhileHeld);
}

// Either source is enough, so switching off output 13 does not stop a part supplied from outside.
// Only the flags count: a supply switched on at 0 V is still power.
bool SimPicIcspPort::isPowered() const
{
    return m_external || m_supplyOn;
}

bool SimPicIcspPort::allows(quint32 rule) const
{
    return (m_rules & rule) != 0;
}

void SimPicIcspPort::enter(quint32 rule)
{
    // The rule decides later which change ends the session: loss of Vpp for high-voltage, a
    // release for key-while-held, held reset for the two release entries.
    m_enteredBy = rule;
    // The power-up in reset has served its turn, whichever rule took the part in.
    m_poweredUpInReset = false;
    setMode(Mode::Program, ruleName(rule));
}

// Ends a session and derives the resting mode from the pins: Off without power, Reset while the
// line is held, otherwise Run. Callers must therefore store the new supply or reset state before
// calling it.
void SimPicIcspPort::leave(const QString &why)
{
    m_enteredBy = 0;
    m_model->leaveProgramMode();
    if (m_executive)
        m_executive->restart();
    setMode(!isPowered() ? Mode::Off : (m_reset ? Mode::Reset : Mode::Run), why);
}

void SimPicIcspPort::setMode(Mode mode, const QString &why)
{
    // A request for the current mode does nothing, so the log holds real transitions only and the
    // debug executive is not reset while it keeps running.
    if (mode == m_mode)
        return;
    m_mode = mode;
    if (m_debugExecutive && mode == Mode::Run)
        m_debugExecutive->partReset();
    log(why.isEmpty() ? QStringLiteral("mode %1").arg(modeName(mode))
                      : QStringLiteral("mode %1 (%2)").arg(modeName(mode), why));
}

// Applies the supply and Vpp as they are now.
void SimPicIcspPort::update()
{
    // An active session is closed through leave first, so that the model and the executive are
    // told. Leave already ends in Off, and the setMode after it then has no effect.
    if (!isPowered()) {
        if (isActive())
            leave(QStringLiteral("power off"));
        setMode(Mode::Off);
        m_poweredUpInReset = false;
        return;
    }
    // Power has just come up. The reset level at this moment decides whether
    // release-after-power-up can apply, so the line must be held before the supply is switched on.
    if (m_mode == Mode::Off) {
        m_poweredUpInReset = m_reset != 0;
        setMode(m_reset ? Mode::Reset : Mode::Run);
    }
    // Vpp needs both the switch and the voltage, so the two may arrive in either order. With a
    // threshold of 8, setting 7.5 V ends a high-voltage session, while exactly 8 keeps it.
    const bool vppHigh = m_vppOn && m_vppVolts >= m_config.vppThreshold;
    if (m_mode == Mode::Program && m_enteredBy == SimPicPartConfig::HighVoltage && !vppHigh)
        leave(QStringLiteral("vpp off"));
    else if (!isActive() && vppHigh && allows(SimPicPartConfig::HighVoltage))
        enter(SimPicPartConfig::HighVoltage);
}

void SimPicIcspPort::outputSwitched(quint32 output, quint32 state)
{
    QMutexLocker lock(&m_mutex);
    const bool on = state != 0;
    if (output == kSupplyOutput) {
        m_supplyOn = on;
        log(on ? QStringLiteral("supply on") : QStringLiteral("supply off"));
    } else if (output == kVppOutput) {
        m_vppOn = on;
        log(on ? QStringLiteral("vpp on") : QStringLiteral("vpp off"));
    } else {
        return;
    }
    // Called after the pin event is logged, so the log shows the cause before the mode change.
    update();
}

void SimPicIcspPort::outputVoltageSet(quint32 output, float value)
{
    QMutexLocker lock(&m_mutex);
    if (output == kSupplyOutput) {
        // Kept for the supply reading; isPowered does not look at it.
        m_supplyVolts = value;
        log(QStringLiteral("supply %1 V").arg(volts(value)));
    } else if (output == kVppOutput) {
        m_vppVolts = value;
        log(QStringLiteral("vpp %1 V").arg(volts(value)));
    } else {
        return;
    }
    update();
}

std::optional<QByteArray> SimPicIcspPort::vccReading()
{
    QMutexLocker lock(&m_mutex);
    if (m_readingFails)
        return std::nullopt;
    const quint32 external = m_external ? 1 : 0;
    // An external supply takes precedence over the probe's own output, even when both are present.
    const float measured = m_external ? m_externalVolts : (m_supplyOn ? m_supplyVolts : 0.0f);
    QByteArray reading(8, '\0');
    qToLittleEndian<quint32>(external, reading.data());
    quint32 bits = 0;
    // The bits are copied because the reply carries the float's raw pattern in little-endian
    // order. 3.3 V is 0x40533333 and goes out as 33 33 53 40.
    std::memcpy(&bits, &measured, sizeof bits);
    qToLittleEndian<quint32>(bits, reading.data() + 4);
    return reading;
}

SimPicIcspPort::Mode SimPicIcspPort::mode() const
{
    QMutexLocker lock(&m_mutex);
    return m_mode;
}

bool SimPicIcspPort::isSupplyOn() const
{
    QMutexLocker lock(&m_mutex);
    return m_supplyOn;
}

bool SimPicIcspPort::isVppOn() const
{
    QMutexLocker lock(&m_mutex);
    return m_vppOn;
}

float SimPicIcspPort::vppVolts() const
{
    QMutexLocker lock(&m_mutex);
    return m_vppVolts;
}

quint8 SimPicIcspPort::resetLevel() const
{
    QMutexLocker lock(&m_mutex);
    return m_reset;
}

QList<quint32> SimPicIcspPort::keys() const
{
    QMutexLocker lock(&m_mutex);
    return m_keys;
}

// Returns a copy, so a caller can walk through it after the lock is released while new events
// arrive.
QStringList SimPicIcspPort::events() const
{
    QMutexLocker lock(&m_mutex);
    return m_events;
}

// Clears the key list as well, but leaves the mode and an armed key as they are.
void SimPicIcspPort::clearEvents()
{
    QMutexLocker lock(&m_mutex);
    m_events.clear();
    m_keys.clear();
}

// f must not call a locking method of this port: the mutex is not recursive, and the thread would
// wait for itself.
void SimPicIcspPort::withModel(const std::function<void(SimIcspModel &)> &f)
{
    QMutexLocker lock(&m_mutex);
    f(*m_model);
}

bool SimPicIcspPort::withExecutive(
        const std::function<void(SimPicByteExecutive &, SimPicMemory &)> &f)
{
    QMutexLocker lock(&m_mutex);
    if (!m_debugExecutive)
        return false;
    f(*m_debugExecutive, m_model->memory());
    return true;
}

// Takes effect at the next key, pin or supply change. A part already in program mode is not thrown
// out.
void SimPicIcspPort::setEntryRules(quint32 rules)
{
    QMutexLocker lock(&m_mutex);
    m_rules = rules;
}

// Removing the outside supply while output 13 is off ends an active session, just as switching off
// does.
void SimPicIcspPort::setExternalSupply(bool external, float value)
{
    QMutexLocker lock(&m_mutex);
    m_external = external;
    m_externalVolts = value;
    update();
}

// Changes switch and voltage in one step and logs no supply event, only a resulting mode change.
void SimPicIcspPort::setSupply(bool on, float value)
{
    QMutexLocker lock(&m_mutex);
    m_supplyOn = on;
    m_supplyVolts = value;
    update();
}

void SimPicIcspPort::setReadingFails(bool fails)
{
    QMutexLocker lock(&m_mutex);
    m_readingFails = fails;
}

// With 0, the next block that has read items loses all its data. A negative value cancels a
// pending cut.
void SimPicIcspPort::cutReadsAfter(int items)
{
    QMutexLocker lock(&m_mutex);
    m_readsBeforeCut = items;
}

void SimPicIcspPort::cutTransferReplyAfter(int bytes)
{
    QMutexLocker lock(&m_mutex);
    m_transferCut = bytes;
}

// Does nothing for a part without a programming executive.
void SimPicIcspPort::setExecutiveFault(SimPic24Executive::Fault fault)
{
    QMutexLocker lock(&m_mutex);
    if (m_executive)
        m_executive->setNextFault(fault);
}

void SimPicIcspPort::log(const QString &event)
{
    m_events.append(event);
}
