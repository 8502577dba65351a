#pragma once

#include "base/brisktapcore_global.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSharedPointer>

#include <cstdint>

class ProtocolTransfer1;
class TargetProtocol;

// The EJTAG layer of a PIC32 target: TAP instructions, instruction words fed to the halted MIPS32
// core (processor access) and FASTDATA transfers become requests of one extended transfer of
// 32-bit units, and the probe commands the PIC32 code needs are wrapped here. The layer knows no
// memory map: callers give it addresses and instruction words.
//
// Requests pile up in the one transfer object until an operation executes it; everything queued
// then goes out in that execution, split into packets by the probe link. After an execution that
// does not answer 0 the transfer object is replaced by a fresh one, so that no half-built
// instruction sequence or stale reply reaches the next operation.
//
// Probe commands that fail on the wire raise DapException, which passes through to the caller.
class BRISKTAP_CORE_EXPORT EjtagAccess : public QObject
{
    Q_OBJECT
public:
    // TAP instructions and the CONTROL values the layer writes.
    static constexpr uint8_t kData = 9;
    static constexpr uint8_t kControl = 10;
    static constexpr uint8_t kFastData = 14;
    // ProbEn and ProbTrap with PrAcc 0: ends a processor access.
    static constexpr uint32_t kEndAccess = 0xC000;
    // The same with PrAcc set: reads CONTROL without ending an access.
    static constexpr uint32_t kReadControl = 0x4C000;

    EjtagAccess();
    ~EjtagAccess() override;

    void setProtocol(TargetProtocol *protocol) { m_protocol = protocol; }
    TargetProtocol *getProtocol() const { return m_protocol; }

    int connect(uint32_t port);
    int disconnect();
    int configure(uint8_t a, uint8_t b, uint16_t c, uint16_t d, uint8_t e, uint8_t f);
    uint8_t setResetLine(uint8_t level);
    uint8_t lockTargetInterface(uint8_t flag);
    uint32_t readIdCode();
    uint8_t setClock(uint32_t clock);
    // The 32-bit entry key of the two-wire port, most significant bit first (sequence 0x12).
    uint8_t sendEntrySequence();
    // `count` mode bits, bit 0 first (sequence 0x14).
    uint8_t setMode(uint32_t bits, uint8_t count);

    // Selects a TAP instruction; with execute, sends everything queued and answers the status.
    int sendCommand(uint8_t instruction, bool execute);
    // [request, instruction, value]; with execute, the first reply word (0 when not executed or
    // when the execution failed).
    uint32_t xferData(uint8_t request, uint32_t value, uint8_t instruction, bool execute);
    // The same, executed, with the status told apart from the word: the first reply word goes to
    // `word` (1 when the reply holds none); with `word` null the reply is dropped.
    int xferData(uint8_t request, uint32_t value, uint8_t instruction, uint32_t *word);
    // One instruction by processor access: DATA, then CONTROL ending the access.
    int xferInstruction(uint32_t word, bool execute);
    void queueDelay(uint32_t microseconds);
    // Sends everything queued; the reply is dropped.
    int queueTransfer();
    // Sends everything queued and appends each reply word to `words`.
    int transferAndCollect(QList<uint32_t> &words);
    int queueFastInstructions(uint32_t first, uint32_t second, bool read);
    int queueFastRead(uint32_t first, uint32_t second);

    // Reads `length` bytes from `address` through the debug-segment loop, addresses below KSEG0
    // through their uncached KSEG1 view. 1 (buffer untouched) when the part's reply is short.
    int readWords(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind);
    // Writes `length` bytes through KSEG1; 1 (nothing sent) when they are not whole words.
    int writeWord(uint32_t address, const uint32_t *words, uint32_t length, uint8_t kind,
                  bool execute);
    // One word by processor access alone, without the debug-segment loop; 0 on failure.
    uint32_t readMemoryBlock(uint32_t address);
    // One 32-bit transfer block: the words shifted in by `request`; empty on failure.
    QByteArray writeDataBlock(uint8_t request, const QList<uint32_t> &words, uint8_t argument);
    // `count` FASTDATA words shifted out; empty on failure.
    QByteArray readDataBlock(uint32_t count);

private:
    // Sends the transfer; a failed execution leaves a fresh transfer object behind.
    int execute();
    void add(uint8_t request, uint8_t argument, uint32_t value);
    // The debug-segment preamble; its first part is sent at once.
    int preamble();
    QByteArray runBlock(uint8_t request, const QList<uint32_t> &words, uint8_t argument,
                        uint32_t count);

    TargetProtocol *m_protocol = nullptr;
    QSharedPointer<ProtocolTransfer1> m_transfer;
};
