/*
 * Simulates the power module behind the probe. An inner request is checked for length, answered
 * with a forced status if one is set, and otherwise dispatched by its code to a handler that
 * changes the shared state and may fill a reply payload. Readings are then built from that same
 * state, so an earlier switch or voltage request shows up in later ones. Flash requests work on an
 * in-memory image that can be erased, written and verified, with optional injected faults. A
 * listener, when set, is told of output changes and supplies the target reading.
 */
#include "simpowermodule.h"

#include "simcrc32.h"

#include <QtEndian>

#include <cstring>

namespace {
constexpr quint8 kOk = 0;
constexpr quint8 kFailed = 1;
constexpr quint32 kTargetSupplyOutput = 13;
constexpr float kDefaultTargetVolts = 3.3f;
constexpr quint32 kHighRange = 14;
constexpr quint32 kLowRange = 15;
constexpr int kFirboardType = 1;

enum Code : quint8 {
    SetThreshold = 0,
    SwitchPower = 3,
    SetVoltage = 5,
    SetBatteryOption = 6,
    GetReadings = 7,
    BootloaderErase = 14,
    BootloaderWrite = 15,
    BootloaderVerify = 16,
    BootloaderGetInfo = 17,
    GetInfo = 18,
    SaveConfiguration = 19,
    GetVccReadings = 22,
};

quint32 u32At(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

float floatAt(const QByteArray &bytes, int offset)
{
    // The bits are read as an integer first so that the byte order is handled, then copied
    // unchanged into a float.
    const quint32 bits = u32At(bytes, offset);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
} // namespace

// Fixed-size replies are padded with zeros or cut to their length. An empty supply reading is kept
// empty, because supplyReading() takes that as the sign to compute one.
SimPowerModule::SimPowerModule(const SimProbeSettings &settings)
    : m_readings(settings.powerReadings)
    , m_info(settings.powerInfo.leftJustified(48, '\0', true))
    , m_events(settings.powerEvents.leftJustified(1002, '\0', true))
    , m_vccReading(settings.vccReading.isEmpty() ? QByteArray()
                                                 : settings.vccReading.leftJustified(8, '\0', true))
    , m_bootloaderInfo(settings.powerBootloaderInfo)
    , m_flashBase(settings.powerFlashBase)
{
    // The flash starts with every byte 0xFF, as after an erase, and the target supply starts
    // switched on at 3.3 V.
    m_state.flash = QByteArray(int(settings.powerFlashSize), char(0xFF));
    m_state.outputs[kTargetSupplyOutput] = 1;
    m_state.voltages[kTargetSupplyOutput] = kDefaultTargetVolts;
}

float SimPowerModule::targetSupplyVolts() const
{
    // An external supply takes precedence, whether the module's own output is on or off.
    if (m_state.externalSupply)
        return m_state.externalVolts;
    return m_state.outputs.value(kTargetSupplyOutput) ? m_state.voltages.value(kTargetSupplyOutput)
                                                      : 0.0f;
}

void SimPowerModule::setExternalSupply(bool present, float volts)
{
    m_state.externalSupply = present;
    m_state.externalVolts = volts;
}

QByteArray SimPowerModule::supplyReading() const
{
    // A reading given in the settings is returned as it is, so later switching does not alter it.
    if (!m_vccReading.isEmpty())
        return m_vccReading;
    QByteArray reading(8, '\0');
    qToLittleEndian<quint32>(m_state.externalSupply ? 1u : 0u, reading.data());
    float volts = targetSupplyVolts();
    // The error applies to the module's own supply while it is on; a switched-off output still
    // reads exactly 0 V.
    if (!m_state.externalSupply && volts > 0.0f)
        volts += m_readingError;
    quint32 bits;
    std::memcpy(&bits, &volts, sizeof bits);
    qToLittleEndian<quint32>(bits, reading.data() + 4);
    return reading;
}

QByteArray SimPowerModule::handleInnerRequest(const QByteArray &inner)
{
    if (inner.size() < kInnerHeaderSize)
        return {};
    const quint8 code = quint8(inner.at(0));
    const int length = qFromLittleEndian<quint16>(inner.constData() + 2);
    // The size must match exactly, so extra bytes are refused too. Malformed requests get an empty
    // result instead of a failure status.
    if (inner.size() != kInnerHeaderSize + length)
        return {};
    QByteArray replyPayload;
    // Counted ahead of the forced status, so readings that are made to fail are included.
    if (code == GetReadings)
        ++m_state.readingCount;
    // A forced status bypasses handle(): the state stays as it was, the listener hears nothing and
    // the reply has no payload.
    const auto forced = m_forcedStatus.constFind(code);
    const quint8 status = forced != m_forcedStatus.cend()
            ? *forced
            : handle(code, inner.mid(kInnerHeaderSize), replyPayload);
    QByteArray reply(kInnerHeaderSize, '\0');
    reply[0] = char(code);
    reply[1] = char(status);
    qToLittleEndian<quint16>(quint16(replyPayload.size()), reply.data() + 2);
    return reply + replyPayload;
}

quint8 SimPowerModule::handle(quint8 code, const QByteArray &payload, QByteArray &replyPayload)
{
    switch (code) {
    case SetThreshold:
        if (payload.size() != 8)
            return kFailed;
        m_state.thresholds[u32At(payload, 0)] = floatAt(payload, 4);
        return kOk;
    case SwitchPower:
        if (payload.size() != 8)
            return kFailed;
        m_state.outputs[u32At(payload, 0)] = u32At(payload, 4);
        // Switching on output 14 or 15 selects the range; switching one off does not. After 14 on
        // and 14 off, the high range is still selected.
        if (u32At(payload, 4) != 0
            && (u32At(payload, 0) == kHighRange || u32At(payload, 0) == kLowRange))
            m_state.highRange = u32At(payload, 0) == kHighRange;
        // The state is updated before the listener is called.
        if (m_listener)
            m_listener->outputSwitched(u32At(payload, 0), u32At(payload, 4));
        return kOk;
    case SetVoltage:
        if (payload.size() != 8)
            return kFailed;
        m_state.voltages[u32At(payload, 0)] = floatAt(payload, 4);
        if (m_listener)
            m_listener->outputVoltageSet(u32At(payload, 0), floatAt(payload, 4));
        return kOk;
    case SetBatteryOption:
        if (payload.size() != 2)
            return kFailed;
        m_state.batteryOption = qFromLittleEndian<quint16>(payload.constData());
        return kOk;
    case GetReadings:
        // Type 1 has a non-zero length in the table, so it needs its own flag to choose the
        // modelled reading. Types without a model return the bytes from the settings.
        if (m_state.moduleType == kFirboardType
                    ? m_state.firboardModelled
                    : SimPowerBoards::readingLength(m_state.moduleType) > 0)
            return boardReading(payload, replyPayload);
        replyPayload = m_readings;
        return kOk;
    case BootloaderErase: {
        if (payload.size() != 8)
            return kFailed;
        // Recorded before the range check, so a refused erase can be seen in the state as well.
        m_state.eraseFirst = u32At(payload, 0);
        m_state.eraseSectors = u32At(payload, 4);
        // The range starts at the given address and must lie inside the module's flash, whose
        // size an erase never changes.
        const qint64 offset = qint64(m_state.eraseFirst) - qint64(m_flashBase);
        // The arithmetic is 64-bit, so a large sector count fails the range check instead of
        // wrapping to a small size.
        const qint64 bytes = qint64(m_state.eraseSectors) * kSectorSize;
        if (offset < 0 || offset % kSectorSize != 0 || offset + bytes > m_state.flash.size())
            return kFailed;
        m_state.flash.replace(int(offset), int(bytes), QByteArray(int(bytes), char(0xFF)));
        // Block numbers start again at 0 after a successful erase, and the fault settings refer to
        // these numbers.
        m_state.blocksWritten = 0;
        return kOk;
    }
    case BootloaderWrite: {
        if (payload.size() < 8)
            return kFailed;
        const quint32 address = u32At(payload, 0);
        const quint32 count = u32At(payload, 4);
        // The announced count must equal the bytes that follow the two words. An address below the
        // base is refused here because the unsigned subtraction below would wrap.
        if (count != quint32(payload.size() - 8) || address < m_flashBase)
            return kFailed;
        const quint64 offset = address - m_flashBase;
        if (offset + count > quint64(m_state.flash.size()))
            return kFailed;
        // Requests refused by the checks above use up no number. The block that is made to fail
        // does, so sending it again gets the next number.
        const int block = m_state.blocksWritten++;
        if (block == m_faults.failWriteBlock)
            return kFailed;
        QByteArray stored = payload.mid(8);
        // One bit is flipped but the write still reports success, so the damage shows when a
        // verify covers that byte.
        if (block == m_faults.corruptBlock && !stored.isEmpty())
            stored[0] = char(stored.at(0) ^ 0x01);
        m_state.flash.replace(int(offset), int(count), stored);
        return kOk;
    }
    case BootloaderVerify: {
        if (payload.size() != 8)
            return kFailed;
        const quint32 size = u32At(payload, 4);
        if (size > quint32(m_state.flash.size()))
            return kFailed;
        // The payload holds the expected checksum, then the size. The check runs from the start of
        // the flash, not from an address; a size of 0 compares with 0.
        return simCrc32(m_state.flash.left(int(size))) == u32At(payload, 0) ? kOk : kFailed;
    }
    case BootloaderGetInfo:
        replyPayload.resize(4);
        qToLittleEndian<quint32>(m_bootloaderInfo, replyPayload.data());
        return kOk;
    case GetInfo:
        replyPayload = m_info;
        return kOk;
    case SaveConfiguration:
        ++m_state.saveCount;
        return kOk;
    case GetVccReadings: {
        // A target that watches the outputs answers the reading itself (none: it failed).
        if (m_listener) {
            const std::optional<QByteArray> reading = m_listener->vccReading();
            if (!reading)
                return kFailed;
            replyPayload = *reading;
            return kOk;
        }
        replyPayload = supplyReading();
        return kOk;
    }
    default:
        return kFailed;
    }
}

quint8 SimPowerModule::boardReading(const QByteArray &payload, QByteArray &replyPayload)
{
    // An empty payload takes the board's full length. For type 3 the other accepted request is the
    // u16 value 4.
    const int length = SimPowerBoards::readingLength(m_state.moduleType);
    // A request may name the bytes it wants (u16); a board answers only its own length.
    if (!payload.isEmpty()
        && (payload.size() != 2 || qFromLittleEndian<quint16>(payload.constData()) != length))
        return kFailed;
    SimPowerBoards::Inputs inputs;
    inputs.outputs = m_state.outputs;
    inputs.voltages = m_state.voltages;
    inputs.supplyVolts = targetSupplyVolts();
    inputs.vppVolts = m_state.vppVolts;
    inputs.jumperVolts = m_state.jumperVolts;
    if (m_state.moduleType == kFirboardType) {
        SimFirboardReading::Outputs outputs;
        outputs.outputs = m_state.outputs;
        outputs.voltages = m_state.voltages;
        outputs.highRange = m_state.highRange;
        outputs.batteryOptionMa = m_state.batteryOption;
        replyPayload = SimFirboardReading::encode(m_state.firboard, outputs);
    } else {
        replyPayload = SimPowerBoards::encode(m_state.moduleType, inputs);
    }
    // Overrides go on last and win over the modelled bytes. One that would run past the end is
    // skipped to keep the length: in a 10-byte reading, two bytes fit at offset 8 but not at 9.
    for (auto it = m_overrides.cbegin(); it != m_overrides.cend(); ++it) {
        if (it.key() >= 0 && it.key() + it.value().size() <= replyPayload.size())
            replyPayload.replace(it.key(), it.value().size(), it.value());
    }
    return kOk;
}

void SimPowerModule::setForcedStatus(quint8 code, int status)
{
    // A negative status removes the override and brings back normal handling; other values are cut
    // to 8 bits.
    if (status < 0)
        m_forcedStatus.remove(code);
    else
        m_forcedStatus[code] = quint8(status);
}

bool SimPowerModule::activateBootloader()
{
    // A refused activation is not counted.
    if (m_faults.refuseActivation)
        return false;
    ++m_state.bootloaderActivations;
    return true;
}

void SimPowerModule::reset()
{
    // Only counts the call: outputs, voltages and flash contents keep their values.
    ++m_state.resetCount;
}
