/*
 * Turns UPDI and PDI instructions into probe requests collected in one transfer. Each instruction
 * method queues its bytes and the answers it expects; with execute false they stay queued, so that
 * a later executing call sends them all together. Sending starts a fresh list and zeroes the
 * counts of expected answers and acknowledges. A repeat count set beforehand applies to the next
 * load or store and then falls back to 1.
 */
#include "avr/updiaccess.h"

#include "link/protocol/protocoltransfer1.h"
#include "link/protocol/targetprotocol.h"

namespace {
// Instruction bytes (the UPDI instruction set; PDI uses the same encodings).
constexpr uint8_t kLds = 0x00;
constexpr uint8_t kLd = 0x20;
constexpr uint8_t kSts = 0x40;
constexpr uint8_t kSt = 0x60;
constexpr uint8_t kLdcs = 0x80;
constexpr uint8_t kRepeat = 0xA0;
constexpr uint8_t kStcs = 0xC0;
constexpr uint8_t kKey = 0xE0;
// KEY with the system-information bit and size code 2: 32 bytes answered.
constexpr uint8_t kKeyReadInformation = 0xE6;
constexpr int kInformationLength = 32;

constexpr uint8_t kPointerIncrement = 4;
constexpr uint8_t kPointerItself = 8;
constexpr uint8_t kDataByte = 0;
constexpr int kValueWidth = 4;

// A byte from a data or key array travels as a signed byte widened to the value width; the
// probe sends the low byte.
uint32_t widened(char byte)
{
    // 0x9A becomes 0xFFFFFF9A, whose low byte is still 0x9A.
    return uint32_t(int32_t(static_cast<signed char>(byte)));
}
} // namespace

UpdiAccess::UpdiAccess(TargetProtocol *protocol, uint32_t mode)
    : m_requests(makeProtocolTransfer1(0, kValueWidth))
    , m_protocol(protocol)
    , m_mode(mode)
{ }

UpdiAccess::~UpdiAccess() = default;

void UpdiAccess::instruction(uint8_t byte)
{
    m_requests->addRequest(kRequestInstruction, byte, 0u);
}

void UpdiAccess::sendByte(uint32_t value)
{
    m_requests->addRequest(kRequestSend, 0, value);
}

void UpdiAccess::receive()
{
    m_requests->addRequest(kRequestReceive, 0, 0u);
    ++m_receives;
}

// Only UPDI answers stores. The answer is counted both as a receive and as an acknowledge, because
// sendStore checks the reply's length against the one and its content against the other.
void UpdiAccess::acknowledged()
{
    if (m_mode != Updi)
        return;
    receive();
    ++m_acknowledges;
    m_requests->addRequest(kRequestWait, 0, uint32_t(m_ackWait));
}

// The device runs the instruction once more than the count it is sent: for 16 runs the byte is 15.
// The count travels as one byte, so 256 runs is the upper limit.
void UpdiAccess::repeatPrefix()
{
    if (m_repeatCount <= 1)
        return;
    instruction(kRepeat);
    sendByte(m_repeatCount - 1);
}

// Low byte first, one byte more than addressCode / 4: code 0 sends one byte, 4 two, 8 three.
// 0x1234 with code 4 goes out as 0x34, 0x12.
void UpdiAccess::address(uint32_t value, uint8_t addressCode)
{
    for (int i = 0; i <= addressCode / 4; ++i)
        sendByte((value >> (8 * i)) & 0xFF);
}

// Each answered byte fills a four-byte value with the byte itself first, so 12 raw bytes give the
// three at offsets 0, 4 and 8.
QByteArray UpdiAccess::receivedBytes(const QByteArray &raw)
{
    QByteArray bytes;
    bytes.reserve(raw.size() / kValueWidth);
    for (int at = 0; at < raw.size(); at += kValueWidth)
        bytes.append(raw.at(at));
    return bytes;
}

int UpdiAccess::readBurst(uint32_t address, uint8_t addressCode, uint32_t count, QByteArray &bytes)
{
    bytes.clear();
    const int status = store(kPointerItself, address, addressCode, {}, kDataByte, true);
    if (status != 0)
        return status;
    // This must follow the pointer store, which resets the repeat count to 1. The load's status is
    // not part of the result; callers compare the size of bytes with count.
    repeat(count - 1);
    bytes = receivedBytes(load(kPointerIncrement, kDataByte, true));
    return 0;
}

// n counts the runs after the first, so repeat(0) means a single run.
void UpdiAccess::repeat(uint32_t n)
{
    m_repeatCount = n + 1;
}

int UpdiAccess::send(QByteArray &response)
{
    // Without a protocol object the send fails with 1, and the queued list is still dropped.
    const int status = m_protocol ? m_protocol->enqueue(m_requests, true) : 1;
    response = m_requests->getResponse();
    // A transfer whose reply was bad keeps its failure; the next list starts clean.
    m_requests = makeProtocolTransfer1(0, kValueWidth);
    m_receives = 0;
    m_acknowledges = 0;
    return status;
}

int UpdiAccess::sendStore(bool execute)
{
    if (!execute)
        return 0;
    // Both counts are copied first because send() zeroes them.
    const int expected = m_acknowledges;
    const int receives = m_receives;
    QByteArray response;
    const int status = send(response);
    if (m_mode != Updi || expected == 0)
        return status;
    // Every acknowledge asked for must have come back as 0x40.
    int acknowledges = 0;
    for (int at = 0; at + kValueWidth <= response.size(); at += kValueWidth)
        acknowledges += uint8_t(response.at(at)) == kAcknowledge ? 1 : 0;
    // The length must cover every receive in the list, including those of loads queued before the
    // store. Such loads may also answer 0x40, hence at least, not exactly, the expected number.
    if (response.size() != receives * kValueWidth || acknowledges < expected)
        return 1;
    return status;
}

// data is the key to send, or the place the information is appended to. The answer is appended
// raw, four bytes per value: 32 information bytes queued alone arrive as 128.
int UpdiAccess::key(bool readInformation, QByteArray &data, bool execute)
{
    if (readInformation) {
        instruction(kKeyReadInformation);
        for (int i = 0; i < kInformationLength; ++i)
            receive();
    } else {
        instruction(kKey);
        for (char byte : std::as_const(data))
            sendByte(widened(byte));
    }
    if (!execute)
        return 0;
    QByteArray response;
    const int status = send(response);
    if (readInformation)
        data.append(response);
    return status;
}

// Answers are queued per byte, not per unit: three runs with dataCode 1 need six receives. The
// response is returned raw, for receivedBytes() to reduce.
QByteArray UpdiAccess::load(uint8_t pointerMode, uint8_t dataCode, bool execute)
{
    repeatPrefix();
    instruction(uint8_t(kLd | pointerMode | dataCode));
    for (uint32_t i = 0; i < m_repeatCount; ++i)
        for (int b = 0; b <= dataCode; ++b)
            receive();
    m_repeatCount = 1;
    QByteArray response;
    if (execute)
        send(response);
    return response;
}

int UpdiAccess::loadControl(uint8_t reg, bool execute)
{
    instruction(uint8_t(kLdcs | reg));
    receive();
    if (!execute)
        return 0;
    const int expected = m_receives;
    QByteArray response;
    const int status = send(response);
    // A failed transfer, or one that brought fewer bytes than asked, reads as no answer, never
    // as a register holding 0.
    if (status != 0 || response.size() < expected * kValueWidth)
        return -1;
    // The register is the last answer in the list; with two loads queued ahead of it, expected is
    // 3 and the byte lies at offset 8.
    return uint8_t(response.at((expected - 1) * kValueWidth));
}

QByteArray UpdiAccess::loadDirect(uint32_t addressValue, uint8_t dataCode, uint8_t addressCode,
                                  bool execute)
{
    repeatPrefix();
    instruction(uint8_t(kLds | addressCode | dataCode));
    // A repeated direct load takes its address again on each run, and here it is the same address
    // each time.
    for (uint32_t i = 0; i < m_repeatCount; ++i) {
        address(addressValue, addressCode);
        for (int b = 0; b <= dataCode; ++b)
            receive();
    }
    m_repeatCount = 1;
    QByteArray response;
    if (execute)
        send(response);
    return response;
}

int UpdiAccess::store(uint8_t pointerMode, uint32_t addressValue, uint8_t addressCode,
                      const QByteArray &data, uint8_t dataCode, bool execute)
{
    // Taken and reset before the early returns, so neither a pointer store nor a refused one
    // leaves a repeat behind for the next instruction.
    const uint32_t count = m_repeatCount;
    m_repeatCount = 1;
    if (pointerMode == kPointerItself) {
        // Here the low two bits carry the address size: addressCode 8 gives 0x6A and three address
        // bytes. Data and repeat count play no part.
        instruction(uint8_t(kSt | kPointerItself | (addressCode / 4)));
        address(addressValue, addressCode);
        acknowledged();
        return sendStore(execute);
    }
    // A store shorter than its repetitions would leave the device waiting for data and take the
    // next instruction as data: refused before anything is queued.
    const uint64_t unitBytes = uint64_t(dataCode) + 1;
    // Four runs with dataCode 1 need eight bytes; surplus bytes are not sent. The 64-bit product
    // cannot wrap.
    if (uint64_t(data.size()) < uint64_t(count) * unitBytes)
        return 1;
    if (count > 1) {
        instruction(kRepeat);
        sendByte(count - 1);
    }
    instruction(uint8_t(kSt | pointerMode | dataCode));
    int offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        for (uint64_t b = 0; b < unitBytes; ++b)
            sendByte(widened(data.at(offset++)));
        acknowledged();
    }
    return sendStore(execute);
}

// Control stores are not acknowledged, so the result is the transfer's status alone.
int UpdiAccess::storeControl(uint8_t reg, uint8_t value, bool execute)
{
    instruction(uint8_t(kStcs | reg));
    sendByte(value);
    if (!execute)
        return 0;
    QByteArray response;
    return send(response);
}

int UpdiAccess::storeDirect(uint32_t addressValue, const QByteArray &data, uint8_t addressCode,
                            uint8_t dataCode, bool execute)
{
    repeatPrefix();
    const uint32_t count = m_repeatCount;
    m_repeatCount = 1;
    instruction(uint8_t(kSts | addressCode | dataCode));
    const int unitBytes = dataCode + 1;
    for (uint32_t i = 0; i < count; ++i) {
        address(addressValue, addressCode);
        // UPDI acknowledges the address separately from the data. It is counted by hand because
        // acknowledged() would add a wait in UPDI mode only. Two data bytes with dataCode 1 thus
        // expect two acknowledges per run.
        if (m_mode == Updi) {
            receive();
            ++m_acknowledges;
        }
        // The wait after the address goes out in both modes.
        m_requests->addRequest(kRequestWait, 0, uint32_t(m_ackWait));
        for (int at = 0; at < data.size(); ++at) {
            sendByte(widened(data.at(at)));
            if ((at + 1) % unitBytes == 0)
                acknowledged();
        }
    }
    return sendStore(execute);
}
