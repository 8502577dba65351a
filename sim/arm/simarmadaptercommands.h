#pragma once

#include "simadaptercommandhandler.h"
#include "simarmtarget.h"
#include "simswjline.h"

#include <QMutex>

#include <memory>

class ProbeSimCore;

// The debug-adapter commands of the ARM ports 1 (SWD) and 2 (JTAG) in front of one simulated
// Cortex-M part: DAP_Transfer and DAP_TransferBlock on its debug port, write abort, reset line,
// SWJ sequences (checked: the debug port answers only once they brought its line into the
// connected port's protocol, see SimSwjLine), JTAG configure (checked against the part's IR
// chain) and IDCODE, SWO set-up and read from the core's ITM, the register reads 0x80 and 0x81
// and the algorithm start 0x84. The other simple commands (connect, clock, lock, ...) are left
// to the probe core. SWO set-up and read are also served on a link whose connected port is not
// an ARM port (none, or another one): the probe captures the trace pin whatever its links do.
//
// Every packet handled on these ports, and every SWO command, first lets a running core execute
// its fixed share of instructions, so that poll loops of the host make progress
// deterministically.
//
// Thread-safe: the probe core calls in from its front's thread while a test inspects the target
// or injects faults through withTarget() and injectTransferResponse().
class SimArmAdapterCommands : public SimAdapterCommandHandler
{
public:
    // Register numbers 0-24 answered by 0x81, as the host's own read-all asks them.
    static constexpr int kRegisterSetSize = 25;
    // SWO bytes one 0x17 reply carries at most.
    static constexpr int kMaxSwoBlock = 1020;
    // 0x17 status when the trace buffer overflowed (the data is still delivered).
    static constexpr quint8 kSwoOverflow = 253;

    explicit SimArmAdapterCommands(const SimPartDescription &part);

    // Builds the handler for a part and installs it on ports 1 and 2 of the probe, and for the
    // SWO commands on every other port.
    static std::shared_ptr<SimArmAdapterCommands> install(ProbeSimCore &probe,
                                                          const SimPartDescription &part);

    bool handleCommand(SimAdapterContext &context, const QByteArray &command,
                       QByteArray &reply) override;
    // The SWO set-up (0x18) and read (0x17) alone, as a link without an ARM port sends them;
    // false for any other command.
    bool handleSwoCommand(const QByteArray &command, QByteArray &reply);

    // The transfer-th DAP transfer from now on (1 = the next one; words of a block count one
    // each) answers ack (2 WAIT or 4 FAULT) instead of executing; a FAULT also sets the sticky
    // error flag, as a failed access does. One shot.
    void injectTransferResponse(int transfer, quint8 ack);

    template<typename F> auto withTarget(F f)
    {
        QMutexLocker lock(&m_mutex);
        return f(*m_target);
    }

private:
    bool lineReady(const SimAdapterContext &context) const;
    QByteArray swjSequence(SimAdapterContext &context, const QByteArray &command);
    QByteArray transfer(const QByteArray &command);
    QByteArray transferBlock(const QByteArray &command);
    quint8 runTransfer(bool ap, quint8 a32, bool read, quint32 &value);
    QByteArray jtagConfigure(SimAdapterContext &context, const QByteArray &command);
    QByteArray jtagIdCode(const QByteArray &command);
    QByteArray swoSetup(const QByteArray &command);
    QByteArray swoRead();
    QByteArray readRegister(const QByteArray &command);
    QByteArray readAllRegisters();
    QByteArray startAlgorithm(const QByteArray &command);

    QMutex m_mutex;
    std::unique_ptr<SimArmTarget> m_target;
    int m_injectAt = 0;
    quint8 m_injectAck = 0;
    bool m_swoEnabled = false;
    SimSwjLine m_line;
};

