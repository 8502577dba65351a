#pragma once

#include <QByteArray>
#include <QtGlobal>

class SimAvrLinkTarget;

// The device side of the UPDI instruction set (LDS, STS, LD, ST, LDCS, STCS, REPEAT, KEY), fed
// one byte at a time as the host sends them and asked for one byte whenever the host receives.
// UPDI acknowledges every accepted address and data unit of a store with 0x40 (0x00 when the
// target refuses it); PDI uses the same encodings without acknowledges and with 4-byte
// addresses (size code 3).
//
// A byte the device has to send and the host never reads is dropped when the next instruction
// starts, as it would be on the line.
class SimAvrInstructionDecoder
{
public:
    static constexpr quint8 kAcknowledge = 0x40;

    SimAvrInstructionDecoder(SimAvrLinkTarget &target, bool acknowledges);

    void receive(quint8 byte);
    // The next byte the device sends; 0x00 when it has none (nobody drives the line).
    quint8 send();
    // A new session (entry, or the link switched off): no instruction in progress.
    void reset();

    // The k-th acknowledge from now (1 = the next) is answered 0x00 whatever the target says.
    void failAcknowledge(int k) { m_failAcknowledgeIn = k; }
    quint32 pointer() const { return m_pointer; }
    // Bytes the device had to send that the host never read.
    int droppedBytes() const { return m_dropped; }

private:
    enum class Op { None, Lds, Sts, St, Stcs, Repeat, Key };
    enum class Phase { Address, Data };

    void start(quint8 instruction);
    void operandsComplete();
    void acknowledge(bool accepted);
    void sendLoaded(quint32 address, int length);
    void finishRepetition();
    quint32 collected() const;

    SimAvrLinkTarget &m_target;
    bool m_acknowledges;
    QByteArray m_out;
    Op m_op = Op::None;
    Phase m_phase = Phase::Address;
    quint8 m_instruction = 0;
    int m_addressBytes = 0;
    int m_dataBytes = 0;
    int m_need = 0;
    QByteArray m_operand;
    quint32 m_address = 0;
    int m_repetitions = 0;
    int m_nextRepeat = 1;
    quint32 m_pointer = 0;
    int m_failAcknowledgeIn = 0;
    int m_dropped = 0;
};
