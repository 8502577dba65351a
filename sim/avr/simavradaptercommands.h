#pragma once

#include "simadaptercommandhandler.h"
#include "simavrchip.h"
#include "simavrdebugwirefront.h"
#include "simavrispfront.h"
#include "simavrjtagfront.h"
#include "simavrpdifront.h"
#include "simavrupdifront.h"
#include "simtransferunits.h"

#include <QList>
#include <QMutex>

#include <functional>

#include <memory>

class ProbeSimCore;

// One simulated AVR part behind the probe's UPDI port (6), PDI port (7) or ISP port (8),
// whichever its front is; an ISP part also listens on the JTAG port (9) when it has JTAG and on
// the debugWIRE port (11) when it has debugWIRE. It takes the
// extended transfers (0x05) of that port and plays their units on the line. UPDI and PDI:
//   request 8 sends the instruction byte in the argument, request 4 the low byte of the value,
//   request 2 receives one byte (answered as a `width`-byte value), request 29 waits the value in
//   microseconds (recorded, not slept), request 13 is the programming entry (value 0 regular,
//   1 with the 12 V pulse).
// A burst may span several transfers: the line state carries over from one to the next.
// ISP: requests 12 and 14 carry an instruction (first byte in the argument, the other three in
// the value's low bytes); 14 answers the four bytes the part shifted out. The part is held in
// reset while the port is connected. debugWIRE: request 13 is the break or line-control step,
// request 4 sends a byte. JTAG: request 12 (14 with capture) shifts the instruction in the
// argument and then the data register, 4 (6 with capture) the data register alone, 8 the
// instruction alone; the transfer block (0x06) shifts its items' words as data registers.
// The clock (0x11) and the disconnect (0x03) are seen on the way and left to the probe's own
// handlers. The part is powered from the probe's target supply.
//
// Thread-safe: the probe core calls in from its front's thread while a test inspects the part
// or injects faults through the accessors; m_mutex guards every member below it.
class SimAvrAdapterCommands : public SimAdapterCommandHandler
{
public:
    static constexpr int kUpdiPort = 6;
    static constexpr int kPdiPort = 7;
    static constexpr int kIspPort = 8;
    static constexpr int kJtagPort = 9;
    static constexpr int kDebugWirePort = 11;

    struct Unit
    {
        quint8 request = 0;
        quint8 argument = 0;
        quint32 value = 0;
    };

    explicit SimAvrAdapterCommands(const SimAvrPartDescription &part);

    // Builds the part and installs it on the port of its front.
    static std::shared_ptr<SimAvrAdapterCommands> install(ProbeSimCore &probe,
                                                          const SimAvrPartDescription &part);

    int port() const { return m_port; }

    bool handleCommand(SimAdapterContext &context, const QByteArray &command,
                       QByteArray &reply) override;
    void linkClosed(int linkId) override;

    template<typename F> auto withChip(F f)
    {
        QMutexLocker lock(&m_mutex);
        return f(m_chip);
    }
    template<typename F> auto withUpdi(F f)
    {
        QMutexLocker lock(&m_mutex);
        return f(m_updi);
    }
    template<typename F> auto withPdi(F f)
    {
        QMutexLocker lock(&m_mutex);
        return f(m_pdi);
    }
    template<typename F> auto withIsp(F f)
    {
        QMutexLocker lock(&m_mutex);
        return f(m_isp);
    }
    template<typename F> auto withDebugWire(F f)
    {
        QMutexLocker lock(&m_mutex);
        return f(m_debugWire);
    }
    template<typename F> auto withJtag(F f)
    {
        QMutexLocker lock(&m_mutex);
        return f(m_jtag);
    }

    // The units of every extended transfer on the port, one list per transfer, in order (on
    // an ISP part also those of the debugWIRE port, whose units are kept apart below).
    QList<QList<Unit>> transfers() const;
    QList<QList<Unit>> debugWireTransfers() const;
    // The units of every extended transfer and block transfer cycle on the JTAG port.
    QList<QList<Unit>> jtagTransfers() const;
    void clearTransfers();
    // Every clock (0x11) set while the port was connected, in Hz.
    QList<quint32> clocks() const;
    // The values of the programming entries (request 13), in order.
    QList<quint32> entries() const;
    // The k-th transfer from now (1 = the next) that receives anything answers only its first
    // `answers` values.
    void cutTransfer(int k, int answers);

private:
    // Plays each unit of an extended transfer; the answer of a unit that returns data goes into
    // the reply (cut short when cutTransfer says so). The units go to `log`.
    using UnitPlayer = std::function<quint32(const SimTransferUnits::Unit &unit, bool answers)>;
    QByteArray playTransfer(const QByteArray &command, QList<QList<Unit>> &log,
                            const UnitPlayer &play);
    QByteArray transfer(const QByteArray &command);
    QByteArray ispTransfer(const QByteArray &command, bool debugWire);
    QByteArray jtagTransfer(const QByteArray &command);
    QByteArray jtagBlock(const QByteArray &command);
    // Whether the part answers on this port: its front's, and on an ISP part JTAG and debugWIRE
    // when it has them.
    bool serves(int port) const;
    SimAvrInstructionDecoder &decoder();

    int m_port;
    mutable QMutex m_mutex;
    SimAvrChip m_chip;
    SimAvrUpdiFront m_updi;
    SimAvrPdiFront m_pdi;
    SimAvrIspFront m_isp;
    SimAvrDebugWireFront m_debugWire;
    SimAvrJtagFront m_jtag;
    int m_connectedPort = 0; // the port this part last saw connected, 0 when none
    QList<QList<Unit>> m_transfers;
    QList<QList<Unit>> m_debugWireTransfers;
    QList<QList<Unit>> m_jtagTransfers;
    QList<quint32> m_clocks;
    QList<quint32> m_entries;
    int m_cutIn = 0;
    int m_cutAnswers = 0;
};
