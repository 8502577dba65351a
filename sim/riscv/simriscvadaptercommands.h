#pragma once

#include "simadaptercommandhandler.h"
#include "simriscvtarget.h"

#include <QMutex>

#include <memory>

class ProbeSimCore;

// The debug-adapter commands of port 10 (RISC-V JTAG) in front of one simulated RISC-V part:
// the shift-engine configuration 0x13, the TAP reset sequence 0x14, the IDCODE 0x16, the reset
// line 0x0A, the extended transfer 0x05 whose units scan the TAP (request kind 14: instruction
// register, then a data register shifted and captured), and the probe's own RISC-V commands:
// register read 0x80 and read-all 0x81, trigger set 0x82 and clear 0x83, algorithm start 0x84,
// resume and step 0x86. Other commands are left to the handlers behind it.
//
// Every packet handled on this port first lets a running hart execute its fixed share of
// instructions, so that poll loops of the host make progress deterministically.
//
// Thread-safe: the probe core calls in from its front's thread while a test inspects the target
// or sets knobs through withTarget().
class SimRiscvAdapterCommands : public SimAdapterCommandHandler
{
public:
    static constexpr int kPort = 10;
    // 0x81 answers x0-x31 and the pc (dpc).
    static constexpr int kRegisterSetSize = 33;
    // Reply statuses of the probe's RISC-V commands.
    static constexpr quint8 kOk = 0x00;
    static constexpr quint8 kNotHalted = 0x01;
    static constexpr quint8 kRejected = 0x02;
    static constexpr quint8 kFailed = 0xFF;

    explicit SimRiscvAdapterCommands(const SimRiscvPartDescription &part);

    // Builds the handler for a part and installs it on port 10 of the probe.
    static std::shared_ptr<SimRiscvAdapterCommands> install(ProbeSimCore &probe,
                                                            const SimRiscvPartDescription &part);

    bool handleCommand(SimAdapterContext &context, const QByteArray &command,
                       QByteArray &reply) override;

    template<typename F> auto withTarget(F f)
    {
        QMutexLocker lock(&m_mutex);
        return f(*m_target);
    }

    // Shift lengths last configured by 0x13 (instruction and data register bits).
    int instructionLength() const;
    int dataLength() const;

private:
    QByteArray configure(SimAdapterContext &context, const QByteArray &command);
    QByteArray sequence(SimAdapterContext &context, const QByteArray &command);
    QByteArray idCode(const QByteArray &command);
    QByteArray resetLine(SimAdapterContext &context, const QByteArray &command);
    QByteArray extendedTransfer(const QByteArray &command);
    QByteArray readRegister(const QByteArray &command);
    QByteArray readAllRegisters();
    QByteArray setTrigger(const QByteArray &command);
    QByteArray clearTrigger(const QByteArray &command);
    QByteArray startAlgorithm(const QByteArray &command);
    QByteArray runControl(const QByteArray &command);

    mutable QMutex m_mutex;
    std::unique_ptr<SimRiscvTarget> m_target;
    int m_irLength = 5;
    int m_drLength = 32;
};
