/*
 * Builds the power module's requests, sends them over the bound transport and reduces each reply
 * to one result code. Most operations hand a payload to inner(), which frames it and goes through
 * transfer(); direct() serves the commands that carry no inner header. A transport has to be bound
 * with setCommunication() first. One mutex covers the life of the shared holder, another the bound
 * transport and the remembered voltages, and neither is held while an exchange runs.
 */
#include "link/commands/powercommands.h"

#include "link/transport/communication.h"
#include "link/packets/controlpacketlayer.h"
#include "link/packets/controlrequest.h"
#include "base/statustable.h"

#include <QtEndian>
#include <cstring>

// Guarded by s_instanceMutex rather than m_mutex, because m_mutex lives inside the object being
// created or deleted.
PowerCommands *PowerCommands::s_instance = nullptr;

namespace {

constexpr uint8_t kGroupPower = 5;

// Commands of group 5.
constexpr uint8_t kTransfer = 1;
constexpr uint8_t kBootloaderActivate = 12;
constexpr uint8_t kBootloaderReset = 13;
constexpr uint8_t kGetEvents = 20;

// Codes of inner power requests.
enum InnerCode : uint8_t {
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
    SetConfiguration = 19,
    GetVccReadings = 22,
};

// The verdict of a module image that does not match its CRC.
constexpr uint8_t kVerifyMismatch = 0x80;
// The module's bootloader information is one u32.
constexpr int kBootloaderInfoLength = 4;
// Address and length in front of the data of a module write.
constexpr int kWriteHeaderLength = 8;

QMutex s_instanceMutex;

// Eight payload bytes, both words little-endian whatever the host order. Output 1 with 3.3 V,
// whose float bits are 0x40533333, becomes 01 00 00 00 33 33 53 40.
QByteArray wordThenWord(uint32_t first, uint32_t second)
{
    QByteArray payload(8, '\0');
    qToLittleEndian<uint32_t>(first, payload.data());
    qToLittleEndian<uint32_t>(second, payload.data() + 4);
    return payload;
}

uint32_t floatBits(float value)
{
    // Copying the bytes keeps the bit pattern, where a numeric conversion would turn 3.3 into 3,
    // and avoids the undefined behaviour of a pointer cast.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

PowerCommands *PowerCommands::instance()
{
    QMutexLocker lock(&s_instanceMutex);
    if (!s_instance)
        s_instance = new PowerCommands();
    return s_instance;
}

// Pointers taken from instance() earlier dangle after this. The next instance() call makes a new
// holder with no transport bound and no remembered voltages.
void PowerCommands::destroy()
{
    QMutexLocker lock(&s_instanceMutex);
    delete s_instance;
    s_instance = nullptr;
}

bool PowerCommands::setCommunication(Communication *communication)
{
    QMutexLocker lock(&m_mutex);
    m_communication = communication;
    // The remembered voltages belong to the module behind the previous transport, so they are
    // dropped under the same lock that swaps the pointer.
    m_voltagesSet.clear();
    return true;
}

// The lock covers only the copy of the pointer. A rebind does not wait for a running exchange, and
// the holder does not own the transport, so it must outlive every operation that has fetched it.
Communication *PowerCommands::boundLink() const
{
    QMutexLocker lock(&m_mutex);
    return m_communication;
}

int PowerCommands::transfer(const uint8_t *innerRequest, int n, uint8_t *innerReply, int m)
{
    // Caller-given lengths reach this raw form from outside the engine: anything that would not
    // fit one control record is refused before a byte leaves.
    if (n < 0 || n > kMaxInnerRequest || m < 0 || m > kMaxInnerReply || (n > 0 && !innerRequest)
        || (m > 0 && !innerReply))
        return Status::PowerTransferFailed;
    ControlRequest request(kGroupPower, kTransfer, innerRequest, n);
    const int status = request.run(boundLink(), ControlRequest::kFrameOverhead + 1 + m,
                                   ControlPacketLayer::kStatusBadReply);
    if (status != 0)
        return status;
    // The reply record is zero beyond what arrived, so a short inner reply leaves zeros.
    if (m > 0)
        std::memcpy(innerReply, request.replyPayload(), size_t(m));
    return 0;
}

// Frames one request and checks its reply. Battery option 300 (0x012C), for example, goes out as
// 06 00 02 00 00 00 2C 01: code 6, payload length 2, then the value. Payloads too long for the
// record are refused by transfer(), which limits them to 1393 bytes.
int PowerCommands::inner(uint8_t code, const QByteArray &payload, int payloadLength,
                         int failureCode, QByteArray *replyPayload, int *announcedLength)
{
    QByteArray innerRequest(kInnerHeaderLength, '\0');
    innerRequest[0] = char(code);
    qToLittleEndian<uint16_t>(uint16_t(payload.size()), innerRequest.data() + 2);
    innerRequest.append(payload);
    QByteArray innerReply(kInnerHeaderLength + payloadLength, '\0');
    const int result = transfer(
            reinterpret_cast<const uint8_t *>(innerRequest.constData()), int(innerRequest.size()),
            reinterpret_cast<uint8_t *>(innerReply.data()), int(innerReply.size()));
    // Any transfer failure is folded into the operation's own code, so callers do not see the
    // transport status. A reply carrying another code counts as a failure too.
    if (result != 0 || uint8_t(innerReply.at(0)) != code)
        return failureCode;
    // Filled even when the module reports a non-zero status, and always payloadLength bytes long,
    // so callers can read that many bytes without a size check.
    if (replyPayload)
        *replyPayload = innerReply.mid(kInnerHeaderLength);
    // Passed on as the module gave it; it can exceed payloadLength, so a caller must cap it before
    // using it as a copy size.
    if (announcedLength)
        *announcedLength = qFromLittleEndian<uint16_t>(innerReply.constData() + 2);
    return uint8_t(innerReply.at(1));
}

int PowerCommands::setThreshold(uint8_t channel, float value)
{
    return inner(SetThreshold, wordThenWord(channel, floatBits(value)), 0,
                 Status::PowerThresholdFailed);
}

int PowerCommands::switchPower(uint8_t output, uint8_t state)
{
    return inner(SwitchPower, wordThenWord(output, state), 0, Status::PowerSwitchFailed);
}

int PowerCommands::setVoltage(uint8_t output, float volts)
{
    const int status = inner(SetVoltage, wordThenWord(output, floatBits(volts)), 0,
                             Status::PowerVoltageFailed);
    // The lock is taken only after inner() returns: inner() reaches boundLink(), which locks the
    // same non-recursive mutex, and holding it across the call would deadlock. A refused voltage
    // leaves the earlier entry in place.
    if (status == 0) {
        QMutexLocker lock(&m_mutex);
        m_voltagesSet.insert(output, volts);
    }
    return status;
}

std::optional<float> PowerCommands::voltageSet(uint8_t output) const
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_voltagesSet.constFind(output);
    if (found == m_voltagesSet.cend())
        return std::nullopt;
    return *found;
}

int PowerCommands::setBatteryOption(uint16_t value)
{
    QByteArray payload(2, '\0');
    qToLittleEndian<uint16_t>(value, payload.data());
    return inner(SetBatteryOption, payload, 0, Status::PowerBatteryOptionFailed);
}

int PowerCommands::getReadings(uint8_t *out, uint16_t n)
{
    if (n > kMaxReadings || (n > 0 && !out))
        return Status::PowerReadingsFailed;
    QByteArray readings;
    // n is also the reply size asked for. At the limit of 1394, the 6 header bytes bring the inner
    // reply to exactly 1400.
    const int status = inner(GetReadings, {}, n, Status::PowerReadingsFailed, &readings);
    if (status == 0 && n > 0)
        std::memcpy(out, readings.constData(), n);
    return status;
}

int PowerCommands::bootloaderErase(uint32_t sectorCount)
{
    return inner(BootloaderErase, wordThenWord(kModuleImageStart, sectorCount), 0,
                 Status::PowerBootloaderFailed);
}

int PowerCommands::bootloaderWrite(uint32_t address, uint32_t n, const uint8_t *data)
{
    // The limit is 1399 - 6 - 8 = 1385 data bytes. Comparing as unsigned before the cast to int
    // below keeps a huge n from turning negative.
    if (n > uint32_t(kMaxInnerRequest - kInnerHeaderLength - kWriteHeaderLength)
        || (n > 0 && !data))
        return Status::PowerBootloaderFailed;
    QByteArray payload = wordThenWord(address, n);
    payload.append(reinterpret_cast<const char *>(data), int(n));
    return inner(BootloaderWrite, payload, 0, Status::PowerBootloaderFailed);
}

int PowerCommands::bootloaderVerify(uint32_t crc, uint32_t size, uint8_t &verdict)
{
    const int status
            = inner(BootloaderVerify, wordThenWord(crc, size), 0, Status::PowerBootloaderFailed);
    if (status == Status::PowerBootloaderFailed)
        return status;
    verdict = status == 0 ? 0 : kVerifyMismatch;
    return 0;
}

int PowerCommands::bootloaderGetInfo()
{
    QByteArray info;
    const int status = inner(BootloaderGetInfo, {}, kBootloaderInfoLength,
                             Status::PowerBootloaderFailed, &info);
    if (status == Status::PowerBootloaderFailed)
        return status;
    return int(qFromLittleEndian<uint32_t>(info.constData()));
}

int PowerCommands::getInfo(uint8_t out[kInfoLength])
{
    if (!out)
        return Status::PowerInfoFailed;
    QByteArray info;
    const int status = inner(GetInfo, {}, kInfoLength, Status::PowerInfoFailed, &info);
    if (status == 0)
        std::memcpy(out, info.constData(), kInfoLength);
    return status;
}

int PowerCommands::setConfiguration()
{
    return inner(SetConfiguration, {}, 0, Status::PowerConfigurationFailed);
}

// If the module announces 4 bytes, only out[0] to out[3] are written and the rest keep the
// caller's values. On failure nothing is written.
int PowerCommands::getVccReadings(uint8_t out[kVccReadingLength])
{
    if (!out)
        return Status::PowerVccReadingsFailed;
    QByteArray reading;
    int announced = 0;
    const int status = inner(GetVccReadings, {}, kVccReadingLength, Status::PowerVccReadingsFailed,
                             &reading, &announced);
    // As many bytes as the module's payload length gives, never more than the record.
    if (status == 0)
        std::memcpy(out, reading.constData(), size_t(qMin(announced, kVccReadingLength)));
    return status;
}

// Sends a command of the group without an inner header. outLength must not exceed
// replyPayloadLength, since the copy is not checked here; getEvents() passes the same constant for
// both. out stays untouched unless the status is 0 and the request counts as answered.
int PowerCommands::direct(uint8_t command, int replyPayloadLength, int failureCode, uint8_t *out,
                          int outLength)
{
    ControlRequest request(kGroupPower, command);
    const int status = request.run(boundLink(), ControlRequest::kFrameOverhead + replyPayloadLength,
                                   failureCode);
    if (status == 0 && request.isAnswered() && out)
        std::memcpy(out, request.replyPayload(), size_t(outLength));
    return status;
}

int PowerCommands::bootloaderActivate()
{
    return direct(kBootloaderActivate, 1, Status::PowerBootloaderFailed);
}

int PowerCommands::bootloaderReset()
{
    return direct(kBootloaderReset, 1, Status::PowerBootloaderFailed);
}

int PowerCommands::getEvents(uint8_t out[kEventsLength])
{
    if (!out)
        return Status::PowerEventsFailed;
    return direct(kGetEvents, kEventsLength, Status::PowerEventsFailed, out, kEventsLength);
}
