/*
 * Queues EJTAG requests for a MIPS core and sends them through a protocol object as one transfer,
 * so that many instruction words cost few round trips. Words are fed to the halted core either
 * through the DATA register, with a CONTROL write ending each access, or through FASTDATA after a
 * jump into the debug segment. Queueing methods add to one shared transfer, which goes out on the
 * next executing call together with whatever was queued before. Memory reads and writes start with
 * the preamble, which selects FASTDATA and leaves its address in t7 for the stores that follow.
 * Block transfers use a transfer object of their own.
 */
#include "pic/pic32/ejtagaccess.h"

#include "link/protocol/protocolconfigureejtag.h"
#include "link/protocol/protocoltransfer1.h"
#include "link/protocol/protocoltransferblock.h"
#include "link/protocol/qforgedap.h"
#include "link/protocol/targetprotocol.h"
#include "base/statustable.h"

#include <QtEndian>

#include <cstring>

namespace {

// The shift codes combine bits: 8 selects the register, 4 shifts a word and 2 returns a reply, so
// SelectShiftRead is 8 + 4 + 2 = 14. Requests without the 8 rely on a selection made earlier.
enum Request : uint8_t {
    Shift = 4,
    ShiftRead = 6,
    Select = 8,
    SelectShift = 12,
    SelectShiftRead = 14,
    Wait = 29,
    BlockRead = 2,
};

// Words of the debug-segment code.
constexpr uint32_t kSaveT7 = 0x408FF800; // mtc0 t7, DeSAVE
constexpr uint32_t kJumpDebugSegment = 0x0BC80000; // j 0xFF200000
constexpr uint32_t kLoadFastDataAddress = 0x3C0FFF20; // lui t7, 0xFF20
// The offset 0xFFFD is -3 words counted from the delay slot, which lands two words before the
// branch. Each group therefore has two instructions, this branch and a nop.
constexpr uint32_t kLoopBack = 0x1000FFFD; // b: back two instructions before the branch
constexpr uint32_t kNop = 0;

// The entry key of the two-wire port with its bit order reversed: sent bit 0 first, the key goes
// out most significant bit first.
constexpr uint32_t kReversedEntryKey = 0x0A12C2B2;

// Fits a lui whose partner is ori, which zero-extends its half: 0x12349000 splits into 0x1234 and
// 0x9000 with no carry to correct.
uint32_t high(uint32_t value)
{
    return value >> 16;
}

// The high half for a lui whose partner instruction adds a sign-extended low half.
uint32_t adjustedHigh(uint32_t address)
{
    // For 0xA0009000 this gives 0xA001, because lw and sw read the low half 0x9000 as -0x7000, and
    // 0xA0010000 - 0x7000 is the address again.
    return (address + 0x8000) >> 16;
}

Qforgedap *dap(TargetProtocol *protocol)
{
    return qobject_cast<Qforgedap *>(protocol);
}

} // namespace

EjtagAccess::EjtagAccess()
    : QObject(nullptr)
    , m_transfer(makeProtocolTransfer1(0, 4))
{ }

EjtagAccess::~EjtagAccess() = default;

int EjtagAccess::connect(uint32_t port)
{
    return m_protocol->connect(uint8_t(port));
}

int EjtagAccess::disconnect()
{
    return m_protocol->disconnect();
}

int EjtagAccess::configure(uint8_t a, uint8_t b, uint16_t c, uint16_t d, uint8_t e, uint8_t f)
{
    ProtocolConfigureEjtag configuration(a, b, c, d, e, f);
    return m_protocol->configure(configuration);
}

uint8_t EjtagAccess::setResetLine(uint8_t level)
{
    Qforgedap *probe = dap(m_protocol);
    return probe ? uint8_t(probe->resetTarget(level)) : uint8_t(Status::Failed);
}

uint8_t EjtagAccess::lockTargetInterface(uint8_t flag)
{
    return uint8_t(m_protocol->command19(flag));
}

uint32_t EjtagAccess::readIdCode()
{
    return m_protocol->idCode(0);
}

uint8_t EjtagAccess::setClock(uint32_t clock)
{
    return uint8_t(m_protocol->swjClock(clock));
}

uint8_t EjtagAccess::sendEntrySequence()
{
    Qforgedap *probe = dap(m_protocol);
    if (!probe)
        return uint8_t(Status::Failed);
    QByteArray pairs;
    for (int i = 0; i < 32; ++i) {
        // One pair per bit: the bit's level, then a zero byte.
        pairs.append(char((kReversedEntryKey >> i) & 1));
        pairs.append('\0');
    }
    return uint8_t(probe->swjSequence(pairs) & 0xFF);
}

uint8_t EjtagAccess::setMode(uint32_t bits, uint8_t count)
{
    Qforgedap *probe = dap(m_protocol);
    if (!probe)
        return uint8_t(Status::Failed);
    QByteArray pairs;
    for (int i = 0; i < count; ++i) {
        // Bits past the 32nd go out as 0, since shifting a 32-bit value by 32 or more is
        // undefined.
        pairs.append(char(i < 32 ? (bits >> i) & 1 : 0));
        pairs.append('\0');
    }
    return uint8_t(probe->icspSequence(pairs) & 0xFF);
}

void EjtagAccess::add(uint8_t request, uint8_t argument, uint32_t value)
{
    m_transfer->addRequest(request, argument, value);
}

int EjtagAccess::execute()
{
    // Without a protocol the queued requests stay in the transfer.
    if (!m_protocol)
        return Status::Failed;
    const int status = m_protocol->enqueue(m_transfer, true);
    if (status != 0) {
        // Requests the link did not send and replies nobody took must not reach the next user.
        m_transfer = makeProtocolTransfer1(0, 4);
    }
    return status;
}

int EjtagAccess::sendCommand(uint8_t instruction, bool execute)
{
    m_transfer->addRequest(Select, instruction, QByteArray());
    return execute ? this->execute() : 0;
}

// A result of 0 can mean a queued request, a failed transfer or a word that really is 0. Callers
// that must tell these apart use the overload with a word pointer.
uint32_t EjtagAccess::xferData(uint8_t request, uint32_t value, uint8_t instruction, bool execute)
{
    if (!execute) {
        add(request, instruction, value);
        return 0;
    }
    uint32_t word = 0;
    return xferData(request, value, instruction, &word) == 0 ? word : 0;
}

int EjtagAccess::xferData(uint8_t request, uint32_t value, uint8_t instruction, uint32_t *word)
{
    add(request, instruction, value);
    const int status = execute();
    if (status != 0)
        return status;
    // The reply is taken before word is checked, so it is collected even when the caller wants
    // only the status.
    const QByteArray reply = m_transfer->getResponse();
    if (!word)
        return 0;
    if (reply.size() < 4)
        return Status::Failed;
    *word = qFromLittleEndian<quint32>(reply.constData());
    return 0;
}

int EjtagAccess::xferInstruction(uint32_t word, bool execute)
{
    // The instruction word must be in DATA before the CONTROL write ends the access, as that is
    // when the core takes it.
    add(SelectShift, kData, word);
    xferData(SelectShift, kEndAccess, kControl, execute);
    return 0;
}

void EjtagAccess::queueDelay(uint32_t microseconds)
{
    add(Wait, 0, microseconds);
}

// For sequences whose replies carry nothing the caller needs: they are taken and dropped.
int EjtagAccess::queueTransfer()
{
    const int status = execute();
    if (status == 0)
        m_transfer->getResponse();
    return status;
}

// Appends to what words already holds, which is how readCpuContext, starting with two zeros, gets
// register 2 at index 2. A trailing part of a word is ignored.
int EjtagAccess::transferAndCollect(QList<uint32_t> &words)
{
    const int status = execute();
    if (status != 0)
        return status;
    const QByteArray reply = m_transfer->getResponse();
    for (int i = 0; i + 4 <= reply.size(); i += 4)
        words.append(qFromLittleEndian<quint32>(reply.constData() + i));
    return 0;
}

int EjtagAccess::queueFastInstructions(uint32_t first, uint32_t second, bool read)
{
    if (second != 0) {
        add(Shift, kFastData, first);
        add(Shift, kFastData, second);
    } else {
        // A single instruction is padded with a nop so that the branch still finds two words
        // before it.
        add(Shift, kFastData, kNop);
        add(Shift, kFastData, first);
    }
    add(read ? ShiftRead : Shift, kFastData, kLoopBack);
    add(Shift, kFastData, kNop);
    return 0;
}

// Queues a store to FASTDATA and the read that collects it. With two words, first loads a register
// and second stores it; with one, first is the store itself. Either way one more instruction word
// follows the store before the read, and the read is data, so it does not count towards the branch
// distance.
int EjtagAccess::queueFastRead(uint32_t first, uint32_t second)
{
    if (second != 0) {
        add(Shift, kFastData, first);
        add(Shift, kFastData, second);
        add(Shift, kFastData, kLoopBack);
        add(ShiftRead, kFastData, 0);
        add(Shift, kFastData, kNop);
    } else {
        add(Shift, kFastData, first);
        add(Shift, kFastData, kNop);
        add(ShiftRead, kFastData, 0);
        add(Shift, kFastData, kLoopBack);
        add(Shift, kFastData, kNop);
    }
    return 0;
}

// Saves t7, jumps into the debug segment (everything queued goes out here), loads the FASTDATA
// address into t7 and selects FASTDATA.
int EjtagAccess::preamble()
{
    add(SelectShift, kData, kSaveT7);
    add(SelectShift, kControl, kEndAccess);
    add(SelectShift, kData, kJumpDebugSegment);
    // The nullptr picks the overload that sends the queue and returns its status.
    const int status = xferData(SelectShift, kEndAccess, kControl, nullptr);
    if (status != 0)
        return status;
    add(SelectShift, kData, kLoadFastDataAddress);
    add(SelectShift, kControl, kEndAccess);
    // Later requests can use plain Shift because FASTDATA stays selected.
    m_transfer->addRequest(Select, kFastData, QByteArray());
    return 0;
}

int EjtagAccess::readWords(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind)
{
    Q_UNUSED(kind);
    const int entered = preamble();
    if (entered != 0)
        return entered;
    // Reads whole aligned words, moving addresses with bit 31 clear into KSEG1. For 0x1D000002 and
    // length 3, a is 0xBD000000, lead 2, span 5 and count 2, and three bytes are copied from
    // offset 2 of the reply.
    uint32_t a = address & ~3u;
    if ((address & 0x80000000u) == 0)
        a |= 0xA0000000u;
    const uint32_t lead = address & 3u;
    const uint32_t span = lead + length;
    // A span of 0 is handled apart because span - 1 would wrap.
    const uint32_t count = span == 0 ? 0 : (span - 1) / 4 + 1;
    for (uint32_t i = 0; i < count; ++i, a += 4) {
        add(Shift, kFastData, 0x3C090000u | adjustedHigh(a)); // lui t1, high
        add(Shift, kFastData, 0x8D280000u + (a & 0xFFFF)); // lw t0, offset(t1)
        add(Shift, kFastData, kLoopBack);
        add(Shift, kFastData, kNop);
        add(Shift, kFastData, 0xADE80000u); // sw t0, 0(t7): the word goes to FASTDATA
        add(Shift, kFastData, kNop);
        add(ShiftRead, kFastData, 0); // the FASTDATA read that brings it back
        add(Shift, kFastData, kLoopBack);
        add(Shift, kFastData, kNop);
    }
    const int status = execute();
    if (status != 0)
        return status;
    const QByteArray reply = m_transfer->getResponse();
    // A short reply fails before the buffer is touched.
    if (uint32_t(reply.size()) < 4 * count)
        return Status::Failed;
    if (length > 0)
        memcpy(buffer, reply.constData() + lead, length);
    return 0;
}

// The length is in bytes and the address must be word aligned, as sw requires. Even with execute
// false the preamble sends its first part, along with anything queued earlier; only the stores
// wait.
int EjtagAccess::writeWord(uint32_t address, const uint32_t *words, uint32_t length, uint8_t kind,
                           bool execute)
{
    Q_UNUSED(kind);
    // The words come as whole 32-bit words: a partial one would be read past the caller's end.
    if (length % 4 != 0)
        return Status::Failed;
    const int entered = preamble();
    if (entered != 0)
        return entered;
    for (uint32_t offset = 0; offset < length; offset += 4) {
        const uint32_t d = words[offset / 4];
        const uint32_t b = address + offset;
        add(Shift, kFastData, 0x3C080000u | high(d)); // lui t0, high half of d
        add(Shift, kFastData, 0x35080000u + (d & 0xFFFF)); // ori t0, t0, low half
        add(ShiftRead, kFastData, kLoopBack);
        add(Shift, kFastData, kNop);
        // lui t1 with 0xA000 ORed in: physical and KSEG0 addresses are written through KSEG1.
        add(Shift, kFastData, 0x3C09A000u | adjustedHigh(b));
        add(Shift, kFastData, 0xAD280000u + (b & 0xFFFF)); // sw t0, offset(t1)
        add(ShiftRead, kFastData, kLoopBack);
        add(Shift, kFastData, kNop);
    }
    return execute ? queueTransfer() : 0;
}

// Reads one word through DATA-fed instructions, overwriting s3, t0 and t1 in the core.
uint32_t EjtagAccess::readMemoryBlock(uint32_t address)
{
    ProtocolConfigureEjtag configuration(5, 4, 4, 7, 0, 0);
    m_protocol->configure(configuration);
    xferInstruction(0x3C13FF20, false); // lui s3, 0xFF20
    xferInstruction(0x3C080000u | high(address), false); // lui t0
    xferInstruction(0x35080000u + (address & 0xFFFF), false); // ori t0
    xferInstruction(0x8D090000, false); // lw t1, 0(t0)
    xferInstruction(0xAE690000, false); // sw t1, 0(s3): into FASTDATA
    xferInstruction(kNop, false);
    // The queue must go out before the second configure, which goes straight to the protocol and
    // would otherwise overtake it.
    queueTransfer();
    configuration.setValue(1);
    m_protocol->configure(configuration);
    return xferData(SelectShiftRead, 0, kFastData, true);
}

// Leaves requests waiting in the shared transfer unsent. A failed send gives an empty array.
QByteArray EjtagAccess::runBlock(uint8_t request, const QList<uint32_t> &words, uint8_t argument,
                                 uint32_t count)
{
    auto block = makeProtocolTransferBlock<uint32_t>(0, count);
    block->addRequest(request, argument, words);
    if (!m_protocol || m_protocol->enqueue(block, true) != 0)
        return {};
    return block->getResponse();
}

QByteArray EjtagAccess::writeDataBlock(uint8_t request, const QList<uint32_t> &words,
                                       uint8_t argument)
{
    return runBlock(request, words, argument, uint32_t(words.size()));
}

QByteArray EjtagAccess::readDataBlock(uint32_t count)
{
    return runBlock(BlockRead, {}, 0, count);
}
