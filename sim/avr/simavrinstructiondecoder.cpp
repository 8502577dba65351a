/*
 * Runs the instruction stream of the link against the target. receive() hands the first byte of an
 * instruction to start(), which either queues the answer in m_out at once or records in m_op and
 * m_need what has to follow. Operand bytes then gather in m_operand until operandsComplete() acts
 * on them and picks the next state. m_pointer and the count left by REPEAT carry over from one
 * instruction to the next, and send() drains m_out.
 */
#include "simavrinstructiondecoder.h"

#include "simavrlinktarget.h"

namespace {
// Instruction groups: the top three bits of the instruction byte.
constexpr quint8 kGroupLds = 0x00;
constexpr quint8 kGroupLd = 0x20;
constexpr quint8 kGroupSts = 0x40;
constexpr quint8 kGroupSt = 0x60;
constexpr quint8 kGroupLdcs = 0x80;
constexpr quint8 kGroupRepeat = 0xA0;
constexpr quint8 kGroupStcs = 0xC0;
constexpr quint8 kGroupKey = 0xE0;

// LD/ST pointer modes (bits 3-2).
constexpr int kThroughPointer = 0;
constexpr int kThroughPointerIncrement = 1;
constexpr int kPointerItself = 2;

constexpr quint8 kKeySystemInformation = 0x04;
constexpr int kKeyBytesPerSizeCode = 8;

int sizeOf(quint8 code)
{
    return (code & 0x03) + 1;
}
} // namespace

SimAvrInstructionDecoder::SimAvrInstructionDecoder(SimAvrLinkTarget &target, bool acknowledges)
    : m_target(target)
    , m_acknowledges(acknowledges)
{ }

// m_pointer, the dropped count and a planned failing acknowledge survive; unread bytes cleared
// here are not added to the dropped count.
void SimAvrInstructionDecoder::reset()
{
    m_out.clear();
    m_op = Op::None;
    m_need = 0;
    m_operand.clear();
    m_nextRepeat = 1;
}

quint8 SimAvrInstructionDecoder::send()
{
    if (!m_target.linkUp() || m_out.isEmpty())
        return 0x00;
    const quint8 byte = quint8(m_out.at(0));
    m_out.remove(0, 1);
    return byte;
}

void SimAvrInstructionDecoder::receive(quint8 byte)
{
    if (!m_target.linkUp())
        return;
    if (m_op == Op::None) {
        start(byte);
        return;
    }
    m_operand.append(char(byte));
    if (m_operand.size() >= m_need)
        operandsComplete();
}

void SimAvrInstructionDecoder::start(quint8 instruction)
{
    m_dropped += int(m_out.size());
    m_out.clear();
    m_instruction = instruction;
    m_operand.clear();
    m_phase = Phase::Address;
    // REPEAT counts for the instruction after it only.
    m_repetitions = m_nextRepeat;
    // REPEAT itself passes here too, but stores its count only when its operand is complete, so
    // the count lasts for exactly one start().
    m_nextRepeat = 1;
    const quint8 group = instruction & 0xE0;
    const int pointerMode = (instruction >> 2) & 0x03;
    switch (group) {
    case kGroupLds:
    case kGroupSts:
        m_op = group == kGroupLds ? Op::Lds : Op::Sts;
        // Bits 3-2 size the address and bits 1-0 the data: 0x44 is an STS with a two-byte address
        // and one data byte.
        m_addressBytes = sizeOf(instruction >> 2);
        m_dataBytes = sizeOf(instruction);
        m_need = m_addressBytes;
        return;
    case kGroupLd:
        // LD needs no operand, so the whole repeated answer is queued now and the next byte is an
        // instruction again.
        m_op = Op::None;
        for (int i = 0; i < m_repetitions; ++i) {
            if (pointerMode == kPointerItself) {
                for (int b = 0; b < sizeOf(instruction); ++b)
                    m_out.append(char((m_pointer >> (8 * b)) & 0xFF));
                continue;
            }
            sendLoaded(m_pointer, sizeOf(instruction));
            if (pointerMode == kThroughPointerIncrement)
                m_pointer += quint32(sizeOf(instruction));
        }
        return;
    case kGroupSt:
        m_op = Op::St;
        m_phase = pointerMode == kPointerItself ? Phase::Address : Phase::Data;
        m_need = sizeOf(instruction);
        if (pointerMode == kPointerItself)
            m_repetitions = 1;
        return;
    case kGroupLdcs:
        m_op = Op::None;
        m_out.append(char(m_target.loadControl(instruction & 0x0F)));
        return;
    case kGroupStcs:
        m_op = Op::Stcs;
        m_need = 1;
        return;
    case kGroupRepeat:
        m_op = Op::Repeat;
        m_need = sizeOf(instruction);
        return;
    case kGroupKey:
        if (instruction & kKeySystemInformation) {
            m_op = Op::None;
            m_out.append(m_target.systemInformation().left(kKeyBytesPerSizeCode
                                                           << (instruction & 0x03)));
            return;
        }
        m_op = Op::Key;
        m_need = kKeyBytesPerSizeCode << (instruction & 0x03);
        return;
    default:
        m_op = Op::None;
        return;
    }
}

quint32 SimAvrInstructionDecoder::collected() const
{
    quint32 value = 0;
    // Low byte first: 34 12 gives 0x1234. A key is longer than four bytes, so its case uses the
    // raw operand instead.
    for (int i = 0; i < m_operand.size() && i < 4; ++i)
        value |= quint32(quint8(m_operand.at(i))) << (8 * i);
    return value;
}

void SimAvrInstructionDecoder::operandsComplete()
{
    const quint32 value = collected();
    const QByteArray operand = m_operand;
    m_operand.clear();
    switch (m_op) {
    case Op::Lds:
        // A repeated LDS stays in this operation with the same m_need, so each round expects a
        // fresh address.
        sendLoaded(value, m_dataBytes);
        finishRepetition();
        return;
    case Op::Sts:
        if (m_phase == Phase::Address) {
            m_address = value;
            acknowledge(true);
            m_phase = Phase::Data;
            m_need = m_dataBytes;
            return;
        }
        {
            bool accepted = true;
            // store() stands left of && so that the bytes after a refused one are still offered to
            // the target; one refusal makes the acknowledge of the whole unit 0x00.
            for (int i = 0; i < operand.size(); ++i)
                accepted
                        = m_target.store(m_address + quint32(i), quint8(operand.at(i))) && accepted;
            acknowledge(accepted);
        }
        m_phase = Phase::Address;
        m_need = m_addressBytes;
        finishRepetition();
        return;
    case Op::St:
        if (m_phase == Phase::Address) {
            m_pointer = value;
            acknowledge(true);
            m_op = Op::None;
            return;
        }
        {
            bool accepted = true;
            for (int i = 0; i < operand.size(); ++i)
                accepted
                        = m_target.store(m_pointer + quint32(i), quint8(operand.at(i))) && accepted;
            acknowledge(accepted);
            // Advances even after a refused store: a two-byte unit at 0x100 leaves the pointer at
            // 0x102.
            if (((m_instruction >> 2) & 0x03) == kThroughPointerIncrement)
                m_pointer += quint32(operand.size());
        }
        finishRepetition();
        return;
    case Op::Stcs:
        m_target.storeControl(m_instruction & 0x0F, quint8(value));
        m_op = Op::None;
        return;
    case Op::Repeat:
        // The operand counts the extra rounds: 3 runs the next instruction four times.
        m_nextRepeat = int(value) + 1;
        m_op = Op::None;
        return;
    case Op::Key:
        m_target.key(operand);
        m_op = Op::None;
        return;
    case Op::None:
        return;
    }
}

// While rounds remain, m_op stays set and the next byte counts as an operand; after the last one
// the decoder waits for an instruction.
void SimAvrInstructionDecoder::finishRepetition()
{
    if (--m_repetitions <= 0)
        m_op = Op::None;
}

void SimAvrInstructionDecoder::sendLoaded(quint32 address, int length)
{
    for (int i = 0; i < length; ++i) {
        // A refused load still sends 0x00, so the host gets the number of bytes it asked for.
        quint8 value = 0;
        if (!m_target.load(address + quint32(i), value))
            value = 0x00;
        m_out.append(char(value));
    }
}

void SimAvrInstructionDecoder::acknowledge(bool accepted)
{
    if (!m_acknowledges)
        return;
    // Counts only acknowledges that are really sent: with k = 2 the first answers normally, the
    // second 0x00, and the counter then rests at 0.
    if (m_failAcknowledgeIn > 0 && --m_failAcknowledgeIn == 0)
        accepted = false;
    m_out.append(char(accepted ? kAcknowledge : 0x00));
}
